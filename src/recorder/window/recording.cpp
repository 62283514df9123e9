// Recording trials: the tablet poll, the life of one trial (start, reset,
// mark, close, save), the target's sound and the display controls.

#include "mainwindow.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <ostream>

namespace penvora::recorder {

namespace {

const QString kFileAccessTitle = QStringLiteral("Warning! file access error");

// A target id as part of a file name: characters that would make the name a
// path (separators) or that Windows refuses in names become "_", so a targets
// file cannot send a trajectory file out of the session folder.
QString file_name_part(const std::string& id)
{
    QString part = QString::fromStdString(id);
    for (QChar& c : part)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return part;
}

std::string trajectory_file_name(std::int64_t trial_id, const dataio::Target& target)
{
    return QStringLiteral("trajectory_trial_%1_target_%2.csv").arg(trial_id).arg(file_name_part(target.id)).toStdString();
}

// The sound file `name` inside `folder`, or empty when the name leads out of
// the folder (an absolute path, "..").
QString sound_file_inside(const QString& folder, const QString& name)
{
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    const QString root = QDir::cleanPath(folder);
    if (QFileInfo(name).isAbsolute() || !path.startsWith(root + QLatin1Char('/')))
        return {};
    return QDir::toNativeSeparators(path);
}

} // namespace

class MainWindow::PollHold {
public:
    explicit PollHold(MainWindow& window) : window_(window) { ++window_.polls_held_; }
    ~PollHold() { --window_.polls_held_; }
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

private:
    MainWindow& window_;
};

double MainWindow::now_seconds() const
{
    return static_cast<double>(clock.monotonic_ticks()) / static_cast<double>(Clock::ticks_per_second);
}

dataio::Target* MainWindow::current_target()
{
    if (curr_target_index < 0 || curr_target_index >= static_cast<int>(targets.size()))
        return nullptr;
    return &targets[static_cast<std::size_t>(curr_target_index)];
}

// ---------------------------------------------------------------- the poll

void MainWindow::tabletPoll()
{
    if (polls_held_ > 0)
        return;
    PollHold hold(*this);
    const std::optional<wintab::PacketBlock> block = tablet.GetPackets();
    if (!block)
        return;
    // Taken after the packets: none of them is later than this reading.
    const std::int64_t poll_ticks = clock.monotonic_ticks();
    if (!trial_started)
        sample_clock.end_trial();
    std::array<std::int64_t, wintab::PACKET_BLOCK_SIZE> taken_at{};
    sample_clock.map_poll(poll_ticks, block->packets.data(), block->received, taken_at.data());
    const int received = block->received;
    // Only the received packets: the rest of the block is zero.
    console << "packet count: " << received << '\n';
    int i = 0;
    // The packets from `from` on never become rows: counted as lost in a
    // started trial.
    auto drop_rest = [&](int from) {
        if (trial_started)
            trial_lost_packets_ += static_cast<std::uint64_t>(received - from);
        last_serial_ = block->packets[static_cast<std::size_t>(received - 1)].pkSerialNumber;
    };
    try {
        for (; i < received; ++i) {
            const wintab::PACKET& packet = block->packets[static_cast<std::size_t>(i)];
            const std::uint32_t lost =
                last_serial_ ? wintab::packets_lost_between(*last_serial_, packet.pkSerialNumber) : 0;
            last_serial_ = packet.pkSerialNumber;
            if (trial_started)
                trial_lost_packets_ += lost;
            if (packet.pkX == 0 && packet.pkY == 0) {
                drop_rest(i + 1);
                break;
            }
            const int level = pressure_level(packet.pkNormalPressure);
            // Only exact repeats are skipped: a touch-down, a change of
            // pressure or a lift where the pen stands is a sample (a tap, a dot).
            if (packet.pkX == pen_x && packet.pkY == pen_y && level == pen_pressure)
                continue;
            pen_x = packet.pkX;
            pen_y = packet.pkY;
            console << pen_x << ", " << pen_y << ", " << level << '\n';

            // The sample that starts a trial is its start: its first row is at 0.
            if (!radiobtn_ok->isChecked() && !radiobtn_err->isChecked() && session_started && !trial_started &&
                !sounds_folder_path && current_target())
                start_trial(taken_at[static_cast<std::size_t>(i)]);

            const std::int64_t at = taken_at[static_cast<std::size_t>(i)];
            const QPointF on_screen(wintab::X_AXIS_OUTPUT_RANGE_MAX - pen_x, pen_y);
            if (pen_pressure == 0 && level > 0) {
                path.moveTo(on_screen);
            } else if (pen_pressure > 0 && level == 0) {
                // The lift's own row, so the stroke ends where the pen left;
                // only after a pen-down row of this trial's file (a pen held
                // down across a reset or a trial's start lifts without one).
                // It has the lifting sample's time.
                if (trial_started && trial_pen_down_)
                    current_active_trajectory->add_row(pen_x, pen_y, 0, at);
            } else if (level > 0) {
                path.lineTo(on_screen);
            }
            update();
            pen_pressure = level;
            if (trial_started) {
                current_active_trajectory->add_row(pen_x, pen_y, level, at);
                trial_pen_down_ = level > 0;
                if (!wintab::SampleClock::has_time(packet))
                    ++trial_samples_without_time_;
            }
        }
    } catch (const Error& e) {
        // The writer has shown its message; the rest of this block is dropped
        // (the failed sample with it) and the next poll tries again.
        drop_rest(i);
        print_error(e);
    }
    console.flush();
}

// ---------------------------------------------------------------- drawing

void MainWindow::clean_display()
{
    scene->clear();
    path_item_ = nullptr;
    path = QPainterPath();
    update();
}

// ---------------------------------------------------------------- a trial

void MainWindow::start_trial(std::optional<std::int64_t> at)
{
    console << "Penvora: Starting new trial\n" << std::endl;
    if (trial_started && current_active_trajectory) {
        // Started again (play after a reset): the same trial and file, begun
        // afresh, so one file never holds two time bases.
        try {
            current_active_trajectory->restart();
        } catch (const IoError& e) {
            prompt.critical(this, kFileAccessTitle,
                            QStringLiteral("Penvora couldn't start the trajectory file afresh, so the trial was not "
                                           "started again: %1")
                                .arg(QString::fromStdString(e.what())));
            throw;
        }
    } else {
        // A new trial never appends to an existing file: ids of files that no
        // index row names (a trial under way when the recorder was killed)
        // are passed over.
        const dataio::Target* target = current_target();
        while (target && path_exists(join_path(results_folder_path.value_or(QString()).toStdString(),
                                               trajectory_file_name(trial_unique_id, *target))))
            ++trial_unique_id;
    }
    trial_started = true;
    const std::int64_t start = at.value_or(clock.monotonic_ticks());
    current_trial_start_time = static_cast<double>(start) / static_cast<double>(Clock::ticks_per_second);
    set_recording_on();
    current_active_trajectory->start_time = start;
}

void MainWindow::set_recording_on()
{
    console << "Penvora: rec_on()" << std::endl;
    recording_on = true;
    // A new time base: the trial keeps one offset onto the clock, and counts
    // its own losses.
    sample_clock.restart_trial();
    trial_lost_packets_ = 0;
    trial_samples_without_time_ = 0;
    toggle_rb(true);
    toggle_buttons(false);
    clean_display();
    const dataio::Target* target = current_target();
    if (!target)
        throw ProgramError("A trial was started without a current target");
    trial_pen_down_ = false;
    open_trajectory(QStringLiteral("trial_%1_target_%2").arg(trial_unique_id).arg(file_name_part(target->id)));
}

void MainWindow::open_trajectory(const QString& unique_id)
{
    current_active_trajectory = std::make_unique<dataio::Trajectory>(
        (QStringLiteral("trajectory_") + unique_id + QStringLiteral(".csv")).toStdString(),
        results_folder_path.value_or(QString()).toStdString(), clock, prompt);
    current_active_trajectory->open_traj_file("header");
}

void MainWindow::set_recording_off()
{
    recording_on = false;
    clean_display();
}

void MainWindow::f_btn_rb()
{
    toggle_buttons(true);
}

void MainWindow::toggle_rb(bool state)
{
    if (!state) {
        // An exclusive group keeps one button checked; switch that off to clear both.
        for (QRadioButton* mark : {radiobtn_ok, radiobtn_err}) {
            mark->setAutoExclusive(false);
            mark->setChecked(false);
            mark->setAutoExclusive(true);
        }
    }
    radiobtn_ok->setEnabled(state);
    radiobtn_err->setEnabled(state);
}

void MainWindow::toggle_buttons(bool state)
{
    next_btn->setEnabled(state);
    prv_btn->setEnabled(state);
    goto_btn->setEnabled(state);
    reset_btn->setEnabled(!state);
}

void MainWindow::f_btn_reset()
{
    if (!trial_started || !current_active_trajectory)
        return;
    if (!prompt.question(this, QStringLiteral("Reset current Target"),
                         QStringLiteral("This action will also delete the current trajectory file\n Press yes to confirm"),
                         false))
        return;
    PollHold hold(*this);
    const std::string full_path = current_active_trajectory->full_path();
    try {
        // Replaced by its header in one step: the samples before the reset go.
        current_active_trajectory->restart();
    } catch (const IoError& e) {
        print_error(e);
        prompt.critical(this, kFileAccessTitle,
                        QStringLiteral("Penvora couldn't delete the trajectory file, so the trial was not reset: %1")
                            .arg(QString::fromStdString(e.what())));
        return;
    }
    console << "Penvora: trajectory file deleted, " << full_path << std::endl;
    try {
        set_recording_on();
    } catch (const Error& e) {
        print_error(e);
        return;
    }
    if (allow_sound_play)
        play_btn->setEnabled(true);
    current_active_trajectory->reset_start_time();
}

void MainWindow::close_current_trial()
{
    dataio::Target* target = current_target();
    if (!target || !current_active_trajectory)
        return;
    PollHold hold(*this);
    if (rotation_angle != 180)
        current_active_trajectory->rotate_trajectory_file(rotation_angle);

    QString code = QStringLiteral("noValue");
    if (radiobtn_ok->isChecked())
        code = QStringLiteral("OK");
    else if (radiobtn_err->isChecked())
        code = combobox_errortype->currentText();

    const QDateTime wall = clock.wall_now();
    target->trials.emplace_back(trial_unique_id, target->id, target->value, code.toStdString(),
                                current_trial_start_time.value_or(0.0) - session_start_time.value_or(0.0),
                                current_active_trajectory->filename, wall.date().toString(Qt::ISODate).toStdString(),
                                wall.time().toString(QStringLiteral("HH:mm:ss")).toStdString(),
                                target->sound_file_length);
    target->rc_code = code.toStdString();
    report_trial_timing(*target);
    ++trial_unique_id;
}

void MainWindow::report_trial_timing(const dataio::Target& target)
{
    dataio::TrajectoryTiming timing = current_active_trajectory->timing().summary();
    timing.lost_packets = trial_lost_packets_;
    timing.samples_without_time = trial_samples_without_time_;
    console << "Penvora: trial " << trial_unique_id << " timing: " << dataio::format_trajectory_timing(timing)
            << std::endl;

    dataio::TrialTimingRecord record;
    record.trial_id = trial_unique_id;
    record.target_id = target.id;
    const std::int64_t start = current_active_trajectory->start_time;
    if (target_shown_ticks_)
        record.target_shown_ticks = *target_shown_ticks_ - start;
    if (sound_started_ticks_)
        record.sound_started_ticks = *sound_started_ticks_ - start;
    record.lost_packets = trial_lost_packets_;
    record.samples_without_time = trial_samples_without_time_;
    try {
        dataio::append_trial_timing(results_folder_path.value_or(QString()).toStdString(), record);
    } catch (const Error& e) {
        // Only the timing table misses the trial; its files are as saved.
        print_error(e);
    }
}

// ---------------------------------------------------------------- saving

void MainWindow::save_trial_record_off()
{
    recording_on = false;
    save_trials_file();
    save_remaining_targets_file();
    stats_update();
}

void MainWindow::save_trials_file()
{
    try {
        dataio::save_trials(results_folder_path.value_or(QString()).toStdString(), targets, unmatched_trials);
    } catch (const Error& e) {
        print_error(e);
        prompt.critical(this, kFileAccessTitle,
                        QStringLiteral("Penvora couldn't save trials file. Last trial information wasn't saved. If "
                                       "the problem repeats, restart the session."));
    }
}

void MainWindow::save_remaining_targets_file()
{
    try {
        dataio::save_remaining_targets_file(results_folder_path.value_or(QString()).toStdString(), targets);
    } catch (const Error& e) {
        print_error(e);
        prompt.critical(this, kFileAccessTitle,
                        QStringLiteral("Penvora couldn't save remaining targets file. Last trial informationwasn't "
                                       "saved. If the problem repeats, restart the session."));
    }
}

// ---------------------------------------------------------------- sound

void MainWindow::f_btn_play()
{
    console << "play" << std::endl;
    play_btn->setEnabled(false);
    dataio::Target* target = current_target();
    if (!sounds_folder_path || !target) {
        show_info_msg(QStringLiteral("Error!"), QStringLiteral("Error when trying to access sound file."));
        return;
    }
    const QString name = QString::fromStdString(target->sound_file_name);
    QString sound_file = sound_file_inside(*sounds_folder_path, name);
    console << "soundfile " << (sound_file.isEmpty() ? name : sound_file).toStdString() << std::endl;

    AudioPlayer::LoadResult loaded;
    if (sound_file.isEmpty())
        loaded = {AudioPlayer::LoadStatus::Failed,
                  QStringLiteral("The sound file \"%1\" is not inside the sound folder").arg(name)};
    else
        loaded = audio.load(sound_file);
    if (loaded.status != AudioPlayer::LoadStatus::Loaded) {
        console << "error " << loaded.message.toStdString() << std::endl;
        show_info_msg(QStringLiteral("Error!"), QStringLiteral("Error when trying to play sound file."));
        return;
    }
    try {
        start_trial();
    } catch (const Error& e) {
        print_error(e);
        return;
    }
    // When the player was asked to play (its output follows within its latency).
    const std::int64_t asked = clock.monotonic_ticks();
    if (const std::optional<QString> failure = audio.play()) {
        console << "error " << failure->toStdString() << std::endl;
        show_info_msg(QStringLiteral("Error!"), QStringLiteral("Error when trying to play sound file."));
    } else {
        sound_started_ticks_ = asked;
    }
    if (const std::optional<double> seconds = audio.duration_seconds(sound_file))
        target->sound_file_length = round_to(*seconds, 2);
}

// ---------------------------------------------------------------- display controls

// Each acts on the view as the screen shows it (applied after what is there),
// so a turn is clockwise on the screen also after a flip.

void MainWindow::f_btn_rotate()
{
    set_rotation((rotation_angle + 90) % 360);
    // Trials closed from now on are turned for the new angle.
    if (session_started)
        record_session_event("rotation");
}

void MainWindow::set_rotation(int angle)
{
    if (angle % 90 != 0)
        throw ProgramError("The display turns only by quarter turns");
    angle = (angle % 360 + 360) % 360;
    while (rotation_angle != angle) {
        view_controls_ *= QTransform().rotate(90);
        rotation_angle = (rotation_angle + 90) % 360;
    }
    fit_view();
}

void MainWindow::f_btn_mirror()
{
    view_controls_ *= QTransform::fromScale(-1, 1);
    fit_view();
}

void MainWindow::f_btn_plus()
{
    view_controls_ *= QTransform::fromScale(1.25, 1.25);
    fit_view();
}

void MainWindow::f_btn_minus()
{
    view_controls_ *= QTransform::fromScale(0.75, 0.75);
    fit_view();
}

} // namespace penvora::recorder
