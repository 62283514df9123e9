/*
 * Builds the recorder's window from a Qt Designer form read at run time and keeps its target
 * statistics. The constructor opens the tablet context, loads the form onto the window itself,
 * then resolves the form's widgets by object name into the member pointers. That order matters:
 * the lookup searches the window's children, which exist only after loading, and the scene needs
 * the view that the lookup found. The statistics methods recount `targets` into `stats` and write
 * to labels found the same way.
 */
#include "mainwindow.h"

#include "penvora/errors.h"
#include "penvora/utils.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>
#include <QUiLoader>

#include <type_traits>

namespace penvora::recorder {

namespace {

// Builds a form's top-level main window onto an existing one, so the form's
// widgets, menus and actions become the window's own.
class OntoWindowLoader : public QUiLoader {
public:
    explicit OntoWindowLoader(QMainWindow& target)
        : target_(target)
    {
    }

    // QUiLoader calls this for the widgets it builds. Only the form's top level has no parent, so
    // that one request is answered with the existing window; `used_` keeps it from being handed
    // out twice.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        if (!parent && !used_ && className == QLatin1String("QMainWindow")) {
            used_ = true;
            return &target_;
        }
        return QUiLoader::createWidget(className, parent, name);
    }

    bool used() const { return used_; }

private:
    QMainWindow& target_;
    bool used_ = false;
};

} // namespace

MainWindow::MainWindow(RecorderServices services, const QString& form_path, QWidget* parent)
    : QMainWindow(parent), tablet(services.tablet), prompt(services.prompt), clock(services.clock)
{
    // winId() makes Qt create the native window if there is none yet, since the context needs a
    // real handle.
    tablet.hctx = tablet.OpenTabletContexts(reinterpret_cast<wintab::HWND>(winId()));
    // When a constructor throws, the class's own destructor does not run, so the context opened
    // above has to be closed here before the exception goes on. The timer and other child objects
    // are deleted by the QObject base.
    try {
        poll_timer = new QTimer(this);
        // Timeouts are delivered by the event loop, so none arrives while the constructor is still
        // at work.
        poll_timer->start(TABLET_POLL_TIME);

        load_form(form_path);
        cfg_window = new QDialog(this);
        find_form_widgets(form_path);
        scene = new QGraphicsScene(this);
        tablet_paint_graphicsview->setScene(scene);
    } catch (...) {
        tablet.CloseTabletContext(tablet.hctx);
        tablet.hctx = nullptr;
        throw;
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::load_form(const QString& form_path)
{
    QFile file(form_path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("Cannot open the recorder's form " + form_path.toStdString() + ": " +
                      file.errorString().toStdString());
    OntoWindowLoader loader(*this);
    // The null parent is what lets createWidget recognise the top level. For a QMainWindow form
    // the result is this very window, which must not become its own central widget; hence the
    // used() test below.
    QWidget* form = loader.load(&file, nullptr);
    if (!form)
        throw IoError("Cannot read the recorder's form " + form_path.toStdString() + ": " +
                      loader.errorString().toStdString());
    // A form whose top level is a plain widget becomes the central widget.
    if (!loader.used())
        setCentralWidget(form);
}

// Gathers the names of all widgets not found before throwing, so one message lists everything the
// form lacks.
void MainWindow::find_form_widgets(const QString& form_path)
{
    QStringList missing;
    auto find = [&](auto*& field, const char* name, const char* type) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
        // The wanted class comes from the field's own type, and findChild matches class as well as
        // name: a QLabel named "quit_btn" counts as lacking and is listed as "quit_btn
        // (QPushButton)". The `type` string serves only that message and must be kept in step with
        // the field by hand.
        field = findChild<T*>(QLatin1String(name));
        if (!field)
            missing << QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(type));
    };
    find(start_ssn_btn, "start_ssn_btn", "QPushButton");
    find(continue_ssn_btn, "continue_ssn_btn", "QPushButton");
    find(end_ssn_btn, "end_ssn_btn", "QPushButton");
    find(quit_btn, "quit_btn", "QPushButton");
    find(next_btn, "next_btn", "QPushButton");
    find(prv_btn, "prv_btn", "QPushButton");
    find(goto_btn, "goto_btn", "QPushButton");
    find(combobox_targets, "combobox_targets", "QComboBox");
    find(play_btn, "play_btn", "QPushButton");
    find(reset_btn, "reset_btn", "QPushButton");
    find(radiobtn_ok, "radiobtn_ok", "QRadioButton");
    find(radiobtn_err, "radiobtn_err", "QRadioButton");
    find(combobox_errortype, "combobox_errortype", "QComboBox");
    find(target_textedit, "target_textedit", "QTextEdit");
    find(targetnum_textedit_value, "targetnum_textedit_value", "QTextEdit");
    find(tablet_paint_graphicsview, "tablet_paint_graphicsview", "QGraphicsView");
    find(rotate_btn, "rotate_btn", "QPushButton");
    find(mirror_btn, "mirror_btn", "QPushButton");
    find(plus_btn, "plus_btn", "QPushButton");
    find(minus_btn, "minus_btn", "QPushButton");
    find(stats_targetsname_label, "stats_targetsname_label", "QLabel");
    find(stats_total_label, "stats_total_label", "QLabel");
    find(stats_complete_label, "stats_complete_label", "QLabel");
    find(stats_remaining_label, "stats_remaining_label", "QLabel");
    // Actions are not widgets, but they are QObjects below the window, so the same lookup finds
    // them.
    find(actionAddError, "actionAddError", "QAction");
    find(sounds_settings, "sounds_settings", "QAction");
    find(actionOnline_help, "actionOnline_help", "QAction");
    if (!missing.isEmpty())
        throw ValueError("The recorder's form " + form_path.toStdString() + " lacks " +
                         missing.join(QStringLiteral(", ")).toStdString());
}

void MainWindow::show_info_msg(const QString& title, const QString& msg)
{
    prompt.message(is_windows() ? MessageKind::About : MessageKind::Plain, this, title, msg);
}

void MainWindow::stats_reset()
{
    stats["total_targets"] = 0;
    stats["completed_ok"] = 0;
    stats["completed_error"] = 0;
    stats["remaining"] = 0;
}

void MainWindow::stats_update()
{
    // Counting starts from zero on each call, so repeated calls do not add up.
    stats_reset();
    stats["total_targets"] = static_cast<int>(targets.size());
    for (const dataio::Target& target : targets) {
        if (target.rc_code == "OK")
            ++stats["completed_ok"];
        else if (!target.rc_code.empty())
            ++stats["completed_error"];
        else
            ++stats["remaining"];
    }
    // Must follow the loop, when the error count is final. Errors are then counted twice on
    // purpose: with 10 targets, 6 OK, 1 error and 3 without a code, the labels show 1 error and 4
    // remaining, which together with the 6 exceeds the total.
    if (cyclic_remaining_targets)
        stats["remaining"] += stats["completed_error"];

    stats_total_label->setText(QStringLiteral("Total targets: %1").arg(stats["total_targets"]));
    stats_complete_label->setText(QStringLiteral("Completed targets: %1 OK, %2 Error")
                                      .arg(stats["completed_ok"])
                                      .arg(stats["completed_error"]));
    stats_remaining_label->setText(QStringLiteral("Remaining targets: %1").arg(stats["remaining"]));
}

} // namespace penvora::recorder
