/*
 * Collects dataset folders, an output folder and plot options, and starts a plotting run from
 * them. The widgets themselves hold the state: the list rows and the output field are read back
 * when needed, and update_prepare_button decides from them whether a run can start.
 * on_clicked_prepare_pdf checks the folders, asks before overwriting and calls build_config; only
 * when all of that succeeds does it close this dialog and open the progress dialog, which it owns.
 * Closing either dialog leads to end_application, except that this one stays silent when it closes
 * to make way for a run.
 */
#include "selectfilesdialog.h"

#include "progressdialog.h"

#include "penvora/ui/uiutils.h"
#include "penvora/utils.h"
#include "penvora/errors.h"
#include "plotter/pdfplotter/datasets.h"
#include "plotter/pdfplotter/plotsettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>


namespace penvora::plotter {

namespace help_text {
// The texts in this namespace serve as tooltips and, through make_help_mark, as the messages shown
// when a question mark is clicked, so one edit changes both.
const QString bounding_box = QStringLiteral(
    "You can specify the fraction of pixels that would fit in the bounding box, separately for the x/y axes "
    "(100% = all pixels)");
const QString writing_order =
    QStringLiteral("Overlay an index showing the order in which the participant wrote each character.");
const QString temporal_gaps = QStringLiteral(
    "Display the inter-character temporal gaps on the page as vertical bars. Specify the gap duration reflected by "
    "full-height bar or leave empty to use the largest gap in each session.");
const QString real_proportions = QStringLiteral(
    "By default, the plotted responses reflect the real x/y proportions, as written on the tablet.\n"
    "Uncheck this to use the whole print area for plotting the response, irrespective of its real proportions.\n"
    "Even when the checkbox is checked, it is ignored for trials with extremely disproportionate bounding boxes (an "
    "orange border in the output PDF marks these trials).");
const QString dot_size = QStringLiteral("Size of the plotted points on the page.");
// The multiplication sign is outside ASCII, so the text is decoded as UTF-8.
const QString n_columns = QString::fromUtf8("Number of columns (pages are laid out as a grid of rows \u00d7 columns).");
const QString n_rows = QString::fromUtf8("Number of rows (pages are laid out as a grid of rows \u00d7 columns).");
// The lambda is called on the spot, which lets a constant be built by a loop. Each entry of the
// keyword table adds one line of the form "{keyword} - description".
const QString trial_title = [] {
    QString text = QStringLiteral(
        "The title to show on each trial (empty = no title). You can use {keyword} with any of these:");
    for (const auto& k : kTitleKeywordHelp)
        text += QStringLiteral("\n{%1} - %2").arg(QLatin1String(k.keyword), QString::fromUtf8(k.description));
    return text;
}();
} // namespace help_text

namespace {

// Decodes UTF-8, the encoding QString::fromStdString expects; toStdString is used for the way
// back.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

QFrame* separator_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // The visible line is the widget's own background, one pixel high, so no frame is drawn.
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    return line;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // font() gives read access only, so a copy is changed and set back; the other font properties
    // stay as they were.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A row of widgets standing left-aligned, the rest of the row empty.
QHBoxLayout* left_row(std::initializer_list<QWidget*> widgets)
{
    // The row has no parent yet. It and its widgets get their final parent once the enclosing form
    // is added to a layout that is installed on a widget.
    auto* row = new QHBoxLayout;
    // Inside a form whose two spacings differ, a row would otherwise get none.
    row->setSpacing(6);
    for (QWidget* w : widgets)
        row->addWidget(w);
    // The stretch takes the leftover width, which keeps the widgets together at the left.
    row->addStretch(1);
    return row;
}

QFormLayout* option_form()
{
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

} // namespace

SelectFilesDialog::SelectFilesDialog(Prompt& prompt, Launcher& launcher, QWidget* parent)
    : QDialog(parent), prompt_(prompt), launcher_(launcher)
{
    setWindowTitle(QStringLiteral("Penvora: pdf Plotter"));
    // The initial state of the options comes from a default PlotSettings, the same starting point
    // build_config uses, so the defaults are kept in one place.
    const PlotSettings defaults;
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Choose PEncoder output directories to plot from"), this));

    // Dataset list and its buttons.
    auto* list_row = new QHBoxLayout;
    list_widget = new QListWidget(this);
    list_widget->setObjectName(QStringLiteral("list_widget"));
    // Lets several rows be selected, which on_clicked_remove_selected then deletes together.
    list_widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_row->addWidget(list_widget, 1);
    auto* list_buttons = new QVBoxLayout;
    auto make_button = [this](const char* name, const QString& text, const QString& tooltip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tooltip);
        return b;
    };
    btn_add = make_button("btn_add", QStringLiteral("+"), QStringLiteral("Add a single input folder"));
    btn_add_subfolders = make_button("btn_add_subfolders", QStringLiteral("++"),
                                     QStringLiteral("Add all child folders of the selected folder"));
    btn_add_recursively = make_button("btn_add_recursively", QStringLiteral("+++"),
                                      QStringLiteral("Add any descendent folder that contains a \"trials.csv\" file"));
    btn_remove = make_button("btn_remove", QStringLiteral("-"), QStringLiteral("Remove the selected folders"));
    for (QPushButton* b : {btn_add, btn_add_subfolders, btn_add_recursively, btn_remove})
        list_buttons->addWidget(b);
    list_buttons->addStretch(1);
    list_row->addLayout(list_buttons);
    layout->addLayout(list_row, 1);

    // Output folder.
    auto* output_row = new QHBoxLayout;
    output_row->addWidget(new QLabel(QStringLiteral("Output directory:"), this));
    output_lineedit = new QLineEdit(this);
    output_lineedit->setObjectName(QStringLiteral("output_lineedit"));
    // Read-only for typing; setText still works and emits textChanged, so the folder chooser fills
    // the field and the start button follows.
    output_lineedit->setReadOnly(true);
    set_left_to_right(*output_lineedit);
    output_row->addWidget(output_lineedit, 1);
    btn_output_file = new QPushButton(QStringLiteral("..."), this);
    btn_output_file->setObjectName(QStringLiteral("btn_output_file"));
    btn_output_file->setFixedWidth(40);
    output_row->addWidget(btn_output_file);
    layout->addLayout(output_row);

    // Options.
    auto* options = new QGroupBox(this);
    auto* options_layout = new QVBoxLayout(options);
    options_layout->setSpacing(6);

    show_out_of_char_strokes = new QCheckBox(QStringLiteral("Plot deleted strokes"), options);
    show_out_of_char_strokes->setObjectName(QStringLiteral("show_out_of_char_strokes"));
    // The checkbox stands for a two-way choice: checked means StrokesToPlot::All, unchecked
    // InChar. build_config maps it back the same way.
    show_out_of_char_strokes->setChecked(defaults.strokes_to_plot == StrokesToPlot::All);

    show_bounding_box = new QCheckBox(QStringLiteral("Display bounding box for each character"), options);
    show_bounding_box->setObjectName(QStringLiteral("show_bounding_box"));
    show_bounding_box->setChecked(defaults.bounding_box);
    frac_label = new QLabel(QStringLiteral("% of pixels in the b.box:"), options);
    frac_label->setToolTip(help_text::bounding_box);
    auto make_fraction = [options](const char* name, const QString& suffix) {
        auto* spin = new QDoubleSpinBox(options);
        spin->setObjectName(QLatin1String(name));
        // Decimals and range have to be set before the caller's setValue. A QDoubleSpinBox rounds
        // to its decimals and clamps to its range, whose default upper limit is 99.99, so a value
        // of 100 set too early would be cut.
        spin->setDecimals(kBoxPercentDecimals);
        spin->setRange(0.0, kMaxBoxPercent);
        spin->setSingleStep(1.0);
        spin->setSuffix(suffix);
        spin->setToolTip(help_text::bounding_box);
        return spin;
    };
    spin_frac_x = make_fraction("spin_frac_x", QStringLiteral("% X"));
    spin_frac_x->setValue(defaults.box_percent_x);
    spin_frac_y = make_fraction("spin_frac_y", QStringLiteral("% Y"));
    spin_frac_y->setValue(defaults.box_percent_y);

    show_char_writing_order = new QCheckBox(QStringLiteral("Show character writing order"), options);
    show_char_writing_order->setObjectName(QStringLiteral("show_char_writing_order"));
    show_char_writing_order->setChecked(defaults.char_order);

    temporal_gaps = new QCheckBox(QStringLiteral("Show Inter-character temporal gaps up to "), options);
    temporal_gaps->setObjectName(QStringLiteral("temporal_gaps"));
    temporal_gaps->setChecked(defaults.temporal_gaps);
    // The field may be left empty, since the pattern accepts zero digits; build_config then keeps
    // the default gap setting.
    temporal_gap_max_y = new QLineEdit(options);
    temporal_gap_max_y->setObjectName(QStringLiteral("temporal_gap_max_y"));
    // Whole numbers from 0; nine digits keep the value within an int.
    temporal_gap_max_y->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxGapDigits)), temporal_gap_max_y));
    temporal_gap_max_y->setFixedWidth(70);

    title_lineedit = new QLineEdit(q(defaults.title), options);
    title_lineedit->setObjectName(QStringLiteral("title_lineedit"));
    title_lineedit->setMinimumWidth(600);
    set_left_to_right(*title_lineedit);
    title_lineedit->setPlaceholderText(QStringLiteral("Enter title or use {keywords}"));
    title_lineedit->setToolTip(QStringLiteral(
        "The title to show on each trial (empty = no title). You can use {keyword} for trial-specific values"));
    // Switches off input methods for this field, so text composed through one cannot be entered
    // here.
    title_lineedit->setAttribute(Qt::WA_InputMethodEnabled, false);

    real_xy_proportions = new QCheckBox(QStringLiteral("Use the real x/y proportions"), options);
    real_xy_proportions->setObjectName(QStringLiteral("real_xy_proportions"));
    real_xy_proportions->setChecked(defaults.real_proportions);
    mirror_x = new QCheckBox(QStringLiteral("Mirror on X axis"), options);
    mirror_x->setObjectName(QStringLiteral("mirror_x"));
    mirror_x->setChecked(defaults.mirror_x);
    mirror_y = new QCheckBox(QStringLiteral("Mirror on Y axis"), options);
    mirror_y->setObjectName(QStringLiteral("mirror_y"));
    mirror_y->setChecked(defaults.mirror_y);

    spin_dot_size = new QDoubleSpinBox(options);
    spin_dot_size->setObjectName(QStringLiteral("spin_dot_size"));
    spin_dot_size->setDecimals(kDotSizeDecimals);
    // As with the percentages, the range precedes the value so that the default is not clamped to
    // the spin box's initial limits. The same limits bound what build_config later reads.
    spin_dot_size->setRange(kMinDotSize, kMaxDotSize);
    spin_dot_size->setSingleStep(kDotSizeStep);
    spin_dot_size->setValue(defaults.dot_size);
    spin_cols = new QSpinBox(options);
    spin_cols->setObjectName(QStringLiteral("spin_cols"));
    spin_cols->setRange(kMinColsPerPage, kMaxColsPerPage);
    spin_cols->setValue(defaults.cols_per_page);
    spin_rows = new QSpinBox(options);
    spin_rows->setObjectName(QStringLiteral("spin_rows"));
    spin_rows->setRange(kMinRowsPerPage, kMaxRowsPerPage);
    spin_rows->setValue(defaults.rows_per_page);

    options_layout->addWidget(separator_line(options));
    options_layout->addWidget(heading(QStringLiteral("Information to show"), options));
    auto* info_form = option_form();
    info_form->addRow(left_row({show_out_of_char_strokes}));
    // Assembled by hand instead of with left_row because it needs a wider gap after the checkbox.
    auto* bbox_row = new QHBoxLayout;
    bbox_row->setSpacing(6);
    bbox_row->addWidget(show_bounding_box);
    bbox_row->addSpacing(12);
    // The casts give the braced list a single element type; a range-for cannot deduce one from a
    // mix of QLabel* and QDoubleSpinBox*. left_row needs no casts, as its parameter names the
    // type.
    for (QWidget* w : {static_cast<QWidget*>(frac_label), static_cast<QWidget*>(spin_frac_x),
                       static_cast<QWidget*>(spin_frac_y),
                       static_cast<QWidget*>(make_help_mark(QStringLiteral("help_bounding_box"), help_text::bounding_box))})
        bbox_row->addWidget(w);
    bbox_row->addStretch(1);
    info_form->addRow(bbox_row);
    info_form->addRow(left_row(
        {show_char_writing_order, make_help_mark(QStringLiteral("help_writing_order"), help_text::writing_order)}));
    info_form->addRow(left_row({temporal_gaps, temporal_gap_max_y, new QLabel(QStringLiteral("ms"), options),
                                make_help_mark(QStringLiteral("help_temporal_gaps"), help_text::temporal_gaps)}));
    info_form->addRow(QStringLiteral("Trial title"),
                      left_row({title_lineedit, make_help_mark(QStringLiteral("help_trial_title"), help_text::trial_title)}));
    // Adding the form to the group's layout also moves the help marks, created as children of the
    // dialog, under the group box.
    options_layout->addLayout(info_form);

    options_layout->addWidget(separator_line(options));
    options_layout->addWidget(heading(QStringLiteral("Page looks"), options));
    auto* looks_form = option_form();
    looks_form->addRow(left_row(
        {real_xy_proportions, make_help_mark(QStringLiteral("help_real_proportions"), help_text::real_proportions)}));
    looks_form->addRow(left_row({mirror_x}));
    looks_form->addRow(left_row({mirror_y}));
    looks_form->addRow(QStringLiteral("Dot size"),
                       left_row({spin_dot_size, make_help_mark(QStringLiteral("help_dot_size"), help_text::dot_size)}));
    looks_form->addRow(QStringLiteral("Number of columns"),
                       left_row({spin_cols, make_help_mark(QStringLiteral("help_n_columns"), help_text::n_columns)}));
    looks_form->addRow(QStringLiteral("Number of rows"),
                       left_row({spin_rows, make_help_mark(QStringLiteral("help_n_rows"), help_text::n_rows)}));
    options_layout->addLayout(looks_form);
    layout->addWidget(options);

    btn_prepare_pdf = new QPushButton(QStringLiteral("Prepare pdf!"), this);
    btn_prepare_pdf->setObjectName(QStringLiteral("btn_prepare_pdf"));
    // The list and the output field are both empty at this point; update_prepare_button enables
    // the button later.
    btn_prepare_pdf->setEnabled(false);
    // Return starts the run rather than opening a folder chooser.
    btn_prepare_pdf->setDefault(true);
    layout->addWidget(btn_prepare_pdf);

    // Connected only after the initial values are set, so those setChecked calls trigger no slots.
    // The two direct calls that follow bring the dependent fields into line with the checkboxes,
    // which no signal has done yet.
    init_button_operations();
    on_temporal_gaps_changed(temporal_gaps->isChecked());
    on_show_bounding_box_changed(show_bounding_box->isChecked());
}

// Destroying progress_dialog_ needs the complete dialog type, which is available here through
// progressdialog.h.
SelectFilesDialog::~SelectFilesDialog() = default;

// The mark is a link, so it can be reached with the keyboard as well as the mouse. Activating it
// opens no page: the label only emits linkActivated, and the handler shows the text through the
// prompt. The lambda keeps its own copy of the text, so the caller's string need not live on.
QLabel* SelectFilesDialog::make_help_mark(const QString& name, const QString& text)
{
    auto* mark = new QLabel(QStringLiteral("<a href=\"help\">?</a>"), this);
    mark->setObjectName(name);
    mark->setFixedWidth(16);
    mark->setAlignment(Qt::AlignCenter);
    mark->setTextFormat(Qt::RichText);
    mark->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    mark->setToolTip(text);
    connect(mark, &QLabel::linkActivated, this, [this, text] { prompt_.information(this, QStringLiteral("Help"), text); });
    return mark;
}

void SelectFilesDialog::init_button_operations()
{
    // The first two connections tie the checkboxes to each other in both directions. This does not
    // loop, because toggled is emitted only when the state really changes.
    connect(show_bounding_box, &QCheckBox::toggled, this, &SelectFilesDialog::on_show_bounding_box_changed);
    connect(show_char_writing_order, &QCheckBox::toggled, this, &SelectFilesDialog::on_show_char_writing_order_changed);
    connect(temporal_gaps, &QCheckBox::toggled, this, &SelectFilesDialog::on_temporal_gaps_changed);
    connect(btn_add, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_add_one_input_dir);
    connect(btn_add_subfolders, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_add_input_subfolders);
    connect(btn_add_recursively, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_add_recursively);
    connect(btn_remove, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_remove_selected);
    connect(btn_output_file, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_select_output_directory);
    connect(btn_prepare_pdf, &QPushButton::clicked, this, &SelectFilesDialog::on_clicked_prepare_pdf);
    connect(list_widget, &QListWidget::itemSelectionChanged, this, &SelectFilesDialog::update_prepare_button);
    connect(output_lineedit, &QLineEdit::textChanged, this, &SelectFilesDialog::update_prepare_button);
}

// ---------------------------------------------------------------- linked options

void SelectFilesDialog::on_show_bounding_box_changed(bool checked)
{
    // Keeps the rule that the writing order is shown only together with the bounding box: clearing
    // the box clears the order too. The reverse direction is in
    // on_show_char_writing_order_changed.
    if (!checked)
        show_char_writing_order->setChecked(false);
    // Disabling keeps the numbers, so they reappear unchanged when the box is ticked again, and
    // build_config reads them either way.
    spin_frac_x->setEnabled(checked);
    spin_frac_y->setEnabled(checked);
}

void SelectFilesDialog::on_show_char_writing_order_changed(bool checked)
{
    // Ticking the box emits its own toggled signal, which also enables the two percentage fields.
    // Unticking the order leaves the box as it is.
    if (checked)
        show_bounding_box->setChecked(true);
}

void SelectFilesDialog::on_temporal_gaps_changed(bool checked)
{
    temporal_gap_max_y->setEnabled(checked);
}

void SelectFilesDialog::update_prepare_button()
{
    // Trims the text just as on_clicked_prepare_pdf does, so an output field holding only spaces
    // counts as empty in both places. The selection plays no part; only the number of rows
    // matters.
    btn_prepare_pdf->setEnabled(list_widget->count() > 0 && !output_lineedit->text().trimmed().isEmpty());
}

// ---------------------------------------------------------------- datasets and output

std::optional<QString> SelectFilesDialog::select_folder(const QString& msg)
{
    // Some systems' choosers do not show their caption.
    if (!is_windows())
        prompt_.information(this, QStringLiteral("Select folder"), msg);
    const QString dir = prompt_.get_existing_directory(this, msg, QString());
    // An empty result means that nothing was chosen; the callers then leave the list untouched.
    if (dir.isEmpty())
        return std::nullopt;
    // The list shows paths in the system's own style: on Windows "C:/data/s1" becomes
    // "C:\data\s1".
    return QDir::toNativeSeparators(dir);
}

QStringList SelectFilesDialog::get_descendent_folders(const QString& folder, bool recursive, bool only_relevant)
{
    QStringList result;
    // The search is done by descendent_folders; this only converts the strings. Both callers ask
    // for relevant folders only and differ in whether they descend below the first level.
    for (const std::string& dir : descendent_folders(folder.toStdString(), recursive, only_relevant))
        result << q(dir);
    return result;
}

void SelectFilesDialog::add_selected_input_dirs(const QStringList& add_dirs)
{
    // The rows are the only record of the chosen datasets, so their texts have to be copied out
    // before clear() deletes the items. The list is then refilled from the merged result, whose
    // order is therefore up to merge_dataset_dirs; any selection is lost.
    std::vector<std::string> dirs, add;
    for (int i = 0; i < list_widget->count(); ++i)
        dirs.push_back(list_widget->item(i)->text().toStdString());
    for (const QString& d : add_dirs)
        add.push_back(d.toStdString());
    list_widget->clear();
    for (const std::string& d : merge_dataset_dirs(dirs, add))
        list_widget->addItem(q(d));
    // Adding rows need not change the selection, so the button is refreshed explicitly.
    update_prepare_button();
}

void SelectFilesDialog::on_clicked_add_one_input_dir()
{
    // The chosen folder is passed on as it is, without the relevance filter the other two add
    // buttons apply.
    if (const auto dir = select_folder(QStringLiteral("Select a folder with the encoded data")))
        add_selected_input_dirs({*dir});
}

void SelectFilesDialog::on_clicked_add_input_subfolders()
{
    // Looks at direct children only: recursive is false, only_relevant is true.
    if (const auto dir = select_folder(
            QStringLiteral("Select a folder that contains several encoded datasets (each in a separate subfolder)")))
        add_selected_input_dirs(get_descendent_folders(*dir, false, true));
}

void SelectFilesDialog::on_clicked_add_recursively()
{
    // The same as the previous slot, but with recursive set to true, so deeper levels are searched
    // as well.
    if (const auto dir = select_folder(QStringLiteral("Select a folder. All descendent folders will be added")))
        add_selected_input_dirs(get_descendent_folders(*dir, true, true));
}

void SelectFilesDialog::on_clicked_remove_selected()
{
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a separate
    // list of pointers, so the loop is not disturbed by the rows disappearing.
    qDeleteAll(list_widget->selectedItems());
    update_prepare_button();
}

void SelectFilesDialog::on_clicked_select_output_directory()
{
    const QString dir = prompt_.get_existing_directory(this, QStringLiteral("Select Output Directory"), QString());
    // Cancelling the chooser keeps the previous folder. Setting the text emits textChanged, which
    // updates the start button.
    if (!dir.isEmpty())
        output_lineedit->setText(QDir::toNativeSeparators(dir));
}

// ---------------------------------------------------------------- preparing

void SelectFilesDialog::on_clicked_prepare_pdf()
{
    const QString output_text = output_lineedit->text().trimmed();
    if (output_text.isEmpty()) {
        prompt_.critical(this, QStringLiteral("Error"), QStringLiteral("Output directory cannot be empty."));
        return;
    }
    // The progress dialog requires absolute paths, so the output folder is converted here and each
    // dataset folder further down.
    const std::string target_dir = absolute_dir_path(output_text.toStdString());

    if (!QFileInfo(q(target_dir)).isDir()) {
        if (!prompt_.question(this, QStringLiteral("Directory does not exist"),
                              QStringLiteral("The directory ") + q(target_dir) +
                                  QStringLiteral(" does not exist.\nDo you want to create it?"),
                              true))
            return;
        // A failed creation arrives as an Error; its message is shown and the dialog stays open,
        // so another folder can be chosen.
        try {
            create_output_dir(target_dir);
        } catch (const Error& e) {
            prompt_.critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
            return;
        }
    }

    std::vector<std::string> input_dirs;
    for (int i = 0; i < list_widget->count(); ++i)
        input_dirs.push_back(absolute_dir_path(list_widget->item(i)->text().toStdString()));
    // The names the run will write, clashing folder names told apart.
    QStringList existing;
    for (const std::string& name : existing_pdf_names(target_dir, input_dirs))
        existing << q(name);
    // One question covers all the files that would be replaced. It comes before anything is
    // started, so declining leaves those files untouched.
    if (!existing.isEmpty() &&
        !prompt_.question(this, QStringLiteral("Overwrite confirmation"),
                          QStringLiteral("The following files exist in '") + q(folder_display_name(target_dir)) +
                              QStringLiteral("' and will be overridden: \n") + existing.join(QStringLiteral(", ")) +
                              QStringLiteral("\nAre you sure?"),
                          false))
        return;

    // build_config has already told the user what is wrong when it returns nothing, so no second
    // message is needed. This is the last step that can still turn back.
    std::optional<PdfPlotterConfig> config = build_config();
    if (!config)
        return;

    // Has to be set before close(), which runs closeEvent before it returns; with the flag still
    // false, that handler would emit end_application and the program would quit instead of
    // plotting.
    generating = true;
    close();
    // Created without a parent widget and owned through progress_dialog_, so it lives as long as
    // this hidden dialog does. The prompt and launcher are passed on by reference; in run() they
    // are declared before this dialog and so outlive both.
    progress_dialog_ = std::make_unique<PreparePdfProgressDialog>(std::move(input_dirs), target_dir,
                                                                  std::move(*config), prompt_, launcher_);
    // Signal connected to signal: closing the progress dialog is passed on as this dialog's own
    // end_application, the one run() listens to.
    connect(progress_dialog_.get(), &PreparePdfProgressDialog::end_application, this,
            &SelectFilesDialog::end_application);
    // Modality has to be set before show(), because changing it on a visible window has no effect
    // until the window is shown again.
    progress_dialog_->setWindowModality(Qt::ApplicationModal);
    progress_dialog_->start_plotting();
    progress_dialog_->show();
}

std::optional<PdfPlotterConfig> SelectFilesDialog::build_config()
{
    // Starts from the defaults and overwrites them from the widgets, so a setting without valid
    // input keeps its default.
    PlotSettings settings;
    settings.strokes_to_plot = show_out_of_char_strokes->isChecked() ? StrokesToPlot::All : StrokesToPlot::InChar;
    settings.bounding_box = show_bounding_box->isChecked();
    settings.box_percent_x = spin_frac_x->value();
    settings.box_percent_y = spin_frac_y->value();
    settings.char_order = show_char_writing_order->isChecked();
    settings.temporal_gaps = temporal_gaps->isChecked();
    bool ok = false;
    // Empty text fails to convert and leaves gap_ms alone, while "0" converts and is stored as 0,
    // so the two cases stay distinct. "250" is stored as 250. The value is read even when the gaps
    // checkbox is off.
    const int ms = temporal_gap_max_y->text().toInt(&ok);
    if (ok)
        settings.gap_ms = ms;
    settings.title = title_lineedit->text().toStdString();
    settings.real_proportions = real_xy_proportions->isChecked();
    settings.mirror_x = mirror_x->isChecked();
    settings.mirror_y = mirror_y->isChecked();
    settings.dot_size = spin_dot_size->value();
    settings.cols_per_page = spin_cols->value();
    settings.rows_per_page = spin_rows->value();

    // A returned message means the title was rejected. The dialog stays open with all entries
    // intact, so the title can be corrected.
    if (const auto message = invalid_title_message(settings.title)) {
        prompt_.critical(this, q(kInvalidTitleCaption), q(*message));
        return std::nullopt;
    }
    try {
        return settings.to_config();
    } catch (const std::exception& e) {
        // Not expected once the keywords passed the check above.
        prompt_.critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- closing

void SelectFilesDialog::reject()
{
    // Sends Escape through closeEvent, so it ends the application in the same way as the window's
    // close button.
    close();
}

void SelectFilesDialog::closeEvent(QCloseEvent* event)
{
    // The base handler is deliberately not called: QDialog's version calls reject(), which here
    // would call close() again.
    event->accept();
    // When a run is starting, ending the application is left to the progress dialog. Otherwise the
    // signal is needed, since run() has turned off quitting on the last closed window.
    if (!generating)
        emit end_application();
}

} // namespace penvora::plotter
