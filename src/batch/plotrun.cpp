/*
 * Plots a list of datasets on a few worker threads while the calling thread does the reporting.
 * Workers draw the next index from a shared counter, plot that dataset with a driver of their own
 * and queue a result under a mutex. The calling thread wakes on a new result or a tick, hands
 * results to the callbacks, asks whether to stop and works out the share done from per-dataset
 * atomics. A stop request travels the other way through one atomic flag, which the driver's
 * progress hook turns into an exception. All of this shared state lives on the stack of run(), so
 * the workers must be joined before it returns.
 */
#include "plotrun.h"

#include "plotter/pdfplotter/driver.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace penvora::batch {

namespace {

// Thrown from the progress hook to leave a document unfinished: the driver
// then never closes it, so nothing of it reaches the output folder.
struct Abandon {};

// Written by the worker that plots the dataset and read by the calling thread without the mutex,
// hence the atomics.
struct Progress {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> ended{false};
};

// The one-dataset driver with its progress hooks turned into counters, and with a way out of a
// document that is under way.
class JobPlotter : public plotter::OneFilePdfPlotter {
public:
    JobPlotter(std::string dir, std::string out_fn, std::optional<int> max_trials,
               plotter::PdfPlotterConfig config, std::ostream& out, const std::atomic<bool>& abandon,
               Progress& progress)
        : OneFilePdfPlotter(std::move(dir), std::move(out_fn), max_trials, std::move(config), out),
          abandon_(abandon),
          progress_(progress)
    {
    }

    // Before this call the total is 0, and a dataset still loading counts as nothing done.
    void init_progress_bar() override { progress_.total = static_cast<int>(trials->size()); }

    void update_progress_bar(int n_done) override
    {
        // Counted before the flag is looked at. The flag is not looked at while a dataset loads,
        // so a stop takes effect at the next call of this hook.
        ++pages;
        progress_.done = n_done;
        if (abandon_)
            throw Abandon{};
    }

    int pages = 0;

private:
    const std::atomic<bool>& abandon_;
    Progress& progress_;
};

// Ends each kept line with a newline, even a last one that had none: "a\n\n \nb" gives "a\nb\n".
std::string without_blank_lines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, result;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            result += line + '\n';
    return result;
}

} // namespace

// The names are made from the member input_dirs, since the parameter has been moved from by then;
// input_dirs must therefore stay declared before pdf_names. At least one job is forced, because
// with no workers run() would end at once with nothing plotted.
ParallelPlotRun::ParallelPlotRun(std::vector<std::string> input_dirs_, std::string out_dir_,
                                 plotter::PdfPlotterConfig config_, std::optional<int> max_trials_, int jobs_)
    : input_dirs(std::move(input_dirs_)),
      out_dir(std::move(out_dir_)),
      config(std::move(config_)),
      max_trials(max_trials_),
      jobs(std::max(1, jobs_)),
      pdf_names(plotter::pdf_file_names(input_dirs))
{
}

void ParallelPlotRun::run()
{
    const size_t n = input_dirs.size();
    abandoned = false;
    std::atomic<bool> abandon{false};
    std::atomic<size_t> next{0};
    std::unique_ptr<Progress[]> progress(new Progress[n]);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PlotResult> results;
    size_t running = 0;

    auto work = [&] {
        for (;;) {
            // The atomic increment gives an index to one worker only. With 3 datasets and 2
            // workers, 0 and 1 go first, whoever ends first takes 2, and the values 3 and 4 send
            // both workers home.
            const size_t i = next++;
            if (i >= n || abandon)
                break;
            PlotResult r;
            r.index = i;
            r.dir = input_dirs[i];
            r.pdf_name = pdf_names[i];
            const auto start = std::chrono::steady_clock::now();
            // The loader's and the driver's lines, handed back with the result.
            std::ostringstream console;
            bool keep = true;
            try {
                // A mistyped folder would otherwise load as empty: "No trials to plot".
                if (!is_directory(r.dir))
                    throw IoError("No such folder: '" + r.dir + "'");
                JobPlotter plotter(r.dir, out_dir + "/" + r.pdf_name, max_trials, config, console, abandon,
                                   progress[i]);
                plotter.creation_date = creation_date;
                plotter.init();
                r.trials = static_cast<int>(plotter.trials->size());
                plotter.plot();
                r.succeeded = true;
                r.written = plotter.document_written;
                r.pages = plotter.pages;
            } catch (const Abandon&) {
                keep = false;
            } catch (const std::exception& e) {
                // A failure stays with its dataset and the worker goes on to the next; an
                // exception that left the thread's function would end the whole program.
                r.error = e.what();
            } catch (...) {
                r.error = "Unknown error";
            }
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.diagnostics = without_blank_lines(console.str());
            // Set for failed datasets too, so that they count as fully done and the share can
            // still reach 1.
            progress[i].ended = true;
            if (keep) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(std::move(r));
            }
            wake.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        wake.notify_one();
    };

    const size_t n_workers = std::min(static_cast<size_t>(jobs), n);
    std::vector<std::thread> workers;
    // Set before the first thread starts, since a quick worker may count itself out while others
    // are still being created.
    running = n_workers;
    for (size_t w = 0; w < n_workers; ++w)
        workers.emplace_back(work);

    // With 4 datasets, one ended and one at 5 of 10 pages, the share is (1 + 0.5) / 4 = 0.375.
    auto share_done = [&] {
        double done = 0;
        for (size_t i = 0; i < n; ++i) {
            if (progress[i].ended)
                done += 1;
            else if (const int total = progress[i].total; total > 0)
                done += static_cast<double>(progress[i].done) / total;
        }
        return n ? done / static_cast<double>(n) : 1.0;
    };

    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait_for(lock, std::chrono::milliseconds(tick_ms), [&] { return !results.empty() || running == 0; });
        while (!results.empty()) {
            PlotResult r = std::move(results.front());
            results.pop_front();
            // The callback runs without the lock, so slow output does not hold up workers that
            // want to queue a result.
            lock.unlock();
            if (on_result)
                on_result(r);
            lock.lock();
        }
        // Tested under the same hold of the lock that found the queue empty. Workers queue their
        // results before they count themselves out, so none can be left behind here.
        if (running == 0)
            break;
        lock.unlock();
        // After a stop the loop keeps turning until the workers have left their documents; results
        // queued meanwhile are still delivered.
        if (!abandon && interrupted && interrupted()) {
            abandon = true;
            abandoned = true;
        }
        if (on_progress)
            on_progress(share_done());
        lock.lock();
    }
    lock.unlock();
    for (auto& w : workers)
        w.join();
    // The loop leaves before it reports the last share, so the full one is sent here.
    if (on_progress && !abandoned)
        on_progress(1.0);
}

} // namespace penvora::batch
