/*
 * Runs another program to its end and returns what it wrote, and finds the folder of the running
 * executable. The run is a polling loop: output is moved into the result, then the size limit, the
 * end of the child and the deadline are checked in that order. One deadline covers both starting
 * and running. A child that breaks a limit is killed and waited for, and the output gathered so
 * far is still returned.
 */
#include "childprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace penvora {

ChildResult run_child(const std::string& program, const std::vector<std::string>& args, std::uint64_t max_output,
                      int timeout_ms)
{
    ChildResult result;
    QProcess child;
    QStringList arguments;
    for (const auto& a : args)
        arguments << QString::fromStdString(a);
    child.setProgram(QString::fromStdString(program));
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardInputFile(QProcess::nullDevice());
    // Starting uses up the same allowance as running: with 1000 ms allowed and 200 ms spent on the
    // start, about 800 ms are left for the loop.
    const QDeadlineTimer deadline(timeout_ms);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        result.reason = child.errorString().toStdString();
        return result;
    }
    // kill() only asks for the end, so the wait without a time limit makes sure the process is
    // gone before `child` is destroyed.
    auto stop = [&](ChildResult::End end) {
        child.kill();
        child.waitForFinished(-1);
        result.end = end;
        return result;
    };
    // Each wait is capped at 100 ms, or at the time left when that is shorter, so the tests below
    // run again even when the child stays silent. No event loop is needed, because the wait calls
    // themselves bring in output and update state().
    for (;;) {
        const QByteArray chunk = child.readAllStandardOutput();
        result.output.append(chunk.constData(), static_cast<size_t>(chunk.size()));
        // Output of exactly `max_output` bytes passes; with a limit of 10, an 11th byte cuts the
        // text to 10 and ends the run.
        if (result.output.size() > max_output) {
            result.output.resize(max_output);
            return stop(ChildResult::End::TooMuchOutput);
        }
        if (child.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired())
            return stop(ChildResult::End::TimedOut);
        // Wakes for output or for the end of the child, whichever comes first.
        if (!child.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100))))
            child.waitForFinished(0);
    }
    const QByteArray rest = child.readAllStandardOutput();
    result.output.append(rest.constData(), static_cast<size_t>(rest.size()));
    // The same limit for the last bytes; the child has already ended, so there is nothing to kill.
    if (result.output.size() > max_output) {
        result.output.resize(max_output);
        result.end = ChildResult::End::TooMuchOutput;
        return result;
    }
    result.end = child.exitStatus() == QProcess::NormalExit ? ChildResult::End::Exited : ChildResult::End::Crashed;
    result.exit_code = child.exitCode();
    return result;
}

std::string executable_dir()
{
    namespace fs = std::filesystem;
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // Zero means failure, and a result equal to the buffer size means the path was cut off.
    if (n == 0 || n >= buf.size())
        return {};
    buf.resize(n);
    return fs::path(buf).parent_path().u8string();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // Called without a buffer, this only stores the needed size, terminator included.
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0)
        return {};
    std::error_code ec;
    // Going through c_str() leaves out the terminator that `buf` counts in its size.
    const fs::path p = fs::canonical(fs::path(buf.c_str()), ec);
    return ec ? std::string() : p.parent_path().u8string();
#else
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.parent_path().u8string();
#endif
}

} // namespace penvora
