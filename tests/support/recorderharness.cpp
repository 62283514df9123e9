/*
 * Plays the experimenter and the participant against a real recorder window. Pen input runs
 * through a chain: write_text() turns glyphs into points, stroke() and hover() feed them one at a
 * time, and poll() moves the fake clock and lets the window read what was queued. The session is
 * steered with the window's own buttons. Answers to dialogs are queued before the click that needs
 * them, because click() returns only after its handlers have run.
 */
#include "recorderharness.h"

#include "support/tempdir.h"

#include "synth/glyphs.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace penvora::testing {

using recorder::MainWindow;

recorder::RecorderFiles source_recorder_files()
{
    return {QStringLiteral(PENVORA_RECORDER_FORM), QStringLiteral(PENVORA_RECORDER_BEEP)};
}

// Members are built in the order the header declares them: the layer needs the console, the tablet
// needs the layer, and services gathers the rest. window_ is declared last, so it is destroyed
// before the objects it was built from.
RecorderHarness::RecorderHarness(recorder::RecorderFiles files)
    : layer([] { return std::vector<std::string>{}; }, console),
      tablet(layer, console),
      services{tablet, prompt, clock, audio, console}
{
    window_ = std::make_unique<MainWindow>(services, std::move(files));
    // With the timer running, an event loop could poll in real time while the fake clock stands
    // still.
    window_->poll_timer->stop();
    window_->run_dialog = [this](QDialog& dialog) { run_config(dialog); };
}

RecorderHarness::~RecorderHarness() = default;

// The fields are reached through the window, so the dialog argument is unused.
void RecorderHarness::run_config(QDialog&)
{
    ++config_openings;
    ConfigScript script;
    if (!configs.empty()) {
        script = configs.front();
        configs.pop_front();
    }
    MainWindow& win = w();
    if (script.error_types)
        win.lineedit_error_types->setText(*script.error_types);
    // Three cases: unset clicks nothing, while a set false is a choice of its own and clicks the
    // "off" button.
    if (script.cyclic)
        (*script.cyclic ? win.cfg_cyclic_on_rb : win.cfg_cyclic_off_rb)->click();
    if (script.sound_folder) {
        prompt.answer_path(*script.sound_folder);
        win.cfg_sound_folder_btn->click();
    }
    if (script.press_ok)
        win.cfg_ok_btn->click();
}

void RecorderHarness::feed(int x, int y, std::uint32_t raw_pressure)
{
    recorder::wintab::PACKET packet{};
    packet.pkX = x;
    packet.pkY = y;
    packet.pkNormalPressure = raw_pressure;
    layer.feed(tablet.hctx, packet);
}

// Both clocks move before the poll, so the window handles the queued packets at the new time. The
// product is computed in 64 bits; 50 ms gives a twentieth of ticks_per_second.
void RecorderHarness::poll(int ms)
{
    clock.advance_ticks(static_cast<std::int64_t>(ms) * Clock::ticks_per_second / 1000);
    clock.wall = clock.wall.addMSecs(ms);
    w().tabletPoll();
}

// Two points take three polls, 150 ms on the clock. Without points nothing is fed, not even the
// lift.
void RecorderHarness::stroke(const std::vector<QPoint>& points, std::uint32_t raw_pressure)
{
    for (const QPoint& p : points) {
        feed(p.x(), p.y(), raw_pressure);
        poll();
    }
    if (!points.empty()) {
        feed(points.back().x() + 1, points.back().y(), 0);
        poll();
    }
}

void RecorderHarness::hover(const std::vector<QPoint>& points)
{
    for (const QPoint& p : points) {
        feed(p.x(), p.y(), 0);
        poll();
    }
}

void RecorderHarness::write_text(const std::string& text, QPoint origin, double size)
{
    double x = origin.x();
    for (char c : text) {
        const synth::Glyph* glyph = synth::glyph_for(c);
        // Any character without a glyph counts as a space: 100 units at size 200.
        if (!glyph) {
            x += 0.5 * size; // a space
            continue;
        }
        for (const auto& line : glyph->strokes) {
            std::vector<QPoint> points;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const QPointF to(x + line[i].x * size, origin.y() + line[i].y * size);
                if (i == 0) {
                    points.push_back(to.toPoint());
                    continue;
                }
                const QPointF from(x + line[i - 1].x * size, origin.y() + line[i - 1].y * size);
                // A sample about every 15 units, as a pen moving at a steady pace.
                const int steps = std::max(1, static_cast<int>(std::hypot(to.x() - from.x(), to.y() - from.y()) / 15));
                // Starts at 1 because the segment's first point is already in the list. A segment
                // of 60 units gets 4 steps, at 15, 30, 45 and 60; one of 10 units gets only its
                // end.
                for (int k = 1; k <= steps; ++k)
                    points.push_back((from + (to - from) * (static_cast<double>(k) / steps)).toPoint());
            }
            stroke(points);
            hover({points.back() + QPoint(12, 20), points.back() + QPoint(25, 30)});
        }
        // The gap between glyphs is 0.15 of the size: a glyph of width 0.6 at size 200 moves x by
        // 150.
        x += (glyph->width + 0.15) * size;
    }
}

// The file is queued before the folder, the order in which the answers are used.
void RecorderHarness::start_session(const QString& targets_file, const QString& folder, ConfigScript config)
{
    prompt.answer_path(targets_file);
    prompt.answer_path(folder);
    configs.push_back(std::move(config));
    w().start_ssn_btn->click();
}

void RecorderHarness::continue_session(const QString& folder, ConfigScript config)
{
    prompt.answer_path(folder);
    configs.push_back(std::move(config));
    w().continue_ssn_btn->click();
}

void RecorderHarness::end_session()
{
    prompt.answer_question(true);
    w().end_ssn_btn->click();
}

void RecorderHarness::click_ok()
{
    w().radiobtn_ok->click();
}

// findText() gives -1 for an unknown name, which leaves the box without a selection.
void RecorderHarness::click_error(const QString& error_type)
{
    w().combobox_errortype->setCurrentIndex(w().combobox_errortype->findText(error_type));
    w().radiobtn_err->click();
}

void RecorderHarness::next()
{
    w().next_btn->click();
}

void RecorderHarness::previous()
{
    w().prv_btn->click();
}

void RecorderHarness::go_to(int entry)
{
    w().combobox_targets->setCurrentIndex(entry);
    w().goto_btn->click();
}


RecordedSession record_scripted_session(const std::string& folder, int rotation_angle)
{
    TempDir targets_dir;
    const std::string targets = targets_dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n3,sun\n4,tree\n");

    RecorderHarness h;
    // One click per started quarter turn: 180 gives two, 0 none.
    for (int angle = 0; angle < rotation_angle; angle += 90)
        h.w().rotate_btn->click();
    h.start_session(QString::fromStdString(targets), QString::fromStdString(folder),
                    {QStringLiteral("Motor, Spelling"), true, std::nullopt, true});

    h.hover({QPoint(300, 700), QPoint(320, 690)});
    h.write_text("cat", QPoint(300, 500));
    h.click_ok();
    h.next();
    h.write_text("dog", QPoint(400, 450));
    h.click_error(QStringLiteral("Motor"));
    h.next();
    // Very light writing: 150 of 32767, against the default 16384.
    h.write_text("sun", QPoint(350, 520), 150);
    h.click_ok();
    h.next();
    h.write_text("tree", QPoint(300, 480)); // left without a mark
    h.end_session();

    // Written by hand, not read back from the folder: a change to the script above must be made
    // here too.
    return {folder, {"1", "2", "3", "4"}, {"OK", "Motor", "OK", "noValue"}};
}

} // namespace penvora::testing
