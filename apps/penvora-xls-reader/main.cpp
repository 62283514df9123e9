// Reads the first sheet of an .xls workbook for the recorder, which starts
// this program for every .xls targets file: a crafted file that trips the
// .xls library can crash this process, never the recorder.
//   penvora-xls-reader FILE    (the table goes to standard output)
#include "recorder/dataio/xlsreader.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A runaway read ends here rather than in the machine's memory or time.
void limit_resources()
{
#if !defined(_WIN32)
    const rlimit cpu{20, 20};
    setrlimit(RLIMIT_CPU, &cpu);
    // The sanitizers reserve far more address space than they use.
    if (!kSanitized) {
        const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
        setrlimit(RLIMIT_AS, &memory);
    }
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: penvora-xls-reader FILE\n");
        return 64;
    }
    limit_resources();
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return penvora::recorder::write_xls_stream(argv[1], stdout) ? 0 : 2;
}
