#pragma once

// The plotter's first dialog: the user collects the coded results folders to
// plot, picks an output folder and sets the plotting options; "Prepare pdf!"
// validates the choices and hands the run over to the progress dialog.

#include "launcher.h"

#include "penvora/prompt.h"
#include "plotter/pdfplotter/config.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace penvora::plotter {

class PreparePdfProgressDialog;

// The help texts of the dialog's "?" marks.
namespace help_text {
extern const QString bounding_box;
extern const QString writing_order;
extern const QString temporal_gaps;
extern const QString real_proportions;
extern const QString dot_size;
extern const QString n_columns;
extern const QString n_rows;
extern const QString trial_title;
} // namespace help_text

class SelectFilesDialog : public QDialog {
    Q_OBJECT
public:
    // `prompt` asks every question and chooser; `launcher` goes on to the
    // progress dialog. Both must outlive the dialog.
    SelectFilesDialog(Prompt& prompt, Launcher& launcher, QWidget* parent = nullptr);
    ~SelectFilesDialog() override;

    // The immediate subfolders of `folder` (folder + platform separator + name,
    // sorted by name), followed, when `recursive`, by what the same search
    // finds below each of them. With `only_relevant`, only subfolders holding
    // a "trials.csv" are kept (the search still goes through the others).
    // Folders that cannot be listed are skipped, and a folder reached twice
    // through links is searched once.
    static QStringList get_descendent_folders(const QString& folder, bool recursive, bool only_relevant);

    // Asks for a folder with `msg` as the prompt; absent when cancelled. On
    // systems other than Windows an information box shows the prompt first.
    std::optional<QString> select_folder(const QString& msg);
    // Merges the folders into the list: no repeats, sorted by character code.
    void add_selected_input_dirs(const QStringList& add_dirs);

    // The progress dialog, once the plotting has been handed over.
    PreparePdfProgressDialog* progress_dialog() const { return progress_dialog_.get(); }

    QListWidget* list_widget;
    QPushButton* btn_add;
    QPushButton* btn_add_subfolders;
    QPushButton* btn_add_recursively;
    QPushButton* btn_remove;
    QLineEdit* output_lineedit;
    QPushButton* btn_output_file;
    QCheckBox* show_out_of_char_strokes;
    QCheckBox* show_bounding_box;
    QLabel* frac_label;
    QDoubleSpinBox* spin_frac_x;
    QDoubleSpinBox* spin_frac_y;
    QCheckBox* show_char_writing_order;
    QCheckBox* temporal_gaps;
    QLineEdit* temporal_gap_max_y;
    QLineEdit* title_lineedit;
    QCheckBox* real_xy_proportions;
    QCheckBox* mirror_x;
    QCheckBox* mirror_y;
    QDoubleSpinBox* spin_dot_size;
    QSpinBox* spin_cols;
    QSpinBox* spin_rows;
    QPushButton* btn_prepare_pdf;

    // True once the plotting has been handed over to the progress dialog.
    bool generating = false;

signals:
    // The application should end: the dialog was closed before plotting, or
    // the progress dialog was closed. run() quits on it.
    void end_application();

public slots:
    void on_show_bounding_box_changed(bool checked);
    void on_show_char_writing_order_changed(bool checked);
    void on_temporal_gaps_changed(bool checked);
    void on_clicked_remove_selected();
    void on_clicked_add_one_input_dir();
    void on_clicked_add_input_subfolders();
    void on_clicked_add_recursively();
    void on_clicked_select_output_directory();
    void update_prepare_button();
    void on_clicked_prepare_pdf();
    // Escape closes the dialog like its title bar's close button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_button_operations();
    // A "?" label whose tooltip is `text` and whose link shows it in a "Help" box.
    QLabel* make_help_mark(const QString& name, const QString& text);
    // The options of the controls as a configuration; absent (after telling
    // the user why) when they are refused.
    std::optional<PdfPlotterConfig> build_config();

    Prompt& prompt_;
    Launcher& launcher_;
    std::unique_ptr<PreparePdfProgressDialog> progress_dialog_;
};

} // namespace penvora::plotter
