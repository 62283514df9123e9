/*
 * Builds the recorder's window on top of an open tablet context and keeps its drawing view and
 * statistics labels in step with the window's state. Construction opens the context, loads the
 * form onto the window, resolves its widgets by name, creates the scene and only then connects
 * signals and shows the window, each step relying on the ones before. After that, Qt events drive
 * the code: timer ticks and button clicks run through guarded, paint events copy path into the
 * scene, and resizes refit the view. The context handle lives in the shared tablet service, where
 * null means closed.
 */
#include "mainwindow.h"

#include "recorder/window/qttabletlayer.h"

#include "penvora/errors.h"
#include "penvora/utils.h"

#include <QAction>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>
#include <QUiLoader>

#include <algorithm>
#include <exception>
#include <iostream>
#include <ostream>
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

    // QUiLoader calls this for each widget of the form, the top level first and without a parent.
    // Handing back the existing window there makes the loader attach the children that follow to
    // it. used_ limits the substitution to one request, and used() later tells load_form whether
    // it happened.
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

// The product is widened to 64 bits because a raw value times 100 can exceed 32 bits. Division
// truncates: 327 gives 32700 / 32767 = 0, 328 gives 32800 / 32767 = 1, and 32767 gives 100.
// Nothing caps the result, so 65535 gives 200.
int pressure_level(std::uint32_t raw_pressure)
{
    // raw / 327.67 in whole numbers: 327.67 has no exact binary form.
    return static_cast<int>(static_cast<std::uint64_t>(raw_pressure) * 100 / 32767);
}

MainWindow::MainWindow(RecorderServices services, RecorderFiles files_, QWidget* parent)
    : QMainWindow(parent),
      tablet(services.tablet),
      prompt(services.prompt),
      clock(services.clock),
      audio(services.audio),
      console(services.console),
      files(std::move(files_)),
      run_dialog([](QDialog& dialog) { dialog.exec(); })
{
    // winId() makes Qt create the native window now, before it is shown, because the context needs
    // a real handle to belong to.
    tablet.hctx = tablet.OpenTabletContexts(reinterpret_cast<wintab::HWND>(winId()));
    // A constructor that throws never reaches its own class's destructor, so from here on the open
    // context must be closed by the catch block below.
    try {
        poll_timer = new QTimer(this);
        connect(poll_timer, &QTimer::timeout, this, [this] { guarded([this] { tabletPoll(); }); });
        poll_timer->start(TABLET_POLL_TIME);

        // Reads the member, not the parameter files_, which the initialiser list has already moved
        // from.
        load_form(files.form);
        cfg_window = new QDialog(this);
        find_form_widgets(files.form);
        scene = new QGraphicsScene(this);
        // The whole output range of the context, so the view stays put while the
        // path grows.
        wintab::AXIS axis_x{};
        // Both records start zeroed, so the extent is worked out from defined values even for an
        // axis that is left unfilled.
        wintab::AXIS axis_y{};
        tablet.getTabletAxisInfo(axis_x, axis_y);
        const auto height = wintab::output_extent_y(axis_x.axMax, axis_y.axMax).value_or(wintab::X_AXIS_OUTPUT_RANGE_MAX);
        // The height is kept at 1 or more because fit_view divides by it.
        scene->setSceneRect(0, 0, wintab::X_AXIS_OUTPUT_RANGE_MAX, std::max(height, 1));
        tablet_paint_graphicsview->setScene(scene);
        // With the mouse standing in for the pen, a click on a button must not
        // be a pen sample: only the drawing area is the tablet.
        if (auto* layer = dynamic_cast<wintab::QtTabletLayer*>(&tablet.library))
            layer->set_mouse_area(tablet.hctx, tablet_paint_graphicsview->viewport());
        // Comes last: it connects the widgets found above and fits the view to the scene.
        init_ui();
    } catch (...) {
        tablet.CloseTabletContext(tablet.hctx);
        // The tablet service outlives this window, so it must not keep a handle that is already
        // closed.
        tablet.hctx = nullptr;
        throw;
    }
}

// Runs before the QWidget base destroys the native window, so the context is closed while its
// window still exists. A null handle means it was closed earlier, and the check prevents a second
// close.
MainWindow::~MainWindow()
{
    if (tablet.hctx) {
        tablet.CloseTabletContext(tablet.hctx);
        tablet.hctx = nullptr;
    }
}

void MainWindow::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // Nothing may escape into Qt's event loop; the session goes on.
        print_error(e);
        prompt.critical(this, title, QString::fromStdString(e.what()));
    }
}

void MainWindow::print_error(const std::exception& e) const
{
    std::cerr << "Recorder: " << e.what() << std::endl;
}

void MainWindow::init_ui()
{
    setWindowTitle(title);
    // primaryScreen() is null when no screen is present, and the size is then left alone. The
    // virtual geometry spans the whole virtual desktop, so with several monitors the window covers
    // them together.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->virtualGeometry().size());
    move(0, 0);

    // The connected lambda takes no arguments, which drops the checked flag that clicked and
    // triggered carry. It captures handler by value because this helper's parameters are gone by
    // the time a signal arrives.
    auto on = [this](auto* sender, auto signal, void (MainWindow::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(start_ssn_btn, &QPushButton::clicked, &MainWindow::f_btn_start_ssn);
    // Connected by hand because this handler returns bool and so does not match the void member
    // pointer that the helper takes.
    connect(continue_ssn_btn, &QPushButton::clicked, this, [this] { guarded([this] { f_btn_continue_ssn(); }); });
    on(end_ssn_btn, &QPushButton::clicked, &MainWindow::f_btn_end_ssn);
    on(quit_btn, &QPushButton::clicked, &MainWindow::f_btn_quit);
    on(next_btn, &QPushButton::clicked, &MainWindow::f_btn_next);
    on(prv_btn, &QPushButton::clicked, &MainWindow::f_btn_prv);
    on(goto_btn, &QPushButton::clicked, &MainWindow::f_btn_goto);
    on(play_btn, &QPushButton::clicked, &MainWindow::f_btn_play);
    on(reset_btn, &QPushButton::clicked, &MainWindow::f_btn_reset);
    // clicked reports the user's action only; setting a radio button from code does not emit it,
    // so such changes do not run the handler.
    on(radiobtn_ok, &QRadioButton::clicked, &MainWindow::f_btn_rb);
    on(radiobtn_err, &QRadioButton::clicked, &MainWindow::f_btn_rb);
    on(rotate_btn, &QPushButton::clicked, &MainWindow::f_btn_rotate);
    on(mirror_btn, &QPushButton::clicked, &MainWindow::f_btn_mirror);
    on(plus_btn, &QPushButton::clicked, &MainWindow::f_btn_plus);
    on(minus_btn, &QPushButton::clicked, &MainWindow::f_btn_minus);
    on(actionAddError, &QAction::triggered, &MainWindow::f_menu_add_error);
    on(sounds_settings, &QAction::triggered, &MainWindow::pop_config_menu);
    on(actionOnline_help, &QAction::triggered, &MainWindow::f_menu_online_help);

    target_textedit->setStyleSheet(QStringLiteral("QTextEdit {color:red}"));
    targetnum_textedit_value->setStyleSheet(QStringLiteral("QTextEdit {color:black}"));
    show();
    fit_view();
}

void MainWindow::fit_view()
{
    // A resize can arrive while the window is still under construction, before the view or the
    // scene exists.
    if (!tablet_paint_graphicsview || !scene)
        return;
    QWidget* viewport = tablet_paint_graphicsview->viewport();
    // A viewport without a real size would give a zero or useless scale.
    if (viewport->width() < 2 || viewport->height() < 2)
        return;
    QRectF range = scene->sceneRect();
    // At 90 or 270 degrees the range's width and height trade places on screen. For a 1000 x 500
    // range in a 500 x 800 viewport, the smaller ratio is 0.5 upright but 0.8 when turned, giving
    // scales of 0.475 and 0.76.
    if (rotation_angle % 180 != 0)
        range = range.transposed();
    const double scale =
        0.95 * std::min(viewport->width() / range.width(), viewport->height() / range.height());
    // setTransform replaces the old transform, so repeated calls do not build up scale. The fit is
    // recomputed each time while view_controls_ keeps the user's turns, flips and zooms across
    // resizes.
    tablet_paint_graphicsview->setTransform(view_controls_ * QTransform::fromScale(scale, scale));
    // centerOn takes scene coordinates, so it needs the untransposed rectangle.
    tablet_paint_graphicsview->centerOn(scene->sceneRect().center());
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fit_view();
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    sync_path_item();
}

// One item is created on first use and then updated, so repaints do not pile up items. The scene
// owns it: whoever removes it from the scene must also reset path_item_.
void MainWindow::sync_path_item()
{
    if (!path_item_)
        path_item_ = scene->addPath(path);
    else
        path_item_->setPath(path);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The quit has already been settled, so the close goes through without asking again.
    if (quitting_) {
        event->accept();
        return;
    }
    // Stays false if ask_quit throws, so an error there keeps the window open. Once the user has
    // confirmed, the close is accepted even if quit_confirmed fails.
    bool confirmed = false;
    guarded([&] {
        confirmed = ask_quit();
        if (confirmed)
            quit_confirmed();
    });
    if (confirmed)
        event->accept();
    else
        event->ignore();
}

void MainWindow::load_form(const QString& form_path)
{
    QFile file(form_path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("Cannot open the recorder's form " + form_path.toStdString() + ": " +
                      file.errorString().toStdString());
    OntoWindowLoader loader(*this);
    // The null parent is what lets the loader recognise the top-level widget and substitute this
    // window.
    QWidget* form = loader.load(&file, nullptr);
    if (!form)
        throw IoError("Cannot read the recorder's form " + form_path.toStdString() + ": " +
                      loader.errorString().toStdString());
    // A form whose top level is a plain widget becomes the central widget.
    if (!loader.used())
        setCentralWidget(form);
}

void MainWindow::find_form_widgets(const QString& form_path)
{
    QStringList missing;
    // The widget class comes from the field's own type, so an object with the right name but the
    // wrong class counts as missing. The type string serves only the message, as in "quit_btn
    // (QPushButton)", and must be kept in step by hand.
    auto find = [&](auto*& field, const char* name, const char* type) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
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
    find(actionAddError, "actionAddError", "QAction");
    find(sounds_settings, "sounds_settings", "QAction");
    find(actionOnline_help, "actionOnline_help", "QAction");
    // Thrown after all lookups so that one message lists every gap. Past this point the widget
    // pointers looked up above are non-null and are used unchecked.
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
    // The loop below increments the counters in place, so they must start from zero on each call.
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
    // Errors are then counted twice on purpose, as completed and as still to do. With 10 targets,
    // 4 OK, 3 errors and 3 without a code, remaining becomes 6, or stays 3 when the flag is off,
    // so the counters need not add up to the total.
    if (cyclic_remaining_targets)
        stats["remaining"] += stats["completed_error"];

    stats_total_label->setText(QStringLiteral("Total targets: %1").arg(stats["total_targets"]));
    stats_complete_label->setText(QStringLiteral("Completed targets: %1 OK, %2 Error")
                                      .arg(stats["completed_ok"])
                                      .arg(stats["completed_error"]));
    stats_remaining_label->setText(QStringLiteral("Remaining targets: %1").arg(stats["remaining"]));
}

} // namespace penvora::recorder
