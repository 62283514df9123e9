// The recorder window's 50 ms tablet poll with full blocks of 100 packets,
// each stamped with its own time (mapped onto the trial's clock) and appended
// to the trial's file (opened and closed per row), then closing the trial
// with the turned rewrite of its file. A tablet gives about
// 200 samples a second, 10 per poll; a full block is ten times that.
//   bench_recorder_poll [polls]   (default 600: 60,000 rows)
#include "benchutil.h"
#include "nullprompt.h"

#include "recorder/window/mainwindow.h"
#include "recorder/window/qttabletlayer.h"

#include "penvora/clock.h"
#include "penvora/fileio.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace penvora;
using namespace penvora::recorder;

namespace {

class SilentAudio : public AudioPlayer {
public:
    bool init_output() override { return false; }
    LoadResult load(const QString&) override { return {}; }
    std::optional<QString> play() override { return std::nullopt; }
    std::optional<double> duration_seconds(const QString&) override { return std::nullopt; }
};

// The recorder's clock as the packets' times say it runs: a poll of 100
// samples 1 ms apart comes 100 ms after the previous one, however fast the
// benchmark feeds them.
class PacedClock : public Clock {
public:
    std::int64_t ticks = 0;
    std::int64_t monotonic_ticks() override { return ticks; }
    QDateTime wall_now() override { return QDateTime::currentDateTime(); }
};

} // namespace

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::atoi(argv[1]) : 600;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir tmp(QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid())
        return 1;
    const std::string folder = tmp.path().toStdString();
    const std::string targets = join_path(folder, "targets.csv");
    write_file(targets, "target_id,target\n1,cat\n", Sync::No);

    std::ofstream console("/dev/null");
    wintab::QtTabletLayer layer([] { return std::vector<std::string>{}; }, console);
    wintab::Wintab tablet(layer, console);
    bench::ConsolePrompt prompt;
    PacedClock clock;
    SilentAudio audio;
    MainWindow w(RecorderServices{tablet, prompt, clock, audio, console},
                 RecorderFiles{QStringLiteral(PENVORA_RECORDER_FORM), QStringLiteral(PENVORA_RECORDER_BEEP)});
    w.poll_timer->stop();
    w.load_targets(QString::fromStdString(targets));
    w.results_folder_path = tmp.path();
    w.session_started = true;
    w.session_start_time = 0;
    w.read_next_target();

    std::vector<double> poll_ms;
    long sample = 0;
    bench::Timer total;
    for (int p = 0; p < polls; ++p) {
        for (int i = 0; i < wintab::PACKET_BLOCK_SIZE; ++i, ++sample) {
            wintab::PACKET packet{};
            packet.pkX = 100 + static_cast<int>(sample % 1800);
            packet.pkY = 100 + static_cast<int>(600 + 400 * std::sin(sample * 0.05));
            packet.pkNormalPressure = sample % 50 < 40 ? 20000 : 0;
            // Stamped 1 ms apart on the platform's clock, numbered without gaps.
            packet.pkTime = static_cast<std::uint32_t>(1000 + sample);
            packet.pkSerialNumber = static_cast<std::uint32_t>(sample + 1);
            layer.feed(tablet.hctx, packet);
        }
        clock.ticks += wintab::PACKET_BLOCK_SIZE * Clock::ticks_per_second / 1000;
        bench::Timer timer;
        w.tabletPoll();
        poll_ms.push_back(timer.seconds() * 1000);
    }
    const double seconds = total.seconds();
    const dataio::TrajectoryTiming timing = w.current_active_trajectory->timing().summary();
    const std::string file = w.current_active_trajectory->full_path();
    const double mb = static_cast<double>(read_file(file).size()) / 1e6;

    w.rotation_angle = 0;
    bench::Timer closing;
    w.close_current_trial();
    const double close_s = closing.seconds();

    std::sort(poll_ms.begin(), poll_ms.end());
    std::printf("Recorder poll: %d polls of %d packets, %ld samples\n", polls, wintab::PACKET_BLOCK_SIZE, sample);
    std::printf("  per full poll   : median %.2f ms, 99th percentile %.2f ms, max %.2f ms (the poll runs every %d ms)\n",
                poll_ms[poll_ms.size() / 2], poll_ms[poll_ms.size() * 99 / 100], poll_ms.back(), TABLET_POLL_TIME);
    std::printf("  throughput      : %.0f samples/s (a tablet gives ~200/s)\n", sample / seconds);
    std::printf("  trajectory file : %.2f MB\n", mb);
    std::printf("  rows' times     : %s\n", dataio::format_trajectory_timing(timing).c_str());
    std::printf("  closing (turned rewrite of the whole file): %.3f s\n", close_s);
    std::printf("  peak memory     : %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
