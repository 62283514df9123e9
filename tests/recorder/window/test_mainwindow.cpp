/*
 * Builds the recorder's main window from a form file and checks its starting state, its widget
 * lookup, its answer to faulty forms, its statistics, its message box and its mouse input. The
 * fixture supplies a scripted prompt, scripted audio, a fake clock and a console kept in memory,
 * and the tests construct windows on top of these. Results are then read from the window's own
 * members, the recorded prompt calls, the console text or the tablet's packet queue. The mouse
 * test takes the longest path: events sent to the native window pass through the Qt tablet layer
 * and come out of GetPackets in tablet units.
 */
#include "recorder/window/mainwindow.h"
#include "recorder/window/qttabletlayer.h"

#include "penvora/utils.h"

#include "support/fakeclock.h"
#include "support/scriptedaudio.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::PromptCall;

namespace {

const QString form_path = QStringLiteral(PENVORA_TEST_DATA_DIR "/recorder/recorder_form.ui");

// A failed open is recorded as a test failure but does not stop the function; the caller then goes
// on with an empty text.
std::string read_form()
{
    QFile file(form_path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end. Without a
// match the text stays as it is and nothing is reported.
void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Declaration order matters here: the tablet takes the layer and the console, and the services
// take everything above them, so the members they refer to are built earlier and destroyed later.
class RecorderWindow : public ::testing::Test {
protected:
    std::ostringstream console;
    wintab::QtTabletLayer layer{[] { return std::vector<std::string>{}; }, console};
    wintab::Wintab tablet{layer, console};
    penvora::testing::ScriptedPrompt prompt;
    penvora::testing::FakeClock clock;
    penvora::testing::ScriptedAudio audio;
    RecorderServices services{tablet, prompt, clock, audio, console};

    static RecorderFiles files(const QString& form) { return {form, QString()}; }

    // Ids and words count from 1. The codes {"OK", ""} give target "1" with "word1" and code OK,
    // then target "2" with "word2" and an empty code, which stands for a target not yet recorded.
    std::vector<dataio::Target> targets_with_codes(const std::vector<std::string>& codes)
    {
        std::vector<dataio::Target> targets;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            targets.emplace_back(std::to_string(i + 1), "word" + std::to_string(i + 1));
            targets.back().rc_code = codes[i];
        }
        return targets;
    }
};

} // namespace

TEST_F(RecorderWindow, StartsInTheInitialState)
{
    MainWindow w(services, files(form_path));
    EXPECT_EQ(w.title, "Penvora Recorder");
    ASSERT_NE(w.poll_timer, nullptr);
    EXPECT_TRUE(w.poll_timer->isActive());
    EXPECT_EQ(w.poll_timer->interval(), TABLET_POLL_TIME);
    EXPECT_FALSE(w.poll_timer->isSingleShot());
    EXPECT_EQ(w.pen_x, 0);
    EXPECT_EQ(w.pen_y, 0);
    EXPECT_EQ(w.pen_pressure, 0);
    EXPECT_EQ(w.rotation_angle, 0);
    EXPECT_TRUE(w.targets.empty());
    // No target is shown yet, and 0 would already mean the first one. Trial ids, in contrast,
    // start at 1.
    EXPECT_EQ(w.curr_target_index, -1);
    EXPECT_EQ(w.trial_unique_id, 1);
    EXPECT_FALSE(w.targets_file_name || w.results_folder_path || w.sounds_folder_path);
    EXPECT_EQ(w.current_active_trajectory, nullptr);
    EXPECT_FALSE(w.session_start_time || w.current_trial_start_time);
    EXPECT_FALSE(w.session_started || w.trial_started || w.recording_on);
    EXPECT_TRUE(w.cyclic_remaining_targets);
    EXPECT_FALSE(w.allow_sound_play || w.skip_ok_targets);
    EXPECT_TRUE(w.stats.empty());
    EXPECT_TRUE(w.path.isEmpty());
    ASSERT_NE(w.cfg_window, nullptr);
    EXPECT_FALSE(w.cfg_window->isVisible());

    // The tablet context is open on this window.
    ASSERT_NE(tablet.hctx, nullptr);
    EXPECT_NE(layer.context(tablet.hctx), nullptr);
    EXPECT_EQ(console.str(), "");
}

TEST_F(RecorderWindow, FindsTheFormsWidgetsByObjectName)
{
    MainWindow w(services, files(form_path));
    // Widgets and actions share only QObject as a base, so the table holds that type and one loop
    // can check both kinds.
    const std::pair<QObject*, const char*> widgets[] = {
        {w.start_ssn_btn, "start_ssn_btn"},
        {w.continue_ssn_btn, "continue_ssn_btn"},
        {w.end_ssn_btn, "end_ssn_btn"},
        {w.quit_btn, "quit_btn"},
        {w.next_btn, "next_btn"},
        {w.prv_btn, "prv_btn"},
        {w.goto_btn, "goto_btn"},
        {w.combobox_targets, "combobox_targets"},
        {w.play_btn, "play_btn"},
        {w.reset_btn, "reset_btn"},
        {w.radiobtn_ok, "radiobtn_ok"},
        {w.radiobtn_err, "radiobtn_err"},
        {w.combobox_errortype, "combobox_errortype"},
        {w.target_textedit, "target_textedit"},
        {w.targetnum_textedit_value, "targetnum_textedit_value"},
        {w.tablet_paint_graphicsview, "tablet_paint_graphicsview"},
        {w.rotate_btn, "rotate_btn"},
        {w.mirror_btn, "mirror_btn"},
        {w.plus_btn, "plus_btn"},
        {w.minus_btn, "minus_btn"},
        {w.stats_targetsname_label, "stats_targetsname_label"},
        {w.stats_total_label, "stats_total_label"},
        {w.stats_complete_label, "stats_complete_label"},
        {w.stats_remaining_label, "stats_remaining_label"},
        {w.actionAddError, "actionAddError"},
        {w.sounds_settings, "sounds_settings"},
        {w.actionOnline_help, "actionOnline_help"},
    };
    for (const auto& [object, name] : widgets) {
        // A null pointer has to end the test here, as the next line dereferences it.
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->objectName(), name);
    }
    EXPECT_EQ(w.tablet_paint_graphicsview->scene(), w.scene);

    // The form was built onto this window: its central widget and its menu,
    // whose actions live as long as the window.
    ASSERT_NE(w.centralWidget(), nullptr);
    EXPECT_EQ(w.centralWidget()->objectName(), "centralwidget");
    EXPECT_TRUE(w.isAncestorOf(w.start_ssn_btn));
    EXPECT_EQ(w.actionAddError->parent(), &w);
    // An action knows the widgets it was added to. The cast gives null for a widget that is not a
    // menu, and null is not among the window's menus, so only a menu inside this window sets the
    // flag.
    bool in_menu = false;
    for (QWidget* shown_in : w.actionAddError->associatedWidgets())
        in_menu = in_menu || w.findChildren<QMenu*>().contains(qobject_cast<QMenu*>(shown_in));
    EXPECT_TRUE(in_menu);
    EXPECT_EQ(w.actionOnline_help->text(), "Online help");
}

TEST_F(RecorderWindow, FormFaultsAreReportedAndCloseTheContext)
{
    penvora::testing::TempDir dir;

    std::string lacking = read_form();
    replace_all(lacking, "name=\"radiobtn_ok\"", "name=\"radiobtn_yes\"");
    // The quotes are part of the searched text, so longer names that merely contain this one stay
    // as they are.
    replace_all(lacking, "\"sounds_settings\"", "\"sounds\"");
    // The right name on the wrong kind of widget does not count.
    replace_all(lacking, "class=\"QLabel\" name=\"stats_total_label\"", "class=\"QLineEdit\" name=\"stats_total_label\"");
    const std::string lacking_path = dir.write("lacking.ui", lacking);

    try {
        MainWindow w(services, files(QString::fromStdString(lacking_path)));
        FAIL() << "a form without the widgets was accepted";
    } catch (const ValueError& e) {
        // The three faults arrive in one message, each with the expected class, so the lookup goes
        // on after the first missing widget.
        EXPECT_EQ(std::string(e.what()), "The recorder's form " + lacking_path +
                                             " lacks radiobtn_ok (QRadioButton), stats_total_label (QLabel), "
                                             "sounds_settings (QAction)");
    }
    // C++ does not run the destructor of an object whose constructor threw, so the context must be
    // closed on the way out of the constructor. The null handle and the single console line show
    // that this happened.
    EXPECT_EQ(tablet.hctx, nullptr);
    EXPECT_EQ(console.str(), "Wintab: Closing tablet context\n");

    // A form that cannot be read or parsed is an IoError, while a readable form that lacks widgets
    // is the ValueError above.
    const std::string missing = dir.file("none.ui");
    EXPECT_THROW(MainWindow(services, files(QString::fromStdString(missing))), IoError);
    const std::string garbage = dir.write("garbage.ui", "this is not a form");
    EXPECT_THROW(MainWindow(services, files(QString::fromStdString(garbage))), IoError);
}

TEST_F(RecorderWindow, StatisticsCountTargetsByTheirCodes)
{
    // The first row has five targets: two OK, one error and two without a code. In cyclic mode the
    // error still has to be repeated, so 2 + 1 = 3 remain; otherwise just the 2 without a code do.
    const struct {
        std::vector<std::string> codes;
        bool cyclic;
        const char* total;
        const char* complete;
        const char* remaining;
    } cases[] = {
        // Errors stay remaining with "Only trials that were coded as 'OK'."
        {{"OK", "Motor", "", "OK", ""}, true, "Total targets: 5", "Completed targets: 2 OK, 1 Error",
         "Remaining targets: 3"},
        {{"OK", "Motor", "", "OK", ""}, false, "Total targets: 5", "Completed targets: 2 OK, 1 Error",
         "Remaining targets: 2"},
        // A trial closed without a mark is an error; "ok" is not "OK".
        {{"noValue", "ok", "OK"}, false, "Total targets: 3", "Completed targets: 1 OK, 2 Error",
         "Remaining targets: 0"},
        {{}, true, "Total targets: 0", "Completed targets: 0 OK, 0 Error", "Remaining targets: 0"},
    };
    MainWindow w(services, files(form_path));
    for (const auto& c : cases) {
        // One window serves all the cases, so an update that added to the old counters instead of
        // counting afresh would fail from the second case on.
        w.targets = targets_with_codes(c.codes);
        w.cyclic_remaining_targets = c.cyclic;
        w.stats_update();
        EXPECT_EQ(w.stats_total_label->text(), c.total);
        EXPECT_EQ(w.stats_complete_label->text(), c.complete);
        EXPECT_EQ(w.stats_remaining_label->text(), c.remaining);
        EXPECT_EQ(w.stats.size(), 4U);
    }

    w.targets = targets_with_codes({"OK", "Motor", "", "OK", ""});
    w.stats_update();
    EXPECT_EQ(w.stats.at("total_targets"), 5);
    // The reset sets the counters to zero but keeps their keys, otherwise at() would throw below.
    w.stats_reset();
    for (const char* counter : {"total_targets", "completed_ok", "completed_error", "remaining"})
        EXPECT_EQ(w.stats.at(counter), 0) << counter;
    EXPECT_EQ(w.stats_total_label->text(), "Total targets: 5") << "labels change only on update";
}

TEST_F(RecorderWindow, InformationBoxIsPlainOverTheWindow)
{
    MainWindow w(services, files(form_path));
    w.show_info_msg("End of targets", "Reached the end.");
    ASSERT_EQ(prompt.calls().size(), 1U);
    const PromptCall& call = prompt.calls()[0];
    // The kind of box depends on the platform, so the expected value is chosen at run time.
    EXPECT_EQ(call.kind, is_windows() ? PromptCall::Kind::About : PromptCall::Kind::Plain);
    EXPECT_EQ(call.title, "End of targets");
    EXPECT_EQ(call.text, "Reached the end.");
    EXPECT_TRUE(call.had_parent);
}

TEST_F(RecorderWindow, MouseDragsOverTheWindowBecomeTabletPackets)
{
    MainWindow w(services, files(form_path));
    w.poll_timer->stop(); // the test reads the packets itself
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The native window exists only once the widget has been shown. Events go to it and not to the
    // drawing area, so the points are mapped to main window coordinates.
    QWindow* window = w.windowHandle();
    QWidget* area = w.tablet_paint_graphicsview;
    QPoint from = area->mapTo(&w, area->rect().topLeft() + QPoint(10, 10));
    QPoint to = area->mapTo(&w, area->rect().bottomRight() - QPoint(10, 10));

    // Press, halfway move and final move should give three packets with pressure, and the release
    // one without.
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);

    auto block = tablet.GetPackets();
    ASSERT_TRUE(block);
    std::vector<wintab::PACKET> pen_down;
    // Packets without pressure are hovering or the lift. Only the first `received` entries of the
    // block are looked at.
    for (int i = 0; i < block->received; ++i)
        if (block->packets[i].pkNormalPressure > 0)
            pen_down.push_back(block->packets[i]);
    ASSERT_EQ(pen_down.size(), 3U);
    for (const auto& p : pen_down)
        EXPECT_EQ(p.pkNormalPressure, static_cast<std::uint32_t>(wintab::PRESSURE_MAX));
    // Right and down on the screen: x grows, y falls (y grows upward).
    EXPECT_LT(pen_down[0].pkX, pen_down[1].pkX);
    EXPECT_LT(pen_down[1].pkX, pen_down[2].pkX);
    EXPECT_GT(pen_down[0].pkY, pen_down[1].pkY);
    EXPECT_GT(pen_down[1].pkY, pen_down[2].pkY);
    // The release must not move the pen: it repeats the last position with pressure 0.
    const wintab::PACKET& lift = block->packets[block->received - 1];
    EXPECT_EQ(lift.pkNormalPressure, 0U);
    EXPECT_EQ(lift.pkX, pen_down[2].pkX);
    EXPECT_EQ(lift.pkY, pen_down[2].pkY);
    // The first read emptied the queue, and an empty queue gives no block at all rather than one
    // with zero packets.
    EXPECT_EQ(tablet.GetPackets(), std::nullopt);

    // One scale across and down: a square drag is a square on the tablet.
    const QPoint centre = area->mapTo(&w, area->rect().center());
    // The pen goes 120 pixels right, then 120 down. Both legs must have the same length in tablet
    // units, give or take 2 for rounding.
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    QTest::mouseMove(window, centre + QPoint(120, 0));
    QTest::mouseMove(window, centre + QPoint(120, 120));
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre + QPoint(120, 120));
    block = tablet.GetPackets();
    ASSERT_TRUE(block);
    pen_down.clear();
    for (int i = 0; i < block->received; ++i)
        if (block->packets[i].pkNormalPressure > 0)
            pen_down.push_back(block->packets[i]);
    ASSERT_EQ(pen_down.size(), 3U);
    const wintab::PACKET& start = pen_down[0];
    const wintab::PACKET& across = pen_down[1];
    const wintab::PACKET& down = pen_down[2];
    // Without this lower bound, two legs of length zero would also count as equal.
    EXPECT_GT(across.pkX - start.pkX, 50);
    EXPECT_NEAR(across.pkX - start.pkX, across.pkY - down.pkY, 2);

    // Only the drawing area stands for the tablet: a click on a button, or a
    // hover over the rest of the window, is no pen input.
    const QPoint button = w.mirror_btn->mapTo(&w, w.mirror_btn->rect().center());
    // Both the move to the button and the click on it lie outside the drawing area, so the queue
    // must stay empty.
    QTest::mouseMove(window, button);
    QTest::mouseClick(window, Qt::LeftButton, {}, button);
    EXPECT_EQ(tablet.GetPackets(), std::nullopt);
}
