#include "plotter/pdfplotter_ui/progressdialog.h"
#include "plotter/pdfplotter_ui/selectfilesdialog.h"

#include "penvora/fileio.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace penvora;
using namespace penvora::plotter;
using penvora::testing::pdf_page_count;
using penvora::testing::PromptCall;
using penvora::testing::RecordingLauncher;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;
using penvora::testing::wait_until;
using penvora::testing::write_dataset;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Empty parts are dropped, so a blank box gives an empty list and a trailing newline adds no
// entry; each remaining entry is one dataset's result.
QStringList message_lines(const PreparePdfProgressDialog& d)
{
    return d.message_box->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The reveal button starts disabled and is enabled at the end of a run, cancelled or not, so it
// serves as the end-of-run sign. Use it inside wait_until, since the button changes only as the
// dialog handles events.
bool finished(const PreparePdfProgressDialog& d)
{
    return d.btn_reveal->isEnabled();
}

// Holds the worker after the first page of dataset `ds_num` (counted from 1)
// until the run is asked to stop, so a test can cancel or close mid-dataset.
// Connected directly, so it runs on the worker thread.
class StopGate {
public:
    // The lambdas capture this gate and the dialog by reference, but their context object is the
    // signaller, so destroying the gate does not disconnect them. The run must therefore be over
    // before the gate goes out of scope; each test waits for the end or closes the dialog first.
    StopGate(PreparePdfProgressDialog& d, int ds_num)
    {
        // Remembers which dataset is running, because progress_changed does not carry the dataset
        // number.
        QObject::connect(d.signaller, &Signaller::ds_started, d.signaller,
                         [this](int n, const QString&) { current = n; }, Qt::DirectConnection);
        QObject::connect(
            d.signaller, &Signaller::progress_changed, d.signaller,
            [this, &d, ds_num](int) {
                // Holds once only: page signals of other datasets, and later ones of the same
                // dataset, pass straight through.
                if (current != ds_num || reached)
                    return;
                reached = true;
                // Polls until cancelling or closing clears keep_working. The limit of 2000 rounds
                // of 5 ms, about 10 seconds, lets a test whose stop request never arrives fail
                // instead of hanging.
                for (int i = 0; i < 2000 && d.plotter->keep_working; ++i)
                    QThread::msleep(5);
            },
            Qt::DirectConnection);
    }
    // Both fields are written on the worker thread, and reached is polled from the test's thread,
    // hence the atomics.
    std::atomic<int> current{0};
    std::atomic<bool> reached{false};
};

// Two columns by five rows make ten trials a page, so page counts follow by rounding up: 4 trials
// need 1 page, 15 need 2, 25 need 3 and 35 need 4.
PdfPlotterConfig ten_per_page()
{
    PdfPlotterConfig::Args a;
    a.bounding_box = true;
    a.char_order = true;
    a.cols_per_page = 2;
    a.rows_per_page = 5;
    return PdfPlotterConfig(a);
}

} // namespace

TEST(PreparePdfProgressDialog, OpensPreparing)
{
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    // The run is not started here, so the made-up paths need not exist and the dialog keeps its
    // initial state.
    PreparePdfProgressDialog d({"/x/a"}, "/x/out", PdfPlotterConfig(), prompt, launcher);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Penvora: pdf Plotter");
    // 500 x 350, unless the platform's fonts need more height for 12 lines.
    EXPECT_EQ(d.width(), 500);
    EXPECT_EQ(d.height(), std::max(350, d.minimumSizeHint().height()));
    EXPECT_EQ(d.top_label->text(), "");
    EXPECT_EQ(d.progress_bar->minimum(), 0);
    EXPECT_EQ(d.progress_bar->maximum(), 100);
    EXPECT_EQ(d.progress_bar->value(), 0);
    EXPECT_TRUE(d.message_box->isReadOnly());
    EXPECT_EQ(d.message_box->lineWrapMode(), QPlainTextEdit::NoWrap);
    const int line = d.message_box->fontMetrics().lineSpacing();
    // The document margin lies above and below the text, so it is taken off twice. The bounds then
    // mean that twelve whole lines fit but not a thirteenth: with a line spacing of 17 pixels the
    // text height must be 204 to 220.
    const int text_height = d.message_box->viewport()->height() - 2 * int(d.message_box->document()->documentMargin());
    EXPECT_GE(text_height, 12 * line);
    EXPECT_LT(text_height, 13 * line);
    EXPECT_EQ(d.btn_reveal->text(), "preparing...");
    EXPECT_FALSE(d.btn_reveal->isEnabled());
    EXPECT_EQ(d.btn_cancel->text(), "Cancel");
    EXPECT_TRUE(d.btn_cancel->isEnabled());
}

// The whole road from the plotter dialog: three datasets, the middle one
// without a trials index.
TEST(PreparePdfProgressDialog, RunsEveryDatasetAndReportsEachResult)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 3, 1);
    // Left empty on purpose: this dataset has to fail while its neighbours succeed.
    tmp.mkdir("b");
    write_dataset(tmp.mkdir("c"), 12, 2);
    const std::string out = tmp.mkdir("out");

    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    SelectFilesDialog select(prompt, launcher);
    // Added out of order, yet the dialog below must receive a, b, c. The dataset numbers in the
    // labels and messages follow that sorted order.
    for (const char* name : {"c", "a", "b"}) {
        prompt.answer_path(q(tmp.file(name)));
        select.btn_add->click();
    }
    prompt.answer_path(q(out));
    select.btn_output_file->click();
    EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Directory).back().title, "Select Output Directory");
    EXPECT_EQ(select.output_lineedit->text(), q(out));
    ASSERT_TRUE(select.btn_prepare_pdf->isEnabled());
    // Forgets the folder prompts, so that the next check sees only what the prepare button asks.
    // The output folder is still empty, so no overwrite question is expected.
    prompt.clear();
    select.btn_prepare_pdf->click();
    EXPECT_TRUE(prompt.calls().empty());

    PreparePdfProgressDialog* d = select.progress_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->input_dirs, (std::vector<std::string>{tmp.file("a"), tmp.file("b"), tmp.file("c")}));
    // What the label says when each dataset starts (read after the dialog's slot).
    QStringList started_labels;
    QObject::connect(d->signaller, &Signaller::ds_started, d,
                     [&](int, const QString&) { started_labels << d->top_label->text() + " @" + QString::number(d->progress_bar->value()); });
    ASSERT_TRUE(wait_until([&] { return finished(*d); }));

    // The number after the @ is the bar's value at the start of each dataset. It must be 0 for the
    // third one too, so progress is counted per dataset and not over the whole run.
    EXPECT_EQ(started_labels, (QStringList{"Processing dataset 1/3 (a) @0", "Processing dataset 2/3 (b) @0",
                                           "Processing dataset 3/3 (c) @0"}));
    // A failed dataset gets an error line in its place and the run goes on, so the count below is
    // 2 of 3 although the bar still ends at 100.
    EXPECT_EQ(message_lines(*d), (QStringList{"Finished processing dataset #1: a",
                                              "Error in dataset #2 (b): No trials to plot",
                                              "Finished processing dataset #3: c"}));
    EXPECT_EQ(d->top_label->text(), "Finished creating PDFs for 2/3 datasets");
    EXPECT_EQ(d->n_succeeded, 2);
    EXPECT_EQ(d->progress_bar->value(), 100);
    EXPECT_FALSE(d->btn_cancel->isEnabled());
    EXPECT_EQ(d->btn_reveal->text(), "reveal in finder");
    EXPECT_EQ(pdf_page_count(join_path(out, "a.pdf")), 1);
    EXPECT_FALSE(path_exists(join_path(out, "b.pdf")));
    EXPECT_EQ(pdf_page_count(join_path(out, "c.pdf")), 2);
    EXPECT_FALSE(d->is_running());
    EXPECT_TRUE(prompt.calls().empty());
}

// Two groups holding a subject folder of the same name ("+++" collects them):
// each dataset gets its own file, named after its group, and the question
// and the result lines speak of those files.
TEST(PreparePdfProgressDialog, ClashingFolderNamesWriteSeparateFiles)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("study/groupA/subj01"), 3, 1);
    write_dataset(tmp.mkdir("study/groupB/subj01"), 12, 2);
    write_dataset(tmp.mkdir("study/groupB/subj02"), 3, 3);
    const std::string out = tmp.mkdir("out");
    // Only the first of these two files has a name this run will write. The second bears the plain
    // folder name, which neither clashing dataset uses, so it must be left out of the question and
    // survive unchanged.
    tmp.write("out/groupA_subj01.pdf", "an earlier plot");
    tmp.write("out/subj01.pdf", "another program's file");

    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    SelectFilesDialog select(prompt, launcher);
    prompt.answer_path(q(tmp.file("study")));
    select.btn_add_recursively->click();
    prompt.answer_path(q(out));
    select.btn_output_file->click();
    prompt.clear();
    // The answer has to be queued before the click, because the overwrite question comes up while
    // the click is being handled.
    prompt.answer_question(true);
    select.btn_prepare_pdf->click();
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].text,
              "The following files exist in 'out' and will be overridden: \ngroupA_subj01.pdf\nAre you sure?");

    PreparePdfProgressDialog* d = select.progress_dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(wait_until([&] { return finished(*d); }));
    EXPECT_EQ(message_lines(*d), (QStringList{"Finished processing dataset #1: subj01 (saved as groupA_subj01.pdf)",
                                              "Finished processing dataset #2: subj01 (saved as groupB_subj01.pdf)",
                                              "Finished processing dataset #3: subj02"}));
    EXPECT_EQ(d->top_label->text(), "Finished creating PDFs for 3/3 datasets");
    EXPECT_EQ(pdf_page_count(join_path(out, "groupA_subj01.pdf")), 1);
    EXPECT_EQ(pdf_page_count(join_path(out, "groupB_subj01.pdf")), 2);
    EXPECT_EQ(pdf_page_count(join_path(out, "subj02.pdf")), 1);
    EXPECT_EQ(read_file(join_path(out, "subj01.pdf")), "another program's file");
    // Three files from this run, one of them replacing the earlier plot, plus the untouched
    // subj01.pdf.
    EXPECT_EQ(list_directory(out).size(), 4u);

    // Fixing the platform makes the expected arguments independent of the machine running the
    // test. The revealed file must carry the group-based name that was really written, not the
    // bare folder name.
    d->reveal_platform = RevealPlatform::MacOS;
    d->reveal_in_finder();
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].args, (QStringList{"-R", q(join_path(out, "groupA_subj01.pdf"))}));
}

TEST(PreparePdfProgressDialog, ProgressMovesPerPage)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("s25"), 25);
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    PreparePdfProgressDialog d({tmp.file("s25")}, tmp.path(), ten_per_page(), prompt, launcher);
    QSignalSpy ended(&d, &PreparePdfProgressDialog::end_application);
    d.show();
    d.start_plotting();
    std::vector<int> bar_values;
    // With the dialog as context the lambda runs on the dialog's thread, after the dialog's own
    // slot, so it reads the bar already updated for that page.
    QObject::connect(d.signaller, &Signaller::progress_changed, &d, [&](int) { bar_values.push_back(d.progress_bar->value()); });
    ASSERT_TRUE(wait_until([&] { return finished(d); }));
    // Progress is the share of trials drawn: 10 of 25 is 40, 20 of 25 is 80, and the short last
    // page brings it to 100.
    EXPECT_EQ(bar_values, (std::vector<int>{40, 80, 100}));
    EXPECT_EQ(message_lines(d), QStringList{"Finished processing dataset #1: s25"});
    EXPECT_EQ(pdf_page_count(tmp.file("s25.pdf")), 3);

    // Escape closes a finished dialog, which ends the application.
    d.reject();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(ended.count(), 1);
}

TEST(PreparePdfProgressDialog, CancelFinishesThePageAndStartsNoFurtherDataset)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 4, 1);
    write_dataset(tmp.mkdir("b"), 15, 2);
    write_dataset(tmp.mkdir("c"), 4, 3);
    const std::string out = tmp.mkdir("out");
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    PreparePdfProgressDialog d({tmp.file("a"), tmp.file("b"), tmp.file("c")}, out, ten_per_page(), prompt, launcher);
    d.show();
    d.start_plotting();
    // Dataset b has 15 trials, thus two pages. Holding after its first page leaves one page
    // undrawn and dataset c unstarted when the cancel comes.
    StopGate gate(d, 2);
    QStringList started;
    QObject::connect(d.signaller, &Signaller::ds_started, &d, [&](int, const QString& name) { started << name; });

    ASSERT_TRUE(wait_until([&] { return gate.reached.load(); }));
    d.btn_cancel->click();
    EXPECT_TRUE(d.canceled);
    EXPECT_FALSE(d.btn_cancel->isEnabled());
    // This text stands only while the worker is winding down; the summary checked below replaces
    // it once the run has ended.
    EXPECT_EQ(d.top_label->text(), "Operation cancelled");
    ASSERT_TRUE(wait_until([&] { return finished(d); }));

    EXPECT_EQ(started, (QStringList{"a", "b"}));
    // The dataset cut short is reported as finished and counted in the 2/3, since its document was
    // still completed with the pages drawn so far.
    EXPECT_EQ(message_lines(d),
              (QStringList{"Finished processing dataset #1: a", "Finished processing dataset #2: b"}));
    EXPECT_EQ(d.top_label->text(), "Canceled; still, created PDFs for 2/3 datasets");
    EXPECT_EQ(pdf_page_count(join_path(out, "b.pdf")), 1); // the page done before the stop
    EXPECT_FALSE(path_exists(join_path(out, "c.pdf")));
}

TEST(PreparePdfProgressDialog, EscapeDuringARunCancelsIt)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 15);
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    PreparePdfProgressDialog d({tmp.file("a")}, tmp.path(), ten_per_page(), prompt, launcher);
    QSignalSpy ended(&d, &PreparePdfProgressDialog::end_application);
    d.show();
    d.start_plotting();
    StopGate gate(d, 1);
    ASSERT_TRUE(wait_until([&] { return gate.reached.load(); }));
    // While the worker runs, reject acts as a cancel: the dialog stays open and end_application is
    // not emitted. Only after the run does it close the dialog.
    d.reject();
    EXPECT_TRUE(d.canceled);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(wait_until([&] { return finished(d); }));
    EXPECT_EQ(d.top_label->text(), "Canceled; still, created PDFs for 1/1 datasets");
}

TEST(PreparePdfProgressDialog, ClosingDuringARunStopsAndWaitsForTheWorker)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 35);
    write_dataset(tmp.mkdir("b"), 4);
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    PreparePdfProgressDialog d({tmp.file("a"), tmp.file("b")}, tmp.path(), ten_per_page(), prompt, launcher);
    QSignalSpy ended(&d, &PreparePdfProgressDialog::end_application);
    d.show();
    d.start_plotting();
    StopGate gate(d, 1);
    ASSERT_TRUE(wait_until([&] { return gate.reached.load(); }));
    EXPECT_TRUE(d.is_running());
    // There is no wait_until after this call, because close itself must block until the worker
    // ends. Clearing keep_working is also what frees the worker from the gate; without that the
    // gate would hold it until its time limit.
    d.close();
    // Back from close: the worker has ended and the document is complete.
    EXPECT_FALSE(d.is_running());
    EXPECT_EQ(ended.count(), 1);
    // All 35 trials would fill four pages; the single page is the one drawn before the gate.
    EXPECT_EQ(pdf_page_count(tmp.file("a.pdf")), 1);
    EXPECT_FALSE(path_exists(tmp.file("b.pdf")));
}

// One row per platform: what revealing the output starts.
TEST(PreparePdfProgressDialog, RevealShowsTheFirstDatasetsFile)
{
    TempDir tmp;
    const std::string out = tmp.mkdir("out");
    const QString first_pdf = q(join_path(out, "first.pdf"));
    struct Case {
        RevealPlatform platform;
        bool file_exists;
        QString program;
        QStringList args;
    };
    // macOS gets the file's path whether or not the file exists. Windows selects the file only if
    // it is there and otherwise falls back to the output folder, while other desktops get the
    // folder even when the file exists.
    const Case cases[] = {
        {RevealPlatform::MacOS, false, "open", {"-R", first_pdf}},
        {RevealPlatform::MacOS, true, "open", {"-R", first_pdf}},
        {RevealPlatform::Windows, true, "explorer", {"/select,", QDir::toNativeSeparators(first_pdf)}},
        {RevealPlatform::Windows, false, "", {q(out)}},
        {RevealPlatform::OtherDesktop, true, "", {q(out)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        // The rows share one output folder, so each must create or remove the file itself rather
        // than inherit the state left by the row before.
        if (c.file_exists)
            tmp.write("out/first.pdf", "%PDF");
        else
            std::remove(first_pdf.toStdString().c_str());
        ScriptedPrompt prompt;
        RecordingLauncher launcher;
        // The first dataset's name even when that dataset failed (its file missing).
        PreparePdfProgressDialog d({tmp.file("first"), tmp.file("second")}, out, PdfPlotterConfig(), prompt, launcher);
        d.reveal_platform = c.platform;
        d.reveal_in_finder();
        ASSERT_EQ(launcher.calls.size(), 1u);
        EXPECT_EQ(launcher.calls[0].program, c.program);
        EXPECT_EQ(launcher.calls[0].args, c.args);
        EXPECT_TRUE(prompt.calls().empty());

        // A failure to start is a warning.
        launcher.succeed = false;
        d.reveal_in_finder();
        // The successful reveal above raised no prompt, so this single call belongs to the failed
        // one. The wording is the same on every platform.
        ASSERT_EQ(prompt.calls().size(), 1u);
        EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Warning);
        EXPECT_EQ(prompt.calls()[0].title, "Error");
        EXPECT_EQ(prompt.calls()[0].text, "Failed to open in Finder: \nNo such file or directory");
    }

    // A missing output folder: a warning and nothing started.
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    // The folder is checked before anything is launched, so the launcher records no call here.
    PreparePdfProgressDialog d({tmp.file("first")}, tmp.file("gone"), PdfPlotterConfig(), prompt, launcher);
    d.reveal_in_finder();
    EXPECT_TRUE(launcher.calls.empty());
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Warning);
    EXPECT_EQ(prompt.calls()[0].title, "File not found");
    EXPECT_EQ(prompt.calls()[0].text, "The output file does not exist.");
}

// The real launcher: a program that does not exist cannot be started.
TEST(SystemLauncher, ReportsAProgramThatCannotStart)
{
    SystemLauncher launcher;
    QString error;
    // A false result comes with a reason in the error argument, which the dialog can show in its
    // warning.
    EXPECT_FALSE(launcher.run_and_wait("penvora-no-such-program", {"-R", "x"}, error));
    EXPECT_FALSE(error.isEmpty());
    // Needs the standard Unix command true on the search path; it exits at once with success.
    EXPECT_TRUE(launcher.run_and_wait("true", {}, error));
}
