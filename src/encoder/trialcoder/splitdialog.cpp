/*
 * Shows one stroke scaled to the room available and returns the point picked on it. run() works
 * out the scale, sizes the view and the window, plots the dots and then blocks in the runner or
 * exec(); meanwhile clicks set the selection and keys end the dialog. The selection is a pointer
 * into dots, so that vector must stay unchanged while a point is selected.
 */
#include "splitdialog.h"

#include "penvora/ui/uiutils.h"

#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace penvora::encoder::trialcoder {

SplitStrokeDialog::SplitStrokeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Split a stroke into two strokes"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    instruction_label =
        new QLabel(QStringLiteral("Choose a dot on which the stroke will be split. ENTER=confirm, ESC=abort"), this);
    instruction_label->setObjectName(QStringLiteral("instruction_label"));
    instruction_label->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(instruction_label);

    graphics_view = new GraphicsView(this);
    graphics_view->setObjectName(QStringLiteral("graphics_view"));
    connect(graphics_view, &GraphicsView::clicked, this, &SplitStrokeDialog::on_graph_clicked);
    layout->addWidget(graphics_view, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    btn_confirm = new QPushButton(QStringLiteral("Confirm"), this);
    btn_confirm->setObjectName(QStringLiteral("btn_confirm"));
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    // Return is ours (keyPressEvent): no button is pressed by it.
    btn_confirm->setAutoDefault(false);
    btn_cancel->setAutoDefault(false);
    connect(btn_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btn_confirm);
    buttons->addWidget(btn_cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// Measures the dialog with the view shrunk to nothing, then gives the view its size back. The
// measured height already includes the vertical margins; for the width just the side margins and
// the frame allowance come off, because the view has a row to itself.
std::pair<int, int> SplitStrokeDialog::drawing_room(const QRect& available) const
{
    const QSize view = graphics_view->size();
    graphics_view->setFixedSize(0, 0);
    const QSize chrome = sizeHint();
    graphics_view->setFixedSize(view);
    const QMargins m = layout()->contentsMargins();
    const int width = available.width() - m.left() - m.right() - kFrameAllowanceWidth;
    const int height = available.height() - chrome.height() - kFrameAllowanceHeight;
    return {std::max(width, 100), std::max(height, 100)};
}

std::optional<UiTrajPoint> SplitStrokeDialog::run(const UiStroke& stroke, int inner_margin, int outer_margin,
                                                  int dot_radius, const SplitDialogRunner& runner,
                                                  std::optional<QRect> available)
{
    if (!available) {
        const auto [w, h] = screen_size();
        QScreen* screen = QGuiApplication::primaryScreen();
        available = screen ? screen->availableGeometry() : QRect(0, 0, w, h);
    }
    // A new guard for each run picks up the clock set by then and carries over no key state from
    // an earlier run.
    key_guard_ = KeyGuard(clock);
    const ExpandRatio scale =
        _get_expand_ratio(stroke.trajectory, drawing_room(*available), inner_margin, outer_margin);
    graphics_view->setFixedSize(scale.size.first, scale.size.second);
    // Makes the layout take in the view's new size at once, so that sizeHint() on the next line
    // reflects it.
    layout()->activate();
    resize(sizeHint());
    move(available->topLeft());
    // Cleared before dots is replaced, since the pointer refers into the old vector and would
    // dangle.
    selected = nullptr;
    dots = _plot_dots_for_split(stroke.trajectory, *graphics_view, scale.size, scale.ratio, scale.origin(),
                                inner_margin, dot_radius);
    const int code = runner ? runner(*this) : exec();
    if (code != QDialog::Accepted || !selected)
        return std::nullopt;
    return selected->dot;
}

void SplitStrokeDialog::on_graph_clicked(QPointF pos)
{
    const UiTrajPointForSplit* clicked = _find_dot_closest_to(dots, pos);
    if (!clicked)
        return;
    const QBrush green{QColor(QLatin1String(GREEN.data(), static_cast<int>(GREEN.size())))};
    // The dots are not in time order, so each is compared by its own time: with times 0, 10, 20
    // and 30 and a click on 20, the first three turn green and the last gets its grey back.
    for (const auto& d : dots) {
        if (!d.graphics_item)
            continue;
        d.graphics_item->setBrush(d.t() <= clicked->t() ? green : QBrush(QColor(QString::fromStdString(d.color))));
    }
    selected = clicked;
}

void SplitStrokeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and do not count as the dialog opening.
    if (!event->spontaneous())
        key_guard_.shown();
}

void SplitStrokeDialog::keyPressEvent(QKeyEvent* event)
{
    // A refused key is marked as handled so that it goes no further; QDialog would otherwise close
    // on Escape.
    if (!key_guard_.accepts(*event)) {
        event->accept();
        return;
    }
    key_guard_.taken(*event);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace penvora::encoder::trialcoder
