#include "selectfilesdialog.h"

#include "progressdialog.h"

#include "penvora/ui/uiutils.h"
#include "penvora/utils.h"
#include "plotter/pdfplotter/titles.h"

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
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace penvora::plotter {

namespace help_text {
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
const QString n_columns = QString::fromUtf8("Number of columns (pages are laid out as a grid of rows \u00d7 columns).");
const QString n_rows = QString::fromUtf8("Number of rows (pages are laid out as a grid of rows \u00d7 columns).");
const QString trial_title = QStringLiteral(
    "The title to show on each trial (empty = no title). You can use {keyword} with any of these:\n"
    "{trial_id} - The trial number (two attempts = two separate IDs)\n"
    "{block} - Block number in the experiment\n"
    "{stimulus} - The target shown\n"
    "{response} - What the participant wrote, \"=\" for correct\n"
    "{rc} - \"OK\" or the error code\n"
    "{nchars} - Number of response characters\n"
    "{nstrokes} - Number of response strokes");
} // namespace help_text

namespace {

// The absolute, cleaned form of a path, with the platform's separators.
QString absolute_path(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// A folder's last path component after removing trailing separators; the
// whole path for a root.
QString folder_display_name(const QString& path)
{
    QString p = path;
    while (!p.isEmpty() && (p.endsWith(QLatin1Char('/')) || p.endsWith(QDir::separator())))
        p.chop(1);
    const int cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QDir::separator()));
    const QString name = p.mid(cut + 1);
    return name.isEmpty() ? path : name;
}

bool holds_trials_index(const QString& folder)
{
    return QFileInfo(folder + QDir::separator() + QStringLiteral("trials.csv")).isFile();
}

QStringList descendent_folders(const QString& folder, bool recursive, bool only_relevant, QSet<QString>& visited)
{
    const QStringList names =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList subfolders;
    for (const QString& name : names)
        subfolders << folder + QDir::separator() + name;

    QStringList result;
    for (const QString& sub : subfolders)
        if (!only_relevant || holds_trials_index(sub))
            result << sub;
    if (recursive)
        for (const QString& sub : subfolders) {
            // A link back up the tree would otherwise make the search endless.
            const QString canonical = QFileInfo(sub).canonicalFilePath();
            if (canonical.isEmpty() || visited.contains(canonical))
                continue;
            visited.insert(canonical);
            result << descendent_folders(sub, recursive, only_relevant, visited);
        }
    return result;
}

QFrame* separator_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    return line;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A row of widgets standing left-aligned, the rest of the row empty.
QHBoxLayout* left_row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    // Inside a form whose two spacings differ, a row would otherwise get none.
    row->setSpacing(6);
    for (QWidget* w : widgets)
        row->addWidget(w);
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
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Choose PEncoder output directories to plot from"), this));

    // Dataset list and its buttons.
    auto* list_row = new QHBoxLayout;
    list_widget = new QListWidget(this);
    list_widget->setObjectName(QStringLiteral("list_widget"));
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

    show_bounding_box = new QCheckBox(QStringLiteral("Display bounding box for each character"), options);
    show_bounding_box->setObjectName(QStringLiteral("show_bounding_box"));
    show_bounding_box->setChecked(true);
    frac_label = new QLabel(QStringLiteral("% of pixels in the b.box:"), options);
    frac_label->setToolTip(help_text::bounding_box);
    auto make_fraction = [options](const char* name, const QString& suffix) {
        auto* spin = new QDoubleSpinBox(options);
        spin->setObjectName(QLatin1String(name));
        spin->setDecimals(1);
        spin->setRange(0.0, 100.0);
        spin->setSingleStep(1.0);
        spin->setValue(100.0);
        spin->setSuffix(suffix);
        spin->setToolTip(help_text::bounding_box);
        return spin;
    };
    spin_frac_x = make_fraction("spin_frac_x", QStringLiteral("% X"));
    spin_frac_y = make_fraction("spin_frac_y", QStringLiteral("% Y"));

    show_char_writing_order = new QCheckBox(QStringLiteral("Show character writing order"), options);
    show_char_writing_order->setObjectName(QStringLiteral("show_char_writing_order"));
    show_char_writing_order->setChecked(true);

    temporal_gaps = new QCheckBox(QStringLiteral("Show Inter-character temporal gaps up to "), options);
    temporal_gaps->setObjectName(QStringLiteral("temporal_gaps"));
    temporal_gap_max_y = new QLineEdit(options);
    temporal_gap_max_y->setObjectName(QStringLiteral("temporal_gap_max_y"));
    // Whole numbers from 0; nine digits keep the value within an int.
    temporal_gap_max_y->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), temporal_gap_max_y));
    temporal_gap_max_y->setFixedWidth(70);

    title_lineedit = new QLineEdit(QStringLiteral("Trial #{trial_id}"), options);
    title_lineedit->setObjectName(QStringLiteral("title_lineedit"));
    title_lineedit->setMinimumWidth(600);
    set_left_to_right(*title_lineedit);
    title_lineedit->setPlaceholderText(QStringLiteral("Enter title or use {keywords}"));
    title_lineedit->setToolTip(QStringLiteral(
        "The title to show on each trial (empty = no title). You can use {keyword} for trial-specific values"));
    title_lineedit->setAttribute(Qt::WA_InputMethodEnabled, false);

    real_xy_proportions = new QCheckBox(QStringLiteral("Use the real x/y proportions"), options);
    real_xy_proportions->setObjectName(QStringLiteral("real_xy_proportions"));
    real_xy_proportions->setChecked(true);
    mirror_x = new QCheckBox(QStringLiteral("Mirror on X axis"), options);
    mirror_x->setObjectName(QStringLiteral("mirror_x"));
    mirror_y = new QCheckBox(QStringLiteral("Mirror on Y axis"), options);
    mirror_y->setObjectName(QStringLiteral("mirror_y"));

    spin_dot_size = new QDoubleSpinBox(options);
    spin_dot_size->setObjectName(QStringLiteral("spin_dot_size"));
    spin_dot_size->setDecimals(1);
    spin_dot_size->setRange(1.0, 10.0);
    spin_dot_size->setSingleStep(0.5);
    spin_dot_size->setValue(2.0);
    spin_cols = new QSpinBox(options);
    spin_cols->setObjectName(QStringLiteral("spin_cols"));
    spin_cols->setRange(1, 3);
    spin_cols->setValue(2);
    spin_rows = new QSpinBox(options);
    spin_rows->setObjectName(QStringLiteral("spin_rows"));
    spin_rows->setRange(1, 10);
    spin_rows->setValue(5);

    options_layout->addWidget(separator_line(options));
    options_layout->addWidget(heading(QStringLiteral("Information to show"), options));
    auto* info_form = option_form();
    info_form->addRow(left_row({show_out_of_char_strokes}));
    auto* bbox_row = new QHBoxLayout;
    bbox_row->setSpacing(6);
    bbox_row->addWidget(show_bounding_box);
    bbox_row->addSpacing(12);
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
    btn_prepare_pdf->setEnabled(false);
    // Return starts the run rather than opening a folder chooser.
    btn_prepare_pdf->setDefault(true);
    layout->addWidget(btn_prepare_pdf);

    init_button_operations();
    on_temporal_gaps_changed(temporal_gaps->isChecked());
    on_show_bounding_box_changed(show_bounding_box->isChecked());
}

SelectFilesDialog::~SelectFilesDialog() = default;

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
    if (!checked)
        show_char_writing_order->setChecked(false);
    spin_frac_x->setEnabled(checked);
    spin_frac_y->setEnabled(checked);
}

void SelectFilesDialog::on_show_char_writing_order_changed(bool checked)
{
    if (checked)
        show_bounding_box->setChecked(true);
}

void SelectFilesDialog::on_temporal_gaps_changed(bool checked)
{
    temporal_gap_max_y->setEnabled(checked);
}

void SelectFilesDialog::update_prepare_button()
{
    btn_prepare_pdf->setEnabled(list_widget->count() > 0 && !output_lineedit->text().trimmed().isEmpty());
}

// ---------------------------------------------------------------- datasets and output

std::optional<QString> SelectFilesDialog::select_folder(const QString& msg)
{
    // Some systems' choosers do not show their caption.
    if (!is_windows())
        prompt_.information(this, QStringLiteral("Select folder"), msg);
    const QString dir = prompt_.get_existing_directory(this, msg, QString());
    if (dir.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dir);
}

QStringList SelectFilesDialog::get_descendent_folders(const QString& folder, bool recursive, bool only_relevant)
{
    QSet<QString> visited;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        visited.insert(canonical);
    return descendent_folders(folder, recursive, only_relevant, visited);
}

void SelectFilesDialog::add_selected_input_dirs(const QStringList& add_dirs)
{
    // UTF-8 byte order is character-code order.
    std::set<std::string> dirs;
    for (int i = 0; i < list_widget->count(); ++i)
        dirs.insert(list_widget->item(i)->text().toStdString());
    for (const QString& d : add_dirs)
        dirs.insert(d.toStdString());
    list_widget->clear();
    for (const std::string& d : dirs)
        list_widget->addItem(QString::fromStdString(d));
    update_prepare_button();
}

void SelectFilesDialog::on_clicked_add_one_input_dir()
{
    if (const auto dir = select_folder(QStringLiteral("Select a folder with the encoded data")))
        add_selected_input_dirs({*dir});
}

void SelectFilesDialog::on_clicked_add_input_subfolders()
{
    if (const auto dir = select_folder(
            QStringLiteral("Select a folder that contains several encoded datasets (each in a separate subfolder)")))
        add_selected_input_dirs(get_descendent_folders(*dir, false, true));
}

void SelectFilesDialog::on_clicked_add_recursively()
{
    if (const auto dir = select_folder(QStringLiteral("Select a folder. All descendent folders will be added")))
        add_selected_input_dirs(get_descendent_folders(*dir, true, true));
}

void SelectFilesDialog::on_clicked_remove_selected()
{
    qDeleteAll(list_widget->selectedItems());
    update_prepare_button();
}

void SelectFilesDialog::on_clicked_select_output_directory()
{
    const QString dir = prompt_.get_existing_directory(this, QStringLiteral("Select Output Directory"), QString());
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
    const QString target_dir = absolute_path(output_text);

    if (!QFileInfo(target_dir).isDir()) {
        if (!prompt_.question(this, QStringLiteral("Directory does not exist"),
                              QStringLiteral("The directory ") + target_dir +
                                  QStringLiteral(" does not exist.\nDo you want to create it?"),
                              true))
            return;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(target_dir.toStdString()), ec);
        if (!ec && !QFileInfo(target_dir).isDir())
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) {
            prompt_.critical(this, QStringLiteral("Error"),
                             QStringLiteral("Failed to create directory: \n") +
                                 QString::fromStdString(ec.message()) + QStringLiteral(": '") + target_dir +
                                 QStringLiteral("'"));
            return;
        }
    }

    std::vector<std::string> input_dirs;
    for (int i = 0; i < list_widget->count(); ++i)
        input_dirs.push_back(absolute_path(list_widget->item(i)->text()).toStdString());
    // The names the run will write, clashing folder names told apart.
    QStringList existing;
    for (const std::string& name : pdf_file_names(input_dirs)) {
        const QString pdf = QString::fromStdString(name);
        if (QFileInfo::exists(target_dir + QDir::separator() + pdf))
            existing << pdf;
    }
    if (!existing.isEmpty() &&
        !prompt_.question(this, QStringLiteral("Overwrite confirmation"),
                          QStringLiteral("The following files exist in '") + folder_display_name(target_dir) +
                              QStringLiteral("' and will be overridden: \n") + existing.join(QStringLiteral(", ")) +
                              QStringLiteral("\nAre you sure?"),
                          false))
        return;

    std::optional<PdfPlotterConfig> config = build_config();
    if (!config)
        return;

    generating = true;
    close();
    progress_dialog_ = std::make_unique<PreparePdfProgressDialog>(std::move(input_dirs), target_dir.toStdString(),
                                                                  std::move(*config), prompt_, launcher_);
    connect(progress_dialog_.get(), &PreparePdfProgressDialog::end_application, this,
            &SelectFilesDialog::end_application);
    progress_dialog_->setWindowModality(Qt::ApplicationModal);
    progress_dialog_->start_plotting();
    progress_dialog_->show();
}

std::optional<PdfPlotterConfig> SelectFilesDialog::build_config()
{
    PdfPlotterConfig::Args a;
    a.bounding_box = show_bounding_box->isChecked();
    if (a.bounding_box) {
        a.fraction_of_x_points = spin_frac_x->value() / 100;
        a.fraction_of_y_points = spin_frac_y->value() / 100;
    }
    a.cols_per_page = spin_cols->value();
    a.rows_per_page = spin_rows->value();
    a.dot_size = spin_dot_size->value();
    std::optional<std::string> title;
    if (const QString t = title_lineedit->text().trimmed(); !t.isEmpty())
        title = t.toStdString();

    if (title) {
        const TrialTitle probe;
        const std::vector<std::string> invalid = probe.get_formatters(*title, return_invalid_keywords);
        if (!invalid.empty()) {
            std::set<std::string> allowed;
            for (const auto& f : probe.all_title_formatters())
                allowed.insert(f->keyword);
            prompt_.critical(this, QStringLiteral("Invalid keyword in trial title"),
                             QStringLiteral("Unknown keyword(s) in \"Trial Title\" definition: ") +
                                 QString::fromStdString(join(invalid, ", ")) +
                                 QStringLiteral("\nAllowed keywords are: ") +
                                 QString::fromStdString(join(std::vector<std::string>(allowed.begin(), allowed.end()), ", ")));
            return std::nullopt;
        }
    }

    a.temporal_gaps = temporal_gaps->isChecked();
    if (a.temporal_gaps) {
        bool ok = false;
        const int ms = temporal_gap_max_y->text().toInt(&ok);
        if (ok)
            a.temporal_gaps_ylim = std::pair<double, double>(0.0, ms / 1000.0);
    }
    a.char_order = show_char_writing_order->isChecked();
    a.mirror_x = mirror_x->isChecked();
    a.mirror_y = mirror_y->isChecked();
    a.strokes_to_plot = show_out_of_char_strokes->isChecked() ? StrokesToPlot::All : StrokesToPlot::InChar;
    a.real_proportions = real_xy_proportions->isChecked();
    try {
        a.trial_title = TrialTitle(title);
        return PdfPlotterConfig(std::move(a));
    } catch (const std::exception& e) {
        // Not expected once the keywords passed the check above.
        prompt_.critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- closing

void SelectFilesDialog::reject()
{
    close();
}

void SelectFilesDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!generating)
        emit end_application();
}

} // namespace penvora::plotter
