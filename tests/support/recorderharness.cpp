#include "recorderharness.h"

#include "support/tempdir.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>

namespace penvora::testing {

using recorder::MainWindow;

recorder::RecorderFiles source_recorder_files()
{
    return recorder::recorder_files(QStringLiteral(PENVORA_SOURCE_DIR "/src/recorder"));
}

RecorderHarness::RecorderHarness(recorder::RecorderFiles files)
    : layer([] { return std::vector<std::string>{}; }, console),
      tablet(layer, console),
      services{tablet, prompt, clock, audio, console}
{
    window_ = std::make_unique<MainWindow>(services, std::move(files));
    window_->poll_timer->stop();
    window_->run_dialog = [this](QDialog& dialog) { run_config(dialog); };
}

RecorderHarness::~RecorderHarness() = default;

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

void RecorderHarness::poll(int ms)
{
    clock.advance_ticks(static_cast<std::int64_t>(ms) * Clock::ticks_per_second / 1000);
    clock.wall = clock.wall.addMSecs(ms);
    w().tabletPoll();
}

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

namespace {

// A word of `letters` loops written left to right from (x, y): one stroke
// per letter, the pen hovering to the next one.
void write_word(RecorderHarness& h, int letters, int x, int y)
{
    for (int letter = 0; letter < letters; ++letter) {
        std::vector<QPoint> points;
        const int left = x + letter * 90;
        for (int i = 0; i <= 12; ++i) {
            const double a = i * 0.5;
            points.emplace_back(left + static_cast<int>(30 + 30 * std::sin(a) + 3 * i),
                                y + static_cast<int>(40 + 40 * std::cos(a)));
        }
        h.stroke(points, 9000 + 1500 * static_cast<std::uint32_t>(letter));
        h.hover({QPoint(left + 70, y + 100), QPoint(left + 85, y + 90)});
    }
}

} // namespace

RecordedSession record_scripted_session(const std::string& folder, int rotation_angle)
{
    TempDir targets_dir;
    const std::string targets = targets_dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n3,sun\n4,tree\n");

    RecorderHarness h;
    for (int angle = 0; angle < rotation_angle; angle += 90)
        h.w().rotate_btn->click();
    h.start_session(QString::fromStdString(targets), QString::fromStdString(folder),
                    {QStringLiteral("Motor, Spelling"), true, std::nullopt, true});

    h.hover({QPoint(300, 700), QPoint(320, 690)});
    write_word(h, 3, 300, 600); // cat
    h.click_ok();
    h.next();
    write_word(h, 3, 400, 500); // dog
    h.click_error(QStringLiteral("Motor"));
    h.next();
    write_word(h, 3, 350, 650); // sun
    h.click_ok();
    h.next();
    write_word(h, 4, 300, 550); // tree, left without a mark
    h.end_session();

    return {folder, {"1", "2", "3", "4"}, {"OK", "Motor", "OK", "noValue"}};
}

} // namespace penvora::testing
