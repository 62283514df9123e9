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
    QProcess p;
    QProcessEnvironment full = headless_environment();
    full.insert(env);
    p.setProcessEnvironment(full);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(batch_program(), args);
    BatchRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    return r;
}

std::string pdf_bytes_without_date(const std::string& path)
{
    static const std::regex date(R"(/CreationDate \(D:[0-9+\-Z']*\))");
    return std::regex_replace(read_file(path), date, "/CreationDate (D:)");
}

} // namespace penvora::testing
