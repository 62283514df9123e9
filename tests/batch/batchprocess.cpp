/*
 * Runs a program to its end without a display and returns its exit status and both outputs, and
 * blanks the parts of a PDF that vary with the time of writing.
 */
#include "batchprocess.h"

#include "penvora/fileio.h"

#include <QProcess>

#include <regex>

namespace penvora::testing {

QProcessEnvironment headless_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

QString batch_program()
{
    return QStringLiteral(PENVORA_BATCH_EXE);
}

BatchRun run_batch(const QStringList& args, const QString& cwd, const QProcessEnvironment& env)
{
    return run_program(batch_program(), args, cwd, env);
}

BatchRun run_program(const QString& program, const QStringList& args, const QString& cwd,
                     const QProcessEnvironment& env)
{
    QProcess p;
    QProcessEnvironment full = headless_environment();
    // Inserted last, so a caller's value wins and can even bring back a variable removed above.
    full.insert(env);
    p.setProcessEnvironment(full);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    BatchRun r;
    // Also false when the program could not be started. Either way the result keeps status -1 and
    // empty outputs.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    // After a crash the status stays -1, but the output read so far is kept.
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    return r;
}

std::string pdf_bytes_without_date(const std::string& path)
{
    // With or without a blank before the date's text, as PDF writers differ;
    // the file identifier is made from the content, date included.
    static const std::regex date(R"(/CreationDate ?\(D:[0-9+\-Z']*\))");
    static const std::regex id(R"(/ID ?\[ ?<[0-9A-Fa-f]*> ?<[0-9A-Fa-f]*> ?\])");
    return std::regex_replace(std::regex_replace(read_file(path), date, "/CreationDate (D:)"), id, "/ID[]");
}

} // namespace penvora::testing
