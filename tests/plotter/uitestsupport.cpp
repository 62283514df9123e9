/*
 * Support code that lets GUI tests run without opening real programs. The launcher double logs
 * each request and answers from fields a test sets, while the free functions make small synthetic
 * datasets, keep Qt's event loop turning until a condition holds, and count the pages of a PDF.
 */
#include "uitestsupport.h"

#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <poppler-qt5.h>

#include <memory>

namespace penvora::testing {

bool RecordingLauncher::run_and_wait(const QString& program, const QStringList& args, QString& error)
{
    calls.push_back({program, args});
    if (!succeed)
        error = error_text;
    return succeed;
}

bool RecordingLauncher::open_folder(const QString& folder, QString& error)
{
    calls.push_back({QString(), {folder}});
    if (!succeed)
        error = error_text;
    return succeed;
}

void write_dataset(const std::string& dir, int n_trials, unsigned seed)
{
    synth::SessionOptions o;
    o.seed = seed;
    o.n_trials = n_trials;
    o.min_chars = 2;
    o.max_chars = 3;
    o.p_split = 0;
    o.p_empty = 0;
    synth::write_coded_folder(dir, synth::generate_session(o));
}

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Without this pause the loop would spin whenever no events are pending.
        QThread::msleep(2);
    }
    return true;
}

int pdf_page_count(const std::string& path)
{
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
    return doc ? doc->numPages() : 0;
}

} // namespace penvora::testing
