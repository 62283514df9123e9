// The cost of the checked whole-file write (temporary file, sync, rename) for
// the sizes the suite writes: an index rewritten after every trial (a few KB),
// a trajectory file (tens of KB), a characters table or PDF (megabytes).
// Synced and unsynced, at once and in 4 KiB pieces.
#include "benchutil.h"

#include "penvora/fileio.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace penvora;

int main(int argc, char** argv)
{
    // argv[1]: the folder to write in (default: a fresh folder under the system's temporary folder).
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/penvora-bench-XXXXXX"
                               : QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string path = join_path(tmp.path().toStdString(), "table.csv");
    std::printf("write_file into %s\n", tmp.path().toUtf8().constData());
    std::printf("  %-10s %-8s %-9s %12s %12s\n", "size", "sync", "how", "ms/write", "MB/s");
    struct Size {
        const char* name;
        size_t bytes;
        int repeats;
    };
    for (const Size s : {Size{"4 KB", 4000, 200}, Size{"50 KB", 50000, 100}, Size{"10 MB", 10000000, 5}}) {
        std::string data(s.bytes, 'x');
        for (size_t i = 79; i < data.size(); i += 80)
            data[i] = '\n';
        for (const Sync sync : {Sync::Yes, Sync::No}) {
            for (const bool pieces : {false, true}) {
                bench::Timer timer;
                for (int r = 0; r < s.repeats; ++r) {
                    if (pieces) {
                        WholeFileWriter w(path, sync);
                        for (size_t at = 0; at < data.size(); at += 4096)
                            w.write(std::string_view(data).substr(at, 4096));
                        w.commit();
                    } else {
                        write_file(path, data, sync);
                    }
                }
                const double seconds = timer.seconds() / s.repeats;
                std::printf("  %-10s %-8s %-9s %12.3f %12.1f\n", s.name, sync == Sync::Yes ? "synced" : "not",
                            pieces ? "4 KiB" : "at once", seconds * 1e3, static_cast<double>(s.bytes) / seconds / 1e6);
            }
        }
    }
    bench::Timer timer;
    const int appends = 20000;
    for (int i = 0; i < appends; ++i)
        append_file(path, "1234,567,89,12.3456\n");
    std::printf("append_file of one 20-byte row: %.1f us\n", timer.seconds() / appends * 1e6);
    std::printf("peak memory: %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
