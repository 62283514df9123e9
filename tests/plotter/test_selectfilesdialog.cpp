/*
 * Drives the file selection dialog through its widgets and checks what it shows, what it refuses
 * and what it hands on. Every question, error box or folder chooser goes to a scripted prompt, so
 * a test queues its answer first, triggers the button, then reads the recorded calls. A refused
 * request must leave the dialog and its list as they were, while an accepted one creates a
 * progress dialog carrying the input folders, the target folder and the configuration. Tests that
 * start plotting wait for the run to finish before they return. The fixture shares one dialog,
 * prompt, signal spy and temporary folder within a test, and folders are created there as needed.
 */
#include "plotter/pdfplotter_ui/progressdialog.h"
#include "plotter/pdfplotter_ui/selectfilesdialog.h"

#include "encoder/datatypes.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "uitestsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace penvora;
using namespace penvora::plotter;
using penvora::testing::PromptCall;
using penvora::testing::RecordingLauncher;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;
using penvora::testing::wait_until;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

QStringList entries(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The trial has id 7, target id 3, stimulus "12", response "12" and code "OK". Response and
// stimulus agree, so a title with the response keyword shows "=" for this trial instead of "12".
encoder::CodedTrial title_trial()
{
    return encoder::CodedTrial(std::nullopt, 7, 1, std::int64_t(3), std::string("12"), 1.0, std::string("OK"), "12",
                               0, std::nullopt, std::string(), std::string(), {}, {});
}

// GoogleTest builds a new fixture for each test, so list entries, queued answers and signal counts
// never carry over from one test to the next.
class SelectFilesDialogTest : public ::testing::Test {
protected:
    // A dialog whose output folder is `out` and whose list holds `dirs`.
    void fill(const QStringList& dirs, const std::string& out)
    {
        dialog.add_selected_input_dirs(dirs);
        // The field is read-only for the user, but that does not stop setText(), so a test can set
        // any output text here, even a blank or missing folder that a chooser would hardly return.
        dialog.output_lineedit->setText(q(out));
    }

    // The dialog refused: no hand-over, the same list, nothing ended.
    void expect_refused(const QStringList& list_before)
    {
        // Callers pass the list as it should still be, in sorted order. The checks are EXPECTs, so
        // one failure does not hide the others.
        EXPECT_FALSE(dialog.generating);
        EXPECT_EQ(dialog.progress_dialog(), nullptr);
        EXPECT_EQ(entries(dialog.list_widget), list_before);
        EXPECT_EQ(ended.count(), 0);
        // An answer left in the queue means an expected question was never asked, which the other
        // checks here would not reveal.
        EXPECT_TRUE(prompt.all_answers_used());
    }

    // Declaration order matters from here on: the dialog is constructed with the prompt and the
    // launcher, and the spy needs a finished dialog. Destruction runs in reverse, so the temporary
    // folder goes first, which is why a test must not return while plotting still runs.
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    SelectFilesDialog dialog{prompt, launcher};
    QSignalSpy ended{&dialog, &SelectFilesDialog::end_application};
    TempDir tmp;
};

} // namespace

TEST_F(SelectFilesDialogTest, OpensWithTheOptionsAtTheirStartingValues)
{
    EXPECT_EQ(dialog.windowTitle(), "Penvora: pdf Plotter");
    // The list and the output field both start empty, so there is nothing to prepare yet.
    EXPECT_FALSE(dialog.btn_prepare_pdf->isEnabled());
    EXPECT_TRUE(dialog.output_lineedit->isReadOnly());
    EXPECT_EQ(dialog.list_widget->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(dialog.show_out_of_char_strokes->isChecked());
    EXPECT_TRUE(dialog.show_bounding_box->isChecked());
    EXPECT_TRUE(dialog.show_char_writing_order->isChecked());
    EXPECT_TRUE(dialog.spin_frac_x->isEnabled());
    EXPECT_TRUE(dialog.spin_frac_y->isEnabled());
    EXPECT_FALSE(dialog.temporal_gaps->isChecked());
    EXPECT_FALSE(dialog.temporal_gap_max_y->isEnabled());
    EXPECT_EQ(dialog.temporal_gap_max_y->text(), "");
    EXPECT_EQ(dialog.title_lineedit->text(), "Trial #{trial_id}");
    EXPECT_EQ(dialog.title_lineedit->placeholderText(), "Enter title or use {keywords}");
    EXPECT_FALSE(dialog.title_lineedit->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(dialog.real_xy_proportions->isChecked());
    EXPECT_FALSE(dialog.mirror_x->isChecked());
    EXPECT_FALSE(dialog.mirror_y->isChecked());

    // The text column holds the whole displayed string with decimals and suffix, so "100.0% X"
    // pins down the one-decimal format as well as the value 100.
    struct Spin {
        const QAbstractSpinBox* box;
        double value, min, max, step;
        QString text;
    };
    for (const Spin& s : {Spin{dialog.spin_frac_x, 100, 0, 100, 1, "100.0% X"},
                          Spin{dialog.spin_frac_y, 100, 0, 100, 1, "100.0% Y"},
                          Spin{dialog.spin_dot_size, 2, 1, 10, 0.5, "2.0"}}) {
        // The static_cast is unchecked. It holds because all three rows point to double spin
        // boxes; an integer spin box such as spin_cols must not be added to this table.
        const auto* d = static_cast<const QDoubleSpinBox*>(s.box);
        EXPECT_EQ(d->value(), s.value) << s.text.toStdString();
        EXPECT_EQ(d->minimum(), s.min);
        EXPECT_EQ(d->maximum(), s.max);
        EXPECT_EQ(d->singleStep(), s.step);
        EXPECT_EQ(d->text(), s.text);
    }
    EXPECT_EQ(dialog.spin_cols->value(), 2);
    EXPECT_EQ(dialog.spin_cols->minimum(), 1);
    EXPECT_EQ(dialog.spin_cols->maximum(), 3);
    EXPECT_EQ(dialog.spin_rows->value(), 5);
    EXPECT_EQ(dialog.spin_rows->minimum(), 1);
    EXPECT_EQ(dialog.spin_rows->maximum(), 10);

    // The gap field takes whole numbers of at least 0 only.
    dialog.temporal_gaps->setChecked(true);
    // The checkbox had to be ticked first, since the field is disabled while temporal gaps are
    // off.
    dialog.temporal_gap_max_y->setFocus();
    for (const char* typed : {"-5", "1.5", "abc", "+3"}) {
        dialog.temporal_gap_max_y->clear();
        // insert() passes the text through the field's validator and drops a result that is
        // invalid, while setText() would store it regardless. Clearing before each case keeps a
        // refused text from leaving an earlier one behind.
        dialog.temporal_gap_max_y->insert(QString::fromLatin1(typed));
        EXPECT_TRUE(dialog.temporal_gap_max_y->text().isEmpty() || dialog.temporal_gap_max_y->hasAcceptableInput())
            << typed;
        // A validator may count a signed number such as "+3" as acceptable, so the digits-only
        // rule is checked separately from hasAcceptableInput().
        EXPECT_FALSE(dialog.temporal_gap_max_y->text().contains(QRegularExpression("[^0-9]"))) << typed;
    }
}

namespace {

// Where the text stands in a widget: the leftmost and rightmost columns with
// dark pixels, as fractions of the widget's width.
std::pair<double, double> ink_extent(QWidget& w)
{
    // grab() renders the widget into a pixmap whose size can differ from the widget's on a scaled
    // screen. Dividing by the image's own width makes the result independent of that scale.
    const QImage img = w.grab().toImage();
    // These starting values lie outside the image on purpose. With no dark pixel at all, left
    // stays at the full width and yields 1.0, so a blank field fails the caller's "left < 0.1"
    // check instead of passing by accident.
    int left = img.width(), right = -1;
    // Only pixels below 96 on qGray's scale of 0 to 255 count as text, which leaves out light
    // backgrounds and pale borders.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 96) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {double(left) / img.width(), double(right) / img.width()};
}

} // namespace

TEST_F(SelectFilesDialogTest, FieldsKeepLeftToRightOrderForRightToLeftText)
{
    // Text that begins with a Hebrew letter stays a left-to-right line: it
    // starts at the left, where a line edit would otherwise right-align it and
    // turn it around.
    dialog.resize(900, 700);
    // The dialog must be sized and shown before measuring, so that the layout has given both
    // fields their real widths.
    dialog.show();
    const QString title = QString::fromUtf8("שלום {trial_id}");
    dialog.title_lineedit->setText(title);
    dialog.output_lineedit->setText(QString::fromUtf8("/שלום/pdfs"));
    for (QLineEdit* e : {dialog.title_lineedit, dialog.output_lineedit}) {
        const auto [left, right] = ink_extent(*e);
        // Right-aligned text would begin well into the field and end near 1.0. The two limits
        // together demand text that starts at the left edge and stops before 60 percent of the
        // width.
        EXPECT_LT(left, 0.1) << e->objectName().toStdString();
        EXPECT_LT(right, 0.6) << e->objectName().toStdString();
    }
}

// The link runs one way only: the writing order needs the box, but the box does not need the
// writing order. This matches the rule in PdfPlotterConfig, whose constructor throws when
// character order is requested without a bounding box.
TEST_F(SelectFilesDialogTest, LinkedOptions)
{
    // Turning the box off clears the writing order and disables the percentages.
    dialog.show_bounding_box->setChecked(false);
    EXPECT_FALSE(dialog.show_char_writing_order->isChecked());
    EXPECT_FALSE(dialog.spin_frac_x->isEnabled());
    EXPECT_FALSE(dialog.spin_frac_y->isEnabled());
    // Turning the writing order on brings the box back, and the percentages with it.
    dialog.show_char_writing_order->setChecked(true);
    EXPECT_TRUE(dialog.show_bounding_box->isChecked());
    EXPECT_TRUE(dialog.spin_frac_x->isEnabled());
    EXPECT_TRUE(dialog.spin_frac_y->isEnabled());
    // The box alone may be on without the writing order.
    dialog.show_char_writing_order->setChecked(false);
    EXPECT_TRUE(dialog.show_bounding_box->isChecked());
    EXPECT_TRUE(dialog.spin_frac_x->isEnabled());

    dialog.temporal_gaps->setChecked(true);
    EXPECT_TRUE(dialog.temporal_gap_max_y->isEnabled());
    dialog.temporal_gaps->setChecked(false);
    EXPECT_FALSE(dialog.temporal_gap_max_y->isEnabled());
}

TEST_F(SelectFilesDialogTest, HelpMarksShowTheirTextInAHelpBox)
{
    const std::pair<const char*, QString> marks[] = {
        {"help_bounding_box", help_text::bounding_box},   {"help_writing_order", help_text::writing_order},
        {"help_temporal_gaps", help_text::temporal_gaps}, {"help_trial_title", help_text::trial_title},
        {"help_real_proportions", help_text::real_proportions}, {"help_dot_size", help_text::dot_size},
        {"help_n_columns", help_text::n_columns},          {"help_n_rows", help_text::n_rows},
    };
    for (const auto& [name, text] : marks) {
        // Marks are looked up by object name, so renaming one in the dialog breaks this test even
        // if the mark looks the same. The ASSERT that follows stops the test before a null mark is
        // used.
        auto* mark = dialog.findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(mark, nullptr) << name;
        EXPECT_EQ(mark->text(), "<a href=\"help\">?</a>");
        EXPECT_EQ(mark->width(), 16);
        EXPECT_EQ(mark->toolTip(), text) << name;
        // Clearing the recorded calls for each mark lets the size check below prove that this very
        // mark opened exactly one box.
        prompt.clear();
        // Emitting the label's signal stands in for a click on the "?" link, so no mouse position
        // has to be computed.
        emit mark->linkActivated(QStringLiteral("help"));
        ASSERT_EQ(prompt.calls().size(), 1u) << name;
        EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Information);
        EXPECT_EQ(prompt.calls()[0].title, "Help");
        EXPECT_EQ(prompt.calls()[0].text, text);
    }
    // The bounding-box text also explains the percentages.
    EXPECT_EQ(dialog.frac_label->toolTip(), help_text::bounding_box);
    EXPECT_EQ(dialog.spin_frac_y->toolTip(), help_text::bounding_box);

    const QStringList title_lines = help_text::trial_title.split('\n');
    ASSERT_EQ(title_lines.size(), 8);
    EXPECT_EQ(title_lines[4], "{response} - What the participant wrote, \"=\" for correct");
    EXPECT_EQ(title_lines[5], "{rc} - \"OK\" or the error code");
    EXPECT_EQ(help_text::real_proportions.split('\n').size(), 3);
    EXPECT_EQ(help_text::n_rows, QString::fromUtf8("Number of rows (pages are laid out as a grid of rows × columns)."));
}

TEST_F(SelectFilesDialogTest, PrepareButtonNeedsDatasetsAndAnOutputFolder)
{
    // Three spaces count as no output folder. The button must stay disabled even after datasets
    // are added, so both conditions are tested separately.
    dialog.output_lineedit->setText(QStringLiteral("   "));
    dialog.add_selected_input_dirs({q(tmp.mkdir("a")), q(tmp.mkdir("b"))});
    EXPECT_FALSE(dialog.btn_prepare_pdf->isEnabled()); // blank output
    dialog.output_lineedit->setText(q(tmp.path()));
    EXPECT_TRUE(dialog.btn_prepare_pdf->isEnabled());

    // Removing every entry disables it again.
    dialog.list_widget->item(0)->setSelected(true);
    dialog.btn_remove->click();
    // The list is sorted, so item 0 was folder a and b remains. One dataset is enough to keep the
    // button enabled.
    EXPECT_EQ(entries(dialog.list_widget), QStringList{q(tmp.file("b"))});
    EXPECT_TRUE(dialog.btn_prepare_pdf->isEnabled());
    dialog.list_widget->selectAll();
    dialog.btn_remove->click();
    EXPECT_EQ(dialog.list_widget->count(), 0);
    EXPECT_FALSE(dialog.btn_prepare_pdf->isEnabled());
}

TEST_F(SelectFilesDialogTest, AddingFolders)
{
    // top/ holds a dataset itself; x and y hold datasets; z does not, but
    // z/deep/deeper three levels down does.
    const std::string top = tmp.mkdir("top");
    // The files are written empty: the presence of trials.csv alone marks a folder as a dataset
    // when folders are searched. The one directly in top is there to show that the chosen folder
    // itself is not added.
    for (const char* f : {"top/trials.csv", "top/y/trials.csv", "top/x/trials.csv", "top/z/deep/deeper/trials.csv",
                          "top/x/inner/trials.csv"})
        tmp.write(f, "");
    tmp.mkdir("top/z/empty");

    // "+": the information box first (not on Windows), then the chooser.
    prompt.answer_path(q(tmp.file("top/y")));
    dialog.btn_add->click();
    ASSERT_EQ(prompt.calls().size(), 2u);
    EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Information);
    EXPECT_EQ(prompt.calls()[0].title, "Select folder");
    EXPECT_EQ(prompt.calls()[0].text, "Select a folder with the encoded data");
    EXPECT_EQ(prompt.calls()[1].kind, PromptCall::Kind::Directory);
    EXPECT_EQ(prompt.calls()[1].title, "Select a folder with the encoded data");
    // Twice the same folder: one entry.
    prompt.answer_path(q(tmp.file("top/y")));
    // Each click consumes one queued path, so the same answer has to be queued again for the
    // second attempt.
    dialog.btn_add->click();
    EXPECT_EQ(entries(dialog.list_widget), QStringList{q(tmp.file("top/y"))});

    // Cancelling the chooser changes nothing.
    dialog.list_widget->item(0)->setSelected(true);
    for (QPushButton* b : {dialog.btn_add, dialog.btn_add_subfolders, dialog.btn_add_recursively}) {
        // An empty path stands for a cancelled chooser. One is queued for each of the three
        // buttons, since each opens its own chooser.
        prompt.answer_path(QString());
        b->click();
    }
    EXPECT_EQ(entries(dialog.list_widget), QStringList{q(tmp.file("top/y"))});
    // Refilling the list drops the selection, so a surviving selection shows that cancelling did
    // not even rebuild the list.
    EXPECT_TRUE(dialog.list_widget->item(0)->isSelected());

    // "++": the children holding a trials index, not the chosen folder.
    prompt.clear();
    prompt.answer_path(q(top));
    dialog.btn_add_subfolders->click();
    EXPECT_EQ(prompt.calls()[0].text,
              "Select a folder that contains several encoded datasets (each in a separate subfolder)");
    // The folder top/y was already listed and is found again here, yet it appears once, and top/x
    // is sorted in ahead of it. The chosen folder top is absent although it holds a trials.csv.
    EXPECT_EQ(entries(dialog.list_widget), (QStringList{q(tmp.file("top/x")), q(tmp.file("top/y"))}));
    // The selection is lost on refilling.
    EXPECT_TRUE(dialog.list_widget->selectedItems().isEmpty());

    // "++" where no child holds one adds nothing.
    prompt.answer_path(q(tmp.file("top/z")));
    // The children of z are deep and empty, and neither holds trials.csv directly. The dataset in
    // z/deep/deeper lies one level too far down for this button.
    dialog.btn_add_subfolders->click();
    EXPECT_EQ(dialog.list_widget->count(), 2);

    // "+++": every folder below with a trials index, at any depth, searched
    // through folders without one; entries sorted by character code.
    prompt.clear();
    prompt.answer_path(q(top));
    dialog.btn_add_recursively->click();
    EXPECT_EQ(prompt.calls()[0].text, "Select a folder. All descendent folders will be added");
    // The search goes on below a folder that is itself a dataset, which is how top/x/inner is
    // found beneath top/x. It also passes through z and deep, which hold no index themselves.
    EXPECT_EQ(entries(dialog.list_widget),
              (QStringList{q(tmp.file("top/x")), q(tmp.file("top/x/inner")), q(tmp.file("top/y")),
                           q(tmp.file("top/z/deep/deeper"))}));
    EXPECT_TRUE(prompt.all_answers_used());
}

TEST_F(SelectFilesDialogTest, EntriesSortByCharacterCode)
{
    // The expected order follows the code values B (66), Z (90), a (97), b (98) and é (233), so
    // capitals come before small letters whatever the locale. The second "/d/a" is merged into the
    // first within the same call.
    dialog.add_selected_input_dirs({"/d/b", "/d/B", "/d/\u00e9", "/d/a", "/d/Z", "/d/a"});
    EXPECT_EQ(entries(dialog.list_widget), (QStringList{"/d/B", "/d/Z", "/d/a", "/d/b", "/d/\u00e9"}));
}

TEST_F(SelectFilesDialogTest, DescendentFoldersListTheirOwnLevelFirstAndSurviveLinkLoops)
{
    for (const char* f : {"r/a/trials.csv", "r/a/a1/trials.csv", "r/b/b1/trials.csv", "r/c/trials.csv"})
        tmp.write(f, "");
    const QString r = q(tmp.file("r"));
    const QString sep = QDir::separator();
    // With both flags false the result is just the direct children, including b, which has no
    // trials.csv of its own.
    EXPECT_EQ(SelectFilesDialog::get_descendent_folders(r, false, false),
              (QStringList{r + sep + "a", r + sep + "b", r + sep + "c"}));
    // With both flags true, b drops out but its child b1 is still reached. Folders a and c come
    // before a/a1 because a level's own matches precede those found deeper.
    EXPECT_EQ(SelectFilesDialog::get_descendent_folders(r, true, true),
              (QStringList{r + sep + "a", r + sep + "c", r + sep + "a" + sep + "a1", r + sep + "b" + sep + "b1"}));

    // A link back to the top is listed but not searched through again.
    std::filesystem::create_directory_symlink(tmp.file("r"), tmp.file("r/b/loop"));
    // Folder r has no trials.csv directly inside, so the link to it adds no match, and the count
    // stays at the same four folders. Following the link without a stop would find them again
    // under r/b/loop, and again below that.
    const QStringList found = SelectFilesDialog::get_descendent_folders(r, true, true);
    EXPECT_EQ(found.size(), 4);
}

TEST_F(SelectFilesDialogTest, RefusesAnEmptyOutputFolder)
{
    fill({q(tmp.mkdir("a"))}, "  ");
    // The handler is called directly because the button is disabled while the output text is
    // blank, and click() on a disabled button does nothing. The handler therefore needs its own
    // check.
    dialog.on_clicked_prepare_pdf();
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Critical);
    EXPECT_EQ(prompt.calls()[0].title, "Error");
    EXPECT_EQ(prompt.calls()[0].text, "Output directory cannot be empty.");
    expect_refused({q(tmp.file("a"))});
}

TEST_F(SelectFilesDialogTest, MissingOutputFolderIsCreatedOnlyWhenTheUserAgrees)
{
    const QStringList list{q(tmp.mkdir("a"))};
    // An output folder deleted after it was chosen triggers the question.
    const std::string out = tmp.mkdir("out");
    fill(list, out + "/new/deeper");
    // Only "out" was ever created, so after this the whole chain out/new/deeper is missing.
    std::filesystem::remove(out);

    prompt.answer_question(false);
    dialog.btn_prepare_pdf->click();
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Question);
    EXPECT_EQ(prompt.calls()[0].title, "Directory does not exist");
    EXPECT_EQ(prompt.calls()[0].text,
              "The directory " + q(out) + "/new/deeper does not exist.\nDo you want to create it?");
    // Declining must leave the disk untouched, including the parent folder.
    EXPECT_FALSE(std::filesystem::exists(out));
    expect_refused(list);

    // Yes, but the folder cannot be made: a file stands in the way.
    prompt.clear();
    tmp.write("out", "not a folder");
    prompt.answer_question(true);
    dialog.btn_prepare_pdf->click();
    // The question comes first and the error second, because creation is tried only after the user
    // has agreed.
    ASSERT_EQ(prompt.calls().size(), 2u);
    EXPECT_EQ(prompt.calls()[1].kind, PromptCall::Kind::Critical);
    EXPECT_EQ(prompt.calls()[1].title, "Error");
    // Only the fixed start and the path are compared, since the rest of the message may carry
    // system error text that differs between platforms.
    EXPECT_TRUE(prompt.calls()[1].text.startsWith("Failed to create directory: \n")) << prompt.calls()[1].text.toStdString();
    EXPECT_TRUE(prompt.calls()[1].text.contains(q(out) + "/new/deeper")) << prompt.calls()[1].text.toStdString();
    expect_refused(list);

    // Yes: the folder and its missing parents are made, and plotting starts.
    prompt.clear();
    // The blocking file has to go first, or creating the folders would fail again as in the
    // previous step.
    std::filesystem::remove(out);
    prompt.answer_question(true);
    dialog.btn_prepare_pdf->click();
    EXPECT_TRUE(std::filesystem::is_directory(out + "/new/deeper"));
    ASSERT_NE(dialog.progress_dialog(), nullptr);
    EXPECT_EQ(dialog.progress_dialog()->target_dir, out + "/new/deeper");
    // Waiting here keeps the fixture from deleting the temporary folder and the dialog while the
    // run is still using them.
    ASSERT_TRUE(wait_until([&] { return !dialog.progress_dialog()->is_running(); }));
}

TEST_F(SelectFilesDialogTest, AsksBeforeOverwritingAndListsEveryExistingPdf)
{
    const std::string out = tmp.mkdir("out");
    tmp.write("out/a.pdf", "old");
    tmp.write("out/b.pdf", "old");
    // Folder c has no matching PDF in the output folder, so it must not show up in the question,
    // while a and b must.
    const QStringList list{q(tmp.mkdir("a")), q(tmp.mkdir("b")), q(tmp.mkdir("c"))};
    // A relative output text with a trailing separator is made absolute.
    QDir::setCurrent(q(tmp.path()));
    fill(list, "out/");

    prompt.answer_question(false);
    dialog.btn_prepare_pdf->click();
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].title, "Overwrite confirmation");
    // The message shows the folder as 'out', with neither the trailing slash nor the absolute
    // path.
    EXPECT_EQ(prompt.calls()[0].text,
              "The following files exist in 'out' and will be overridden: \na.pdf, b.pdf\nAre you sure?");
    // "No" is the preselected answer, so confirming the box without reading it does not overwrite
    // files.
    EXPECT_EQ(prompt.calls()[0].initial, "No");
    expect_refused(list);

    prompt.answer_question(true);
    dialog.btn_prepare_pdf->click();
    // The current directory belongs to the whole process. Leaving the temporary folder avoids
    // stranding later tests in a deleted directory, and some platforms refuse to remove a
    // directory that is still current.
    QDir::setCurrent(QDir::rootPath());
    ASSERT_NE(dialog.progress_dialog(), nullptr);
    EXPECT_EQ(dialog.progress_dialog()->target_dir, out);
    ASSERT_TRUE(wait_until([&] { return !dialog.progress_dialog()->is_running(); }));
}

TEST_F(SelectFilesDialogTest, RefusesUnknownTitleKeywords)
{
    const QStringList list{q(tmp.mkdir("a"))};
    fill(list, tmp.path());
    // The known {trial_id} stands between two unknown keywords. The message must name just the
    // unknown ones, and it gives bar before foo, not in the order they were typed.
    dialog.title_lineedit->setText(QStringLiteral("Trial {foo} {trial_id} {bar}"));
    dialog.btn_prepare_pdf->click();
    ASSERT_EQ(prompt.calls().size(), 1u);
    EXPECT_EQ(prompt.calls()[0].kind, PromptCall::Kind::Critical);
    EXPECT_EQ(prompt.calls()[0].title, "Invalid keyword in trial title");
    EXPECT_EQ(prompt.calls()[0].text,
              "Unknown keyword(s) in \"Trial Title\" definition: bar, foo\n"
              "Allowed keywords are: block, nchars, nstrokes, rc, response, stimulus, target_id, trial_id");
    expect_refused(list);
}

// One row per set of control values and the configuration they must give.
struct ConfigCase {
    const char* name;
    // Runs on a dialog that is already shown, just before the prepare button is clicked, so it
    // goes through the same widget links as a user would.
    std::function<void(SelectFilesDialog&)> set;
    std::function<void(const PdfPlotterConfig&)> check;
};

TEST_F(SelectFilesDialogTest, BuildsTheConfigurationFromTheControls)
{
    const ConfigCase cases[] = {
        {"defaults", [](SelectFilesDialog&) {},
         [](const PdfPlotterConfig& c) {
             EXPECT_TRUE(c.bounding_box());
             EXPECT_TRUE(c.char_order());
             EXPECT_FALSE(c.temporal_gaps());
             EXPECT_FALSE(c.temporal_gaps_ylim());
             EXPECT_EQ(c.fraction_of_x_points(), 1.0);
             EXPECT_EQ(c.fraction_of_y_points(), 1.0);
             EXPECT_EQ(c.cols_per_page(), 2);
             EXPECT_EQ(c.rows_per_page(), 5);
             EXPECT_EQ(c.dot_size(), 2.0);
             EXPECT_FALSE(c.mirror_x());
             EXPECT_FALSE(c.mirror_y());
             // The box for strokes outside characters starts unticked, which selects InChar;
             // ticking it gives All, as the next case shows.
             EXPECT_EQ(c.strokes_to_plot(), StrokesToPlot::InChar);
             EXPECT_TRUE(c.real_proportions());
             EXPECT_EQ(c.n_colors(), 10);
             EXPECT_FALSE(c.description());
             EXPECT_EQ(c.get_trial_title()(title_trial()), "Trial #7");
         }},
        {"everything changed",
         [](SelectFilesDialog& d) {
             // Unticking the box also clears the writing order through the link between them,
             // which is why char_order() is expected false without being set here.
             d.show_bounding_box->setChecked(false);
             d.show_out_of_char_strokes->setChecked(true);
             d.temporal_gaps->setChecked(true);
             d.temporal_gap_max_y->setText("1500");
             d.mirror_x->setChecked(true);
             d.mirror_y->setChecked(true);
             d.real_xy_proportions->setChecked(false);
             d.spin_dot_size->setValue(3.5);
             d.spin_cols->setValue(3);
             d.spin_rows->setValue(10);
             // Outer spaces are trimmed, while the space and brackets inside the response braces
             // are kept. For the sample trial this gives "7", ":", " (=)", a space and "OK", so
             // "7: (=) OK".
             d.title_lineedit->setText("  {trial_id}:{ (response)} {rc}  ");
         },
         [](const PdfPlotterConfig& c) {
             EXPECT_FALSE(c.bounding_box());
             EXPECT_FALSE(c.char_order());
             // This checks that no fraction is present at all. It differs from a fraction of 0.0,
             // which the last case expects when the box is on and the percentage is 0.
             EXPECT_FALSE(c.fraction_of_x_points());
             EXPECT_FALSE(c.fraction_of_y_points());
             EXPECT_TRUE(c.temporal_gaps());
             // An ASSERT inside a lambda leaves only the lambda. That is enough to protect the
             // dereference below, but the surrounding loop carries on.
             ASSERT_TRUE(c.temporal_gaps_ylim());
             // The typed 1500 is divided by 1000, and the range starts at 0, giving the pair (0,
             // 1.5).
             EXPECT_EQ(*c.temporal_gaps_ylim(), (std::pair<double, double>(0, 1.5)));
             EXPECT_TRUE(c.mirror_x());
             EXPECT_TRUE(c.mirror_y());
             EXPECT_FALSE(c.real_proportions());
             EXPECT_EQ(c.dot_size(), 3.5);
             EXPECT_EQ(c.cols_per_page(), 3);
             EXPECT_EQ(c.rows_per_page(), 10);
             EXPECT_EQ(c.strokes_to_plot(), StrokesToPlot::All);
             EXPECT_EQ(c.get_trial_title()(title_trial()), "7: (=) OK");
         }},
        {"gaps without a scale, partial boxes, no title",
         [](SelectFilesDialog& d) {
             d.temporal_gaps->setChecked(true);
             d.show_char_writing_order->setChecked(false);
             d.spin_frac_x->setValue(0);
             d.spin_frac_y->setValue(50);
             d.title_lineedit->setText("   ");
         },
         [](const PdfPlotterConfig& c) {
             EXPECT_TRUE(c.temporal_gaps());
             EXPECT_FALSE(c.temporal_gaps_ylim()); // each dataset's own scale
             EXPECT_TRUE(c.bounding_box());
             EXPECT_FALSE(c.char_order());
             EXPECT_EQ(c.fraction_of_x_points(), 0.0);
             EXPECT_EQ(c.fraction_of_y_points(), 0.5);
             EXPECT_EQ(c.get_trial_title()(title_trial()), "");
         }},
    };
    for (const ConfigCase& cc : cases) {
        SCOPED_TRACE(cc.name);
        ScriptedPrompt p;
        // Each case needs its own dialog, because a successful click closes it and sets
        // generating, and its own prompt, so that the empty call list concerns this case alone.
        SelectFilesDialog d(p, launcher);
        QSignalSpy d_ended(&d, &SelectFilesDialog::end_application);
        d.add_selected_input_dirs({q(tmp.file("no such dataset"))});
        d.output_lineedit->setText(q(tmp.path()));
        d.show();
        cc.set(d);
        d.btn_prepare_pdf->click();
        // The output folder exists and holds no PDF for this dataset, so neither the creation
        // question nor the overwrite question may appear.
        EXPECT_TRUE(p.calls().empty());
        // Handed over: this dialog closed, the progress dialog shown modally, the application still running.
        EXPECT_TRUE(d.generating);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d_ended.count(), 0);
        PreparePdfProgressDialog* progress = d.progress_dialog();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        EXPECT_TRUE(progress->isModal());
        EXPECT_EQ(progress->input_dirs, std::vector<std::string>{tmp.file("no such dataset")});
        cc.check(progress->config);
        // The reveal button becoming enabled is taken as the end of the run, so the dialog is
        // closed only after that.
        ASSERT_TRUE(wait_until([&] { return progress->btn_reveal->isEnabled(); }));
        // Closing the progress dialog ends the application.
        progress->close();
        // The count was 0 after the hand-over and must now be exactly 1, so the signal comes from
        // closing the progress dialog and is not sent twice.
        EXPECT_EQ(d_ended.count(), 1);
    }
}

TEST_F(SelectFilesDialogTest, ClosingBeforePlottingEndsTheApplication)
{
    dialog.show();
    dialog.close();
    EXPECT_EQ(ended.count(), 1);
    // Escape closes it the same way.
    ScriptedPrompt p;
    SelectFilesDialog d(p, launcher);
    QSignalSpy d_ended(&d, &SelectFilesDialog::end_application);
    d.show();
    // QDialog maps the Escape key to reject(), so calling it tests that path without sending key
    // events.
    d.reject();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d_ended.count(), 1);
}
