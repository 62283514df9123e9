/*
 * Runs the command-line tool as a separate process and judges it by its exit status, its two
 * output streams and the files it leaves behind. The plotting tests build small datasets in a
 * temporary folder, run the tool on them, then read the PDFs back with Poppler or byte by byte.
 * One test also drives the plotter's dialog in-process, so that the dialog's files serve as the
 * reference for the tool's. The usage tests at the end need no datasets, because they check
 * refusals and help texts. Nothing is shared between tests but the example folder, which is read
 * and never written.
 */
#include "batchprocess.h"

#include "plotter/pdfplotter_ui/progressdialog.h"
#include "plotter/pdfplotter_ui/selectfilesdialog.h"

#include "penvora/fileio.h"
#include "support/pdfcheck.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "uitestsupport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace penvora;
using namespace penvora::plotter;
using penvora::testing::BatchRun;
using penvora::testing::pdf_bytes_without_date;
using penvora::testing::pdf_page_count;
using penvora::testing::RecordingLauncher;
using penvora::testing::run_batch;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;
using penvora::testing::wait_until;
using penvora::testing::write_dataset;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives the text to compare two PDFs by. A damaged file is recorded as a failure by the qpdf check
// but does not stop the test; a file that cannot be loaded, or has no pages, gives an empty
// string.
std::string first_page_text(const std::string& path)
{
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(q(path)));
    if (!doc || doc->numPages() == 0)
        return {};
    // Poppler hands over ownership of the page. It is declared after the document, so it is
    // destroyed before the document it belongs to.
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    // A null rectangle asks Poppler for the text of the whole page.
    return page->text(QRectF()).toStdString();
}

// The PDF files and hidden files of a folder, by name.
std::vector<std::string> folder_entries(const std::string& dir)
{
    // Sorted, so that tests can compare the listing with a literal list whatever order the folder
    // is read in.
    auto names = list_directory(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Each name is both a folder among the examples and the base name of the PDF made from it:
// "subj01" gives "subj01.pdf".
const std::vector<std::string> kExamples = {"subj01", "subj02", "subj03"};

std::string example(const std::string& name)
{
    return join_path(PENVORA_EXAMPLES_DIR, name);
}

// Plots `dirs` into `out` through the plotter's dialog and its background
// run, with the dialog's controls set by `set`.
void plot_with_dialog(const std::vector<std::string>& dirs, const std::string& out,
                      const std::function<void(SelectFilesDialog&)>& set)
{
    // The prompt stands in for the questions and messages the dialog would show, and the launcher
    // for opening things outside the program. Both are declared before the dialog that uses them,
    // so they outlive it.
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    SelectFilesDialog dialog(prompt, launcher);
    QStringList list;
    for (const auto& d : dirs)
        list << q(d);
    dialog.add_selected_input_dirs(list);
    dialog.output_lineedit->setText(q(out));
    set(dialog);
    dialog.btn_prepare_pdf->click();
    // No question or error may have come up, or the run would not be the plain one the command
    // line is compared with. A failed ASSERT returns from this helper alone, not from the test
    // that called it.
    ASSERT_TRUE(prompt.calls().empty());
    PreparePdfProgressDialog* progress = dialog.progress_dialog();
    ASSERT_NE(progress, nullptr);
    // The click only starts the run. The reveal button becoming enabled is taken as the sign that
    // the files are complete, so the caller must not read them before this wait of at most 60000
    // ms is over.
    ASSERT_TRUE(wait_until([&] { return progress->btn_reveal->isEnabled(); }, 60000));
    progress->close();
}

} // namespace

// The same settings through the dialog and through the command line give the
// same files: same pages, same text, same bytes but for the creation date.
TEST(BatchPlot, WritesThePlottersFilesForTheSameSettings)
{
    // `set` and `args` must describe the same settings, one for the dialog and one for the command
    // line. A change to one needs the matching change to the other, or the files will differ.
    struct Case {
        const char* name;
        std::function<void(SelectFilesDialog&)> set;
        QStringList args;
    };
    // The first case sets nothing on either side and so compares the defaults of the two front
    // ends. The second moves many controls away from them, and the third covers settings that
    // exclude those of the second, such as having no boxes at all.
    const Case cases[] = {
        {"defaults", [](SelectFilesDialog&) {}, {}},
        {"everything changed",
         [](SelectFilesDialog& d) {
             d.show_out_of_char_strokes->setChecked(true);
             d.spin_frac_x->setValue(90);
             d.spin_frac_y->setValue(80.5);
             d.show_char_writing_order->setChecked(false);
             d.temporal_gaps->setChecked(true);
             // The checkbox and this field together correspond to the single argument --gaps=1500.
             d.temporal_gap_max_y->setText("1500");
             d.mirror_x->setChecked(true);
             d.real_xy_proportions->setChecked(false);
             d.spin_dot_size->setValue(3.5);
             d.spin_cols->setValue(3);
             d.spin_rows->setValue(4);
             // The spaces at both ends and the space inside the braces are deliberate: both sides
             // must treat them alike for the pages to match.
             d.title_lineedit->setText("  {trial_id}:{ (response)} {rc}  ");
         },
         {"--strokes", "all", "--box-fraction", "90,80.5", "--no-order", "--gaps=1500", "--mirror-x",
          "--no-real-proportions", "--dot-size", "3.5", "--cols", "3", "--rows", "4", "--title",
          "  {trial_id}:{ (response)} {rc}  "}},
        {"no boxes, own gap scale, no titles",
         [](SelectFilesDialog& d) {
             d.show_bounding_box->setChecked(false);
             // The scale field is left untouched here, which matches --gaps given without a value.
             d.temporal_gaps->setChecked(true);
             d.mirror_y->setChecked(true);
             // An explicitly empty title is a setting of its own, unlike the first case, where the
             // title field keeps its default.
             d.title_lineedit->setText("");
         },
         {"--no-boxes", "--gaps", "--mirror-y", "--title", ""}},
    };
    std::vector<std::string> dirs;
    for (const auto& name : kExamples)
        dirs.push_back(example(name));
    // Each case gets a fresh folder, so no PDF from an earlier case can bring up the overwrite
    // question in the dialog or the refusal in the tool.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string by_dialog = tmp.mkdir("dialog");
        plot_with_dialog(dirs, by_dialog, c.set);

        QStringList args{"plot"};
        for (const auto& d : dirs)
            args << q(d);
        // The "batch" folder is not made beforehand, unlike the dialog's, so the tool has to
        // create its output folder itself.
        args << "-o" << q(tmp.file("batch")) << c.args;
        const BatchRun r = run_batch(args);
        ASSERT_EQ(r.status, 0) << r.err;

        for (const auto& name : kExamples) {
            SCOPED_TRACE(name);
            const std::string a = join_path(by_dialog, name + ".pdf");
            const std::string b = join_path(tmp.file("batch"), name + ".pdf");
            // Must come before the comparisons: two files without pages would otherwise agree with
            // each other.
            ASSERT_GT(pdf_page_count(a), 0);
            EXPECT_EQ(pdf_page_count(b), pdf_page_count(a));
            EXPECT_EQ(first_page_text(b), first_page_text(a));
            // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not
            // print two whole PDFs.
            EXPECT_TRUE(pdf_bytes_without_date(b) == pdf_bytes_without_date(a));
            // The plural is fixed here because the examples take more than one page; a one-page
            // file is reported as "1 page, ".
            EXPECT_NE(r.out.find(name + ".pdf: " + std::to_string(pdf_page_count(a)) + " pages, "), std::string::npos)
                << r.out;
        }
        EXPECT_NE(r.out.find("Finished creating PDFs for 3/3 datasets\n"), std::string::npos);
    }
}

// Each job's file is the one a single job writes, to the byte, when the
// documents' date is fixed the reproducible-builds way.
TEST(BatchPlot, TwoJobsWriteTheBytesOfOne)
{
    TempDir tmp;
    // Four datasets of 8, 17, 26 and 35 trials, so that two jobs have unequal amounts of work to
    // share.
    for (int i = 0; i < 4; ++i)
        write_dataset(tmp.mkdir("study/s" + std::to_string(i + 1)), 8 + 9 * i, static_cast<unsigned>(i + 1));
    QProcessEnvironment dated;
    dated.insert("SOURCE_DATE_EPOCH", "1709629541");

    BatchRun runs[2];
    // The first run uses one job and writes to "jobs1", the second uses two and writes to "jobs2".
    for (int j = 0; j < 2; ++j) {
        const QString jobs = QString::number(j + 1);
        runs[j] = run_batch({"plot", q(tmp.file("study")), "--children", "-o", q(tmp.file("jobs" + jobs.toStdString())),
                             "--jobs", jobs, "--gaps"},
                            {}, dated);
        ASSERT_EQ(runs[j].status, 0) << runs[j].err;
    }
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "s" + std::to_string(i) + ".pdf";
        SCOPED_TRACE(name);
        const std::string one = read_file(join_path(tmp.file("jobs1"), name));
        // Keeps two empty or missing files from passing as equal.
        EXPECT_GT(one.size(), 1000u);
        EXPECT_TRUE(read_file(join_path(tmp.file("jobs2"), name)) == one);
    }
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(q(tmp.file("jobs2/s1.pdf"))));
    ASSERT_TRUE(doc);
    // 1709629541 seconds are 19787 whole days, which lead to 5 March 2024, and 32741 seconds more,
    // which are 9 h 5 min 41 s. This shows that the date comes from the variable and not from the
    // clock.
    EXPECT_EQ(doc->date("CreationDate").toUTC(), QDateTime(QDate(2024, 3, 5), QTime(9, 5, 41), Qt::UTC));

    QProcessEnvironment bad;
    bad.insert("SOURCE_DATE_EPOCH", "yesterday");
    const BatchRun refused = run_batch({"plot", q(tmp.file("study/s1")), "-o", q(tmp.file("bad"))}, {}, bad);
    // A malformed date counts as bad usage, hence status 2 rather than 1, and is refused before
    // the output folder is created.
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(path_exists(tmp.file("bad")));
    EXPECT_EQ(refused.err, "penvora-batch: SOURCE_DATE_EPOCH: expecting a whole number of seconds since 1970, got "
                           "\"yesterday\"\n");
}

// The dialog's overwrite rule without a question: a run that would replace
// a PDF does not start unless --force is given.
TEST(BatchPlot, ReplacesExistingPdfsOnlyWithForce)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 3, 1);
    write_dataset(tmp.mkdir("b"), 3, 2);
    // Only b clashes. The file is plain text and not a PDF, which makes it easy to tell later
    // whether it was replaced.
    tmp.write("out/b.pdf", "an earlier plot");
    const QStringList args{"plot", q(tmp.file("a")), q(tmp.file("b")), "-o", q(tmp.file("out"))};

    const BatchRun refused = run_batch(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "penvora-batch: The following files exist in 'out' and would be replaced: b.pdf\n"
                           "Use --force to replace them.\n");
    EXPECT_EQ(refused.out, "");
    // The refusal covers the whole run: a.pdf would have replaced nothing, yet it is not written
    // either.
    EXPECT_EQ(folder_entries(tmp.file("out")), std::vector<std::string>{"b.pdf"});
    EXPECT_EQ(read_file(tmp.file("out/b.pdf")), "an earlier plot");

    const BatchRun forced = run_batch(QStringList(args) << "--force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    // A page count of 1 proves the replacement, since the text that was there before has no pages.
    // The three trials fit on one page.
    EXPECT_EQ(pdf_page_count(tmp.file("out/b.pdf")), 1);
    EXPECT_EQ(pdf_page_count(tmp.file("out/a.pdf")), 1);
}

// A dataset that fails is reported and the others are still written; the
// failed one leaves nothing in the output folder, and the earlier PDF of its
// name stays.
TEST(BatchPlot, AFailingDatasetDoesNotStopTheOthers)
{
    TempDir tmp;
    // With --rows 2 below, the 12 trials of a take three pages and the 3 trials of c take one,
    // which tests both the plural and the singular of the result line.
    write_dataset(tmp.mkdir("a"), 12, 1);
    write_dataset(tmp.mkdir("b"), 12, 2);
    write_dataset(tmp.mkdir("c"), 3, 3);
    tmp.mkdir("empty");
    // A bad value in one of b's trajectory files.
    std::string traj;
    // rfind with position 0 tests for a prefix. The file name goes on after the trial number with
    // a part that is not fixed here, so the file is searched for instead of named.
    for (const auto& name : list_directory(tmp.file("b")))
        if (name.rfind("trajectory_trial_12_", 0) == 0)
            traj = tmp.file("b/" + name);
    ASSERT_FALSE(traj.empty());
    // The good rows stay and one with a word in place of a number follows, so the fault lies at
    // the very end of the file.
    write_file(traj, read_file(traj) + "0,1,1,oops,1,1,1\n");

    // The outcome must be the same whether the datasets are plotted one after another or by two
    // jobs.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string out = tmp.mkdir(std::string("out") + jobs);
        // Because b.pdf already exists, the run needs --force to start at all. That permission
        // must still not cost the old file when the new plot fails.
        tmp.write(std::string("out") + jobs + "/b.pdf", "an earlier plot");
        const BatchRun r = run_batch({"plot", q(tmp.file("a")), q(tmp.file("b")), q(tmp.file("c")),
                                      q(tmp.file("empty")), q(tmp.file("missing")), "-o", q(out), "--jobs", jobs,
                                      "--rows", "2", "--force"});
        EXPECT_EQ(r.status, 1);
        // The exact list also rules out an empty.pdf, a missing.pdf and leftover temporary files.
        EXPECT_EQ(folder_entries(out), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
        EXPECT_EQ(pdf_page_count(join_path(out, "a.pdf")), 3);
        EXPECT_EQ(read_file(join_path(out, "b.pdf")), "an earlier plot");
        EXPECT_EQ(pdf_page_count(join_path(out, "c.pdf")), 1);
        EXPECT_NE(r.out.find("a.pdf: 3 pages, "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("c.pdf: 1 page, "), std::string::npos) << r.out;
        // Of the five folders a and c succeed, while b, the empty one and the missing one fail.
        // Any failure makes the exit status 1, even though PDFs were written.
        EXPECT_NE(r.out.find("Finished creating PDFs for 2/5 datasets"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("penvora-batch: " + tmp.file("b") + ": Invalid value in line "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("penvora-batch: " + tmp.file("empty") + ": No trials to plot\n"), std::string::npos);
        EXPECT_NE(r.err.find("penvora-batch: " + tmp.file("missing") + ": No such folder: '" + tmp.file("missing") +
                             "'\n"),
                  std::string::npos)
            << r.err;
    }
}

// "++" and "+++" of the dialog, with its naming of clashing folder names.
TEST(BatchPlot, FindsDatasetsAsTheDialogDoes)
{
    // Two datasets share the name subj01 under different parents, one lies a level deeper, and one
    // sits directly below "study". The group folders themselves hold no trials.
    TempDir tmp;
    write_dataset(tmp.mkdir("study/groupA/subj01"), 3, 1);
    write_dataset(tmp.mkdir("study/groupB/subj01"), 3, 2);
    write_dataset(tmp.mkdir("study/groupB/deeper/subj02"), 3, 3);
    write_dataset(tmp.mkdir("study/top"), 3, 4);

    const BatchRun children = run_batch({"plot", q(tmp.file("study")), "--children", "-o", q(tmp.file("c"))});
    EXPECT_EQ(children.status, 0) << children.err;
    // --children looks one level down, where "top" is the only dataset; groupA and groupB are
    // passed over without an error.
    EXPECT_EQ(folder_entries(tmp.file("c")), std::vector<std::string>{"top.pdf"});

    const BatchRun all = run_batch({"plot", q(tmp.file("study")), "--recursive", "-o", q(tmp.file("r"))});
    EXPECT_EQ(all.status, 0) << all.err;
    // Only the clashing names get their parent's name in front. subj02 and top are unique and stay
    // as they are.
    EXPECT_EQ(folder_entries(tmp.file("r")),
              (std::vector<std::string>{"groupA_subj01.pdf", "groupB_subj01.pdf", "subj02.pdf", "top.pdf"}));
    // Titled after the dataset's folder, as the dialog's files are.
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(q(tmp.file("r/groupA_subj01.pdf"))));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->info("Title"), "subj01");

    // The folder given is a dataset itself, but --children searches below it, so nothing is found
    // and the run fails with status 1.
    const BatchRun none = run_batch({"plot", q(tmp.file("study/top")), "--children", "-o", q(tmp.file("n"))});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "penvora-batch: no folder below " + tmp.file("study/top") + " holds a \"trials.csv\"\n");
}

// Ctrl-C part way through a document: the run stops, and neither the PDF
// nor its temporary file is left in the output folder.
TEST(BatchPlot, StoppingLeavesNoHalfWrittenFile)
{
    TempDir tmp;
    // With one trial to a page this makes a document of 2000 pages, long enough in the writing to
    // be interrupted.
    write_dataset(tmp.mkdir("long"), 2000, 1);
    const std::string out = tmp.mkdir("out");
    // Started directly and not through run_batch, because the test needs the process id while the
    // program is still running.
    QProcess p;
    p.setProcessEnvironment(penvora::testing::headless_environment());
    p.start(penvora::testing::batch_program(),
            {"plot", q(tmp.file("long")), "-o", q(out), "--rows", "1", "--cols", "1"});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the document is being written.
    QElapsedTimer timer;
    timer.start();
    // The first entry to appear in the folder, under whatever name, shows that writing has begun.
    // The loop also ends after 60000 ms, so the check after it tells the two endings apart.
    while (list_directory(out).empty() && timer.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_FALSE(list_directory(out).empty());
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    // The program must catch the signal and exit by itself; dying from it would be reported as
    // CrashExit. The status follows the shell's convention: 128 + 2 = 130.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    EXPECT_TRUE(list_directory(out).empty());
    EXPECT_NE(p.readAllStandardError().toStdString().find("stopped"), std::string::npos);
}

// On a terminal, a progress bar on standard error that the result lines do
// not tear; --quiet prints nothing but errors (here, none).
TEST(BatchPlot, ProgressBarOnATerminalAndQuiet)
{
    // script(1) runs a command on a pseudo-terminal, which a QProcess pipe is not. Where it is not
    // installed the test is skipped, not failed.
    if (QProcess::execute(QStringLiteral("sh"), {"-c", "command -v script >/dev/null"}) != 0)
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 12, 1);
    QProcess p;
    p.setProcessEnvironment(penvora::testing::headless_environment());
    const QString command = penvora::testing::batch_program() + " plot " + q(tmp.file("a")) + " -o " +
                            q(tmp.file("out")) + " --rows 1 --cols 1";
    // -q drops script's own messages, -e passes on the command's exit status, and -c gives the
    // command; the typescript goes to /dev/null. On the terminal both of the tool's streams arrive
    // as one, so `seen` holds them in the order they were shown.
    p.start(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string seen = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << seen;
    // The full bar is 30 marks wide. The carriage return and the erase sequence right after it
    // wipe it from the line.
    EXPECT_NE(seen.find("[##############################] 100%  1/1 datasets\r\033[K"), std::string::npos) << seen;
    // Lines start at the start of a line: after the bar was taken off, if it was shown.
    const size_t line = seen.find("a.pdf: 12 pages, ");
    ASSERT_NE(line, std::string::npos) << seen;
    // The erasing sequence is four characters long: carriage return, escape, "[" and "K". The line
    // must directly follow it or be the very first output.
    EXPECT_TRUE(line == 0 || seen.compare(line - 4, 4, "\r\033[K") == 0) << seen;
    // The bar is gone before the last line.
    EXPECT_EQ(seen.substr(seen.rfind("\033[K") + 3, 39), "Finished creating PDFs for 1/1 datasets") << seen;

    // One trial to a page turns --max-trials 3 into three pages out of a possible twelve.
    const BatchRun quiet = run_batch(
        {"plot", q(tmp.file("a")), "-o", q(tmp.file("quiet")), "-q", "--max-trials", "3", "--rows", "1", "--cols", "1"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(pdf_page_count(tmp.file("quiet/a.pdf")), 3);
    // The loader's warnings go too (here, for a listed stroke without samples).
    const std::string warned = tmp.file("warned");
    // Works on a copy, since the example folder is shared with other tests and must not change.
    std::filesystem::copy(example("subj01"), warned);
    // The temporary stream is closed at the end of this statement, so the added row is on disk
    // before the tool starts.
    std::ofstream(join_path(warned, "strokes.csv"), std::ios::app) << "1,1,4,99,1\n";
    const BatchRun loud = run_batch({"plot", q(warned), "-o", q(tmp.file("loud"))});
    // This run shows that the warning does occur for this dataset; without it, the silence of the
    // next run would prove nothing.
    EXPECT_NE(loud.err.find("WARNING: stroke #99 not found in "), std::string::npos) << loud.err;
    const BatchRun hushed = run_batch({"plot", q(warned), "-o", q(tmp.file("hushed")), "-q"});
    EXPECT_EQ(hushed.status, 0);
    EXPECT_EQ(hushed.err, "");
}

// Each bad command line runs with an empty temporary folder as its working directory. The relative
// names "x" and "y" do not exist there, so a refusal has to come from the arguments alone, and
// anything the tool created would show up in the final check.
TEST(BatchUsage, BadUsageExitsWithTwoAndSaysWhy)
{
    TempDir tmp;
    struct Case {
        QStringList args;
        std::string message; // the first line on standard error
        // The subcommand named in the closing hint; empty when the tool got no valid command, and
        // then the hint points to the general help.
        std::string command;
    };
    // Several values lie just outside their limits, such as 4 columns where 3 are allowed. In
    // "90,101" the first number is valid, so the message quotes just the second.
    const Case cases[] = {
        {{}, "no command given", ""},
        {{"draw", "x"}, "unknown command \"draw\"", ""},
        {{"plot", "x", "-o", "y", "--colour"}, "Unknown option 'colour'.", "plot"},
        {{"plot", "x"}, "the output folder is missing (-o OUTDIR)", "plot"},
        {{"plot", "-o", "y"}, "no folder given", "plot"},
        {{"plot", "x", "-o", "y", "--rows"}, "Missing value after '--rows'.", "plot"},
        {{"plot", "x", "-o", "y", "--cols", "4"}, "--cols: expecting a whole number from 1 to 3, got \"4\"", "plot"},
        {{"plot", "x", "-o", "y", "--rows", "0"}, "--rows: expecting a whole number from 1 to 10, got \"0\"", "plot"},
        {{"plot", "x", "-o", "y", "--dot-size", "2.25"},
         "--dot-size: expecting a number from 1.0 to 10.0 with at most 1 decimal, got \"2.25\"", "plot"},
        {{"plot", "x", "-o", "y", "--box-fraction", "90,101"},
         "--box-fraction: expecting a number from 0.0 to 100.0 with at most 1 decimal, got \"101\"", "plot"},
        {{"plot", "x", "-o", "y", "--gaps=1.5"},
         "--gaps: expecting a whole number of milliseconds of at most 9 digits, got \"1.5\"", "plot"},
        {{"plot", "x", "-o", "y", "--strokes", "some"},
         "--strokes: expecting in_char, all, exclude_far or exclude_far_and_last, got \"some\"", "plot"},
        {{"plot", "x", "-o", "y", "--title", "Trial {foo}"}, "Invalid keyword in trial title:", "plot"},
        {{"plot", "x", "-o", "y", "--no-boxes", "--order"},
         "Cannot show character order without bounding box (--order needs the boxes)", "plot"},
        {{"plot", "x", "-o", "y", "--no-boxes", "--box-fraction", "50"}, "--box-fraction needs the boxes", "plot"},
        {{"plot", "x", "-o", "y", "--children", "--recursive"}, "--children and --recursive cannot be used together",
         "plot"},
        {{"plot", "x", "-o", "y", "--jobs", "0"}, "--jobs: expecting a whole number from 1 to 1024, got \"0\"", "plot"},
        {{"check"}, "no folder given", "check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const BatchRun r = run_batch(c.args, q(tmp.path()));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Only the first line is compared, because some refusals, such as that of a title, explain
        // themselves further below it.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "penvora-batch: " + c.message);
        const std::string hint = "Try 'penvora-batch" + (c.command.empty() ? "" : " " + c.command) +
                                 " --help' for more information.\n";
        // Compares the end of the output with the hint. Taking the smaller length keeps the
        // unsigned subtraction from wrapping around when the output is shorter than the hint; the
        // whole output is then compared, and the check fails with a readable message.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), hint.size())), hint);
    }
    // The refused title is explained as the dialog explains it.
    const BatchRun title = run_batch({"plot", "x", "-o", "y", "--title", "Trial {foo}"}, q(tmp.path()));
    // Just the unknown keyword is named, followed by the allowed ones in alphabetical order. A new
    // keyword has to be added to this text too.
    EXPECT_NE(title.err.find("Unknown keyword(s) in \"Trial Title\" definition: foo\nAllowed keywords are: block, "
                             "nchars, nstrokes, rc, response, stimulus, target_id, trial_id\n"),
              std::string::npos);
    // Nothing was created by any of them.
    EXPECT_TRUE(list_directory(tmp.path()).empty());
}

// Help goes to standard output with status 0, unlike the usage errors. The checks on the first
// line use rfind with position 0, which gives 0 only if the text starts with the expected words.
TEST(BatchUsage, HelpAndVersion)
{
    const BatchRun tool = run_batch({"--help"});
    EXPECT_EQ(tool.status, 0);
    EXPECT_EQ(tool.out.rfind("Usage: penvora-batch COMMAND [OPTIONS] DIR...\n", 0), 0u);
    const BatchRun plot = run_batch({"plot", "--help"});
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.out.rfind("Usage: penvora-batch plot DIR... -o OUTDIR [OPTIONS]\n", 0), 0u);
    // Every option is explained, and an example given.
    for (const char* option : {"--output", "--force", "--jobs", "--quiet", "--children", "--recursive", "--rows",
                               "--cols", "--dot-size", "--boxes", "--no-boxes", "--box-fraction", "--order",
                               "--no-order", "--gaps[=MS]", "--title", "--strokes", "--mirror-x", "--mirror-y",
                               "--no-real-proportions", "--max-trials", "Examples:"})
        EXPECT_NE(plot.out.find(option), std::string::npos) << option;
    // The two ways of asking for a command's help must print the same text; the next line checks
    // what that text begins with.
    EXPECT_EQ(run_batch({"help", "check"}).out, run_batch({"check", "--help"}).out);
    EXPECT_EQ(run_batch({"check", "-h"}).out.rfind("Usage: penvora-batch check DIR... [OPTIONS]\n", 0), 0u);
    EXPECT_EQ(run_batch({"characters", "--help"}).out.rfind("Usage: penvora-batch characters DIR... (-o FILE | --rebuild)", 0),
              0u);
    const BatchRun version = run_batch({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("penvora-batch ", 0), 0u);
}
