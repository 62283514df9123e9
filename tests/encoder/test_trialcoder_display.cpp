/*
 * Checks how trial points become coloured dots and labels on the screen, and how a click is
 * matched to what was drawn. _get_expand_ratio picks one scale for both axes, with its origin and
 * size; the two plotting functions place dots by these, one storing items and screen positions in
 * the stroke's own points, the other in copies for the split dialog. The searches and the
 * recolouring work on those stored values. Most trials come from build, whose text gives each
 * character's strokes, with + on and - above the paper.
 */
#include "trialcoderfixtures.h"

#include "penvora/errors.h"

#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPixmap>

#include <set>

using namespace trialcoderfixtures;

namespace {

using Display = TrialCoderTest;

std::vector<UiTrajPoint> points_at(std::initializer_list<std::pair<double, double>> xy)
{
    std::vector<UiTrajPoint> out;
    for (auto [x, y] : xy)
        out.push_back(point(x, y, 100, 0));
    return out;
}

// The scene's labels: text -> position.
std::map<QString, QPointF> labels(const GraphicsView& view)
{
    std::map<QString, QPointF> out;
    for (QGraphicsItem* item : view.scene->items())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            EXPECT_EQ(text->brush().color(), QColor("#FFFF00"));
            out[text->text()] = text->pos();
        }
    return out;
}

// Characters: 1 [one stroke], 2 [two strokes], 3 extends 2 [two strokes],
// 4 [four strokes]. Strokes sit apart on x; above-paper strokes between.
UiCharacterList four_characters()
{
    // The numbers are sample times. Without an @ a sample at time t lies at x 10t and y 100 + t:
    // the one at 14 is at (140, 114).
    auto chars = build("[-0 +1,2 -3] [+4,5 -6 +7,8 -9] [+10,11 -12 +13,14 -15] "
                       "[+16,17 -18 +19 -20 +21 -22 +23,24]");
    // extends holds a character's number, counted from 1, while chars is indexed from 0: this
    // makes character 3 extend character 2.
    chars[2]->extends = 2;
    return chars;
}

} // namespace

TEST_F(Display, ScaleFitsThePointsIntoTheScreenLessTheMargins)
{
    // The horizontal fit is the smaller: 1820 / 101.
    const auto dots = points_at({{1000, 2000}, {1100, 2050}, {1050, 2025}});
    // Both ends count, so 1000 to 1100 is 101 units wide and 2000 to 2050 is 51 high. The margins
    // take 100 off each screen dimension: 1820 / 101 = 18.02 across and 980 / 51 = 19.2 upwards,
    // and the smaller ratio fits both.
    const ExpandRatio scale = _get_expand_ratio(dots, {1920, 1080}, 25, 25);
    EXPECT_NEAR(scale.ratio, 18.0198, 1e-4);
    EXPECT_DOUBLE_EQ(scale.ratio, 1820.0 / 101.0);
    EXPECT_EQ(scale.offset, (std::pair<double, double>{1000, 2000}));
    // 101 and 51 units scale to 1820 and 919 pixels, and 50 pixels of margin are added to each.
    EXPECT_EQ(scale.size, (std::pair<int, int>{1870, 969}));

    GraphicsView view;
    auto chars = build("[+0]");
    chars[0]->strokes[0]->trajectory = dots;
    _plot_dots_for_markup(chars, view, scale.size, scale.ratio, scale.origin(), 25);
    const auto& p = chars[0]->strokes[0]->trajectory[2];
    // x is 25 + 50 * ratio. y counts down from the top value 2050, so it is 25 + 25 * ratio =
    // 475.5.
    EXPECT_NEAR(*p.screen_x, 925.99, 0.005);
    EXPECT_NEAR(*p.screen_y, 475.50, 0.005);
    EXPECT_EQ(view.scene->sceneRect(), QRectF(0, 0, 1870, 969));
}

TEST_F(Display, WritingIsDrawnUprightWithTabletYPointingUp)
{
    // A downstroke from y 300 to y 100 (tablet y points up): its first point
    // is drawn at the top of the drawing area, its last at the bottom, in the
    // coding window and in the split dialog alike.
    std::vector<UiTrajPoint> dots;
    for (int i = 0; i <= 4; ++i)
        dots.push_back(point(50, 300 - 50 * i, 100, 0.01 * i));
    const ExpandRatio scale = _get_expand_ratio(dots, {400, 400}, 25, 25);
    EXPECT_EQ(scale.top, 300);
    EXPECT_EQ(scale.origin(), (std::pair<double, double>{50, 300}));

    auto chars = build("[+0]");
    chars[0]->strokes[0]->trajectory = dots;
    GraphicsView view;
    _plot_dots_for_markup(chars, view, scale.size, scale.ratio, scale.origin(), 25);
    const auto& drawn = chars[0]->strokes[0]->trajectory;
    EXPECT_DOUBLE_EQ(*drawn.front().screen_y, 25);
    // The stroke is 201 units high, so the ratio is 300 / 201 and the last point lands near 323.5,
    // inside the height of 350.
    EXPECT_DOUBLE_EQ(*drawn.back().screen_y, 25 + 200 * scale.ratio);
    EXPECT_LT(*drawn.back().screen_y, scale.size.second);

    const auto split = _plot_dots_for_split(dots, view, scale.size, scale.ratio, scale.origin(), 25);
    for (const auto& p : split)
        EXPECT_DOUBLE_EQ(*p.screen_y, 25 + (300 - p.y()) * scale.ratio) << p.t();
}

TEST_F(Display, ScaledSizeRoundsHalvesToEven)
{
    // 40 units wide into 100 pixels: ratio 2.5; heights of 5 and 7 units
    // scale to 12.5 and 17.5.
    const struct {
        double height;
        int pixels;
    } cases[] = {{5, 12}, {7, 18}, {3, 8}};
    for (const auto& c : cases) {
        // One is taken off the height because the extent counts both ends. 12.5 going to 12 while
        // 17.5 goes to 18 tells rounding to even from rounding up.
        const ExpandRatio scale = _get_expand_ratio(points_at({{0, 0}, {39, c.height - 1}}), {200, 400}, 25, 25);
        EXPECT_DOUBLE_EQ(scale.ratio, 2.5);
        EXPECT_EQ(scale.size, (std::pair<int, int>{150, c.pixels + 50})) << c.height;
    }
    EXPECT_THROW(_get_expand_ratio({}, {200, 200}, 25, 25), penvora::ValueError);
}

TEST_F(Display, PalettesLabelsAndDots)
{
    app_config.dot_radius = 4;
    auto chars = four_characters();
    GraphicsView view;
    draw(chars, view);

    const struct {
        // stroke counts the above-paper strokes too, so the on-paper strokes of character 4 are 0,
        // 2, 4 and 6.
        size_t chr, stroke;
        const char* color;
    } expected[] = {
        {0, 1, "#FF8B00"},                                        // 1: ORANGES
        {1, 0, "#00FFFF"}, {1, 2, "#A0FFFF"},                     // 2: CYANS
        {2, 0, "#FF0000"}, {2, 2, "#FF8080"},                     // 3 extends 2: REDS
        {3, 0, "#00FFFF"}, {3, 2, "#A0FFFF"}, {3, 4, "#C0FFFF"}, // 4: the third colour
        {3, 6, "#C0FFFF"},                                        // and again for the fourth stroke
    };
    for (const auto& e : expected)
        EXPECT_EQ(stroke_at(chars, e.chr, e.stroke)->color, e.color) << e.chr + 1 << "." << e.stroke;
    for (const auto& c : chars)
        for (const auto& s : c->strokes) {
            if (!s->on_paper) {
                for (const auto& p : s->trajectory)
                    EXPECT_TRUE(!p.ui && !p.screen_x);
                continue;
            }
            EXPECT_EQ(fill_of(s), s->color);
            for (const auto& p : s->trajectory) {
                ASSERT_NE(p.ui, nullptr);
                EXPECT_EQ(p.ui->scene(), view.scene);
                EXPECT_EQ(*p.screen_x, p.x());
                // draw plots at scale 1, so x stays and y is turned over: 114 becomes 86.
                EXPECT_EQ(*p.screen_y, 200 - p.y());
                EXPECT_EQ(static_cast<DotItem*>(p.ui)->rect(), QRectF(p.x() - 4, 200 - p.y() - 4, 8, 8));
            }
        }

    // An extending character of an even number: PURPLES.
    chars[3]->extends = 1;
    draw(chars, view);
    EXPECT_EQ(stroke_at(chars, 3, 0)->color, "#BF0FF8");
    EXPECT_EQ(stroke_at(chars, 3, 6)->color, "#E191FA");

    // Without this reset character 4 would still extend 1, and its labels would carry an E suffix.
    chars[3]->extends.reset();
    draw(chars, view);
    const auto shown = labels(view);
    std::set<QString> texts;
    for (const auto& [text, pos] : shown)
        texts.insert(text);
    EXPECT_EQ(texts, (std::set<QString>{"1.1", "2.1", "2.2", "3.1(E2)", "3.2(E2)", "4.1", "4.2", "4.3", "4.4"}));
    // Beside the stroke's last point: character 3's second stroke ends at t=14.
    EXPECT_EQ(shown.at("3.2(E2)"), QPointF(140 + 2, 200 - 114 + 2));
}

TEST_F(Display, HiddenExtendingCharactersAreNotDrawnAndKeepTheNumbering)
{
    auto chars = four_characters();
    GraphicsView view;
    draw(chars, view); // shown first: its points get items
    app_config.show_extending = false;
    draw(chars, view);
    for (const auto& s : chars[2]->strokes)
        for (const auto& p : s->trajectory)
            EXPECT_TRUE(!p.ui && !p.screen_x) << "a hidden point keeps an item of the cleared scene";
    std::set<QString> texts;
    for (const auto& [text, pos] : labels(view))
        texts.insert(text);
    EXPECT_EQ(texts, (std::set<QString>{"1.1", "2.1", "2.2", "4.1", "4.2", "4.3", "4.4"}));
    EXPECT_FALSE(is_drawn(*chars[2]));
    EXPECT_TRUE(is_drawn(*chars[3]));
}

TEST_F(Display, DotsArePaintedInTheirColours)
{
    auto chars = build("[+0@10] [+1@30]");
    GraphicsView view;
    // The view is as large as the drawing, so a viewport pixel matches a scene position: time 0
    // lies at y 200 - 100 = 100, time 1 at 99.
    view.setFixedSize(60, 160);
    draw(chars, view, {60, 160});
    const QImage image = view.viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 100), QColor("#FF8B00"));
    EXPECT_EQ(image.pixelColor(30, 99), QColor("#00FFFF"));
    EXPECT_EQ(image.pixelColor(20, 100), QColor(Qt::black));
    _set_char_color(*chars[1], GREEN);
    EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(30, 99), QColor("#00FF00"));
}

TEST_F(Display, SplitDialogGreysFollowPressure)
{
    // Ten steps of 15.5 lead from grey 100 to 255. Level 1 is 115.5, which goes to 116 (#74), and
    // level 3 is 146.5, which goes to 146 (#92): halves round to even.
    const char* expected[] = {"#646464", "#747474", "#838383", "#929292", "#a2a2a2", "#b2b2b2",
                              "#c1c1c1", "#d0d0d0", "#e0e0e0", "#f0f0f0", "#ffffff"};
    for (int level = 0; level <= 10; ++level)
        EXPECT_EQ(_split_grey(level), expected[level]) << level;

    // Largest pressure 400: 100 and 300 give 2.5 and 7.5, rounded to even.
    std::vector<UiTrajPoint> stroke{point(0, 0, 100, 0.0), point(10, 0, 400, 0.1), point(20, 0, 300, 0.2),
                                    point(30, 0, 100, 0.3)};
    GraphicsView view;
    const auto drawn = _plot_dots_for_split(stroke, view, {100, 100}, 2.0, {0, 0}, 5);
    ASSERT_EQ(drawn.size(), 4u);
    // The result runs from dark to light, by levels 2, 2, 8 and 10; the two equal ones keep their
    // order in the stroke.
    const double times[] = {0.0, 0.3, 0.2, 0.1};
    const char* greys[] = {"#838383", "#838383", "#e0e0e0", "#ffffff"};
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].t(), times[i]);
        EXPECT_EQ(drawn[i].color, greys[i]);
        ASSERT_NE(drawn[i].graphics_item, nullptr);
        EXPECT_EQ(drawn[i].graphics_item->brush().color(), QColor(greys[i]));
        EXPECT_EQ(drawn[i].graphics_item->pen().color(), QColor(greys[i]));
        // Times are a tenth apart, so ten times the time is the index in stroke; the added 0.5
        // keeps a product such as 2.999 from being cut to 2.
        EXPECT_TRUE(drawn[i].dot.same_sample(stroke[static_cast<size_t>(times[i] * 10 + 0.5)]));
        EXPECT_EQ(*drawn[i].screen_x, drawn[i].x() * 2 + 5);
        EXPECT_EQ(static_cast<DotItem*>(drawn[i].graphics_item)->rect().width(), 12);
    }
    // The stroke's own points are left as they were.
    for (const auto& p : stroke)
        EXPECT_TRUE(!p.ui && !p.screen_x);
}

TEST_F(Display, NearestSearchPrefersTheEarlierCandidateOnTies)
{
    // Strokes of characters 1 and 2 at x 10 and 30; a click at x 20 is as
    // far from both.
    auto chars = build("[+1@10 -2@15] [+3@30]");
    GraphicsView view;
    draw(chars, view);
    const auto& first = stroke_at(chars, 0, 0)->trajectory[0];
    // The dot at time 1 lies on screen at (10, 99), so the squared distance is 3 * 3 + 4 * 4.
    EXPECT_EQ(distance2(first, QPointF(13, 95)), 9.0 + 16.0);

    // The dots lie at (10, 99) and (30, 97), each 100 + 1 = 101 away when squared. Swapping the
    // candidates swaps the winner, so the order of the list decides a tie.
    const QPointF middle(20, 98);
    EXPECT_EQ(_find_char_closest_to(chars, middle), chars[0]);
    EXPECT_EQ(_find_char_closest_to({chars[1], chars[0]}, middle), chars[1]);
    const std::vector<UiStrokePtr> strokes{stroke_at(chars, 0, 0), stroke_at(chars, 1, 0)};
    EXPECT_EQ(_find_stroke_closest_to(strokes, middle), strokes[0]);
    EXPECT_EQ(_find_stroke_closest_to({strokes[1], strokes[0]}, middle), strokes[1]);
    EXPECT_EQ(_find_char_closest_to(chars, QPointF(29, 97)), chars[1]);

    // Above-paper points are not drawn and never win, however near.
    EXPECT_EQ(_find_char_closest_to(chars, QPointF(15, 98)), chars[0]);
    // With no drawn point among the candidates the search gives null, which a caller has to
    // expect.
    EXPECT_EQ(_find_stroke_closest_to({stroke_at(chars, 0, 1)}, QPointF(15, 98)), nullptr);

    std::vector<UiTrajPointForSplit> dots;
    for (double x : {10.0, 30.0, 30.0}) {
        dots.emplace_back(point(x, 0, 100, 0), "#646464");
        // These dots were never plotted, so the positions the search reads are filled in by hand.
        dots.back().screen_x = x;
        dots.back().screen_y = 0;
    }
    EXPECT_EQ(_find_dot_closest_to(dots, QPointF(30, 5)), &dots[1]);
    EXPECT_EQ(_find_dot_closest_to(dots, QPointF(20, 0)), &dots[0]);
}

TEST_F(Display, RecolouringGoesBackToTheDisplayColour)
{
    auto chars = build("[+0 -1 +2] [+3]");
    GraphicsView view;
    draw(chars, view);
    _set_chars_color(chars, GREEN);
    EXPECT_TRUE(is_green(stroke_at(chars, 0, 0)));
    EXPECT_TRUE(is_green(stroke_at(chars, 0, 2)));
    EXPECT_TRUE(is_green(stroke_at(chars, 1, 0)));
    // nullopt stands for the colour stored in each stroke when it was drawn, so the two strokes
    // get back their own shades, while character 2 stays green.
    _set_char_color(*chars[0], std::nullopt);
    EXPECT_EQ(fill_of(stroke_at(chars, 0, 0)), "#FF8B00");
    EXPECT_EQ(fill_of(stroke_at(chars, 0, 2)), "#FF7F00");
    EXPECT_TRUE(is_green(stroke_at(chars, 1, 0)));
    _set_stroke_color(*stroke_at(chars, 1, 0), std::nullopt);
    EXPECT_EQ(fill_of(stroke_at(chars, 1, 0)), "#00FFFF");
}
