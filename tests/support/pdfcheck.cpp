/*
 * Runs the external qpdf tool on a PDF and turns its exit status into a gtest assertion result.
 * Output and errors are read to the end before the status is collected, so a failure can show
 * them.
 */
#include "pdfcheck.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace penvora::testing {

::testing::AssertionResult qpdf_check(const std::string& path)
{
    std::string quoted = "'";
    // A quote inside the path closes the quoting, adds an escaped quote and reopens it: a'b
    // becomes 'a'\''b'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* p = ::popen(("qpdf --check " + quoted + " 2>&1").c_str(), "r");
    if (!p)
        return ::testing::AssertionFailure() << "cannot run qpdf";
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = ::pclose(p);
    // 0: no errors or warnings; 2: errors; 3: warnings; 127: no qpdf.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qpdf --check " << path << " (status "
                                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "):\n"
                                         << out;
}

} // namespace penvora::testing
