// Feeds the readers files made to hurt them and prints, for each, how the
// read ended, its time and its peak memory: the hostile workbooks kept under
// tests/data/hostile, files at and past the size limit, files whose parsed
// form would dwarf their text, a named pipe and a link to a device.
#include "benchutil.h"

#include "encoder/dataio.h"
#include "penvora/commonio.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "recorder/dataio/results.h"
#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/workbook.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace penvora;
using namespace penvora::recorder;
using namespace penvora::recorder::dataio;

namespace {

std::string hostile(const char* name)
{
    return std::string(PENVORA_HOSTILE_DIR) + "/" + name;
}

// Runs one case and prints its line: the outcome (a count, or the error
// cut short), the time and the peak memory above what was in use before.
void run(const char* what, const std::function<std::string()>& read)
{
    const double before = bench::current_rss_mb();
    bench::reset_peak();
    std::string outcome;
    bench::Timer timer;
    try {
        outcome = read();
    } catch (const IoError& e) {
        outcome = std::string("IoError: ") + e.what();
    } catch (const Error& e) {
        outcome = std::string("Error: ") + e.what();
    } catch (const std::exception& e) {
        outcome = std::string("UNEXPECTED: ") + e.what();
    }
    const double seconds = timer.seconds();
    const double peak = bench::peak_since_reset_mb() - before;
    if (outcome.size() > 110)
        outcome = outcome.substr(0, 107) + "...";
    std::printf("%-34s %7.3f s %7.0f MB  %s\n", what, seconds, peak > 0 ? peak : 0.0, outcome.c_str());
}

std::string targets_outcome(const LoadedTargets& t)
{
    if (t.error)
        return "error pair: " + t.error->title;
    return std::to_string(t.targets->size()) + " targets";
}

std::string repeated(std::string_view unit, size_t bytes)
{
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes)
        s.append(unit);
    return s;
}

} // namespace

int main()
{
    set_xls_reader_program(PENVORA_XLS_READER);
    QTemporaryDir tmp(QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string dir = tmp.path().toStdString();
    std::ostringstream console;

    std::printf("%-34s %9s %10s  %s\n", "case", "time", "peak", "outcome");
    for (const char* name : {"wide_5000.xlsx", "bomb_1500M.xlsx", "xescape_400000.xlsx", "freexl_iconv_overread.xls"})
        run(name, [&] { return targets_outcome(load_targets(hostile(name))); });
    run("xescape_400000.xlsx header cell", [&] {
        return std::to_string(read_workbook(hostile("xescape_400000.xlsx")).cell(0, 0).text.size()) + " characters";
    });

    // A raw trajectory file just under the size limit, and one just over it.
    const std::string row = "1234,567,89,12.3456\n";
    const std::string big = "x,y,pressure,time\n" + repeated(row, static_cast<size_t>(kMaxReadSize) - 64);
    write_file(join_path(dir, "big.csv"), big, Sync::No);
    write_file(join_path(dir, "too_big.csv"), big + repeated(row, 1024), Sync::No);
    run("trajectory of 64 MiB", [&] { return std::to_string(load_trajectory(dir, "big.csv").size()) + " samples"; });
    run("trajectory past 64 MiB", [&] { return std::to_string(load_trajectory(dir, "too_big.csv").size()); });
    // Blank lines cost nothing to keep but once made the reader reserve room.
    write_file(join_path(dir, "blank.csv"), "x,y,pressure,time\n" + repeated("\n", 60u << 20), Sync::No);
    run("trajectory of 60 MiB blank lines", [&] { return std::to_string(load_trajectory(dir, "blank.csv").size()); });

    // Raw and coded indexes whose rows would be maps far larger than the text.
    {
        const std::string raw = dir + "/raw";
        QDir().mkpath(QString::fromStdString(raw));
        std::string header =
            "date,rc,sound_file_length,target,target_id,time_in_day,time_in_session,traj_file_name,trial_id";
        for (int i = 0; i < 60000; ++i)
            header += ",extra_column_" + std::to_string(100000 + i);
        write_file(join_path(raw, "trials.csv"), header + "\n" + repeated(",,,,,,,,1\n", 1u << 20), Sync::No);
        run("raw index: wide header, short rows",
            [&] { return std::to_string(results::_load_trials_index(raw).size()); });
        const std::string coded = dir + "/coded";
        QDir().mkpath(QString::fromStdString(coded));
        std::string coded_header = "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,"
                                   "has_corrections,traj_file_name,time_in_day,date,sound_file_length";
        for (int i = 0; i < 60000; ++i)
            coded_header += ",extra_column_" + std::to_string(100000 + i);
        write_file(join_path(coded, "trials.csv"), coded_header + "\n" + repeated("1,1,1\n", 1u << 20), Sync::No);
        run("coded index: wide header, short rows",
            [&] { return std::to_string(encoder::dataio::_load_trials_index(coded, console)->rows.size()); });
    }

    // A CSV line of commas, and a targets file of one-letter rows.
    write_file(join_path(dir, "commas.csv"), "target_id,target\n" + repeated(",", 60u << 20), Sync::No);
    run("targets: 60 MiB line of commas",
        [&] { return targets_outcome(load_targets(join_path(dir, "commas.csv"))); });
    write_file(join_path(dir, "tiny_rows.csv"), "target_id,target\n" + repeated("a\n", 60u << 20), Sync::No);
    run("targets: 31 M one-letter rows",
        [&] { return targets_outcome(load_targets(join_path(dir, "tiny_rows.csv"))); });

    // Special files where a trajectory is expected.
    {
        const std::string fifo = join_path(dir, "fifo.csv");
        mkfifo(fifo.c_str(), 0600);
        run("trajectory that is a named pipe", [&] { return std::to_string(load_trajectory(dir, "fifo.csv").size()); });
        symlink("/dev/zero", join_path(dir, "zero.csv").c_str());
        run("trajectory linked to /dev/zero", [&] { return std::to_string(load_trajectory(dir, "zero.csv").size()); });
    }
    return 0;
}
