#pragma once

// The dialog in which the coder picks the point at which a stroke is split:
// the stroke's points in greys by pressure; a click marks every point up to
// the clicked one in time, the part that becomes the first stroke.

#include "display.h"
#include "graphicsview.h"
#include "keyguard.h"

#include <QDialog>
#include <QPointF>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace penvora::encoder::trialcoder {

class SplitStrokeDialog;

// Shows the dialog and returns its result code (QDialog::Accepted or
// Rejected); the default runs it modally. Tests click and press keys instead.
using SplitDialogRunner = std::function<int(SplitStrokeDialog&)>;

class SplitStrokeDialog : public QDialog {
    Q_OBJECT
public:
    explicit SplitStrokeDialog(QWidget* parent = nullptr);

    // Shows the stroke's points, scaled to what the instruction line and the
    // buttons leave of `available` (by default the primary screen's available
    // area) less the margins, and waits for the coder. Returns the chosen
    // point of the stroke (sharing its sample) when the dialog was accepted
    // with a point selected; absent when it was rejected or nothing was
    // selected. ValueError for a stroke without points.
    std::optional<UiTrajPoint> run(const UiStroke& stroke, int inner_margin, int outer_margin, int dot_radius = 6,
                                   const SplitDialogRunner& runner = {},
                                   std::optional<QRect> available = std::nullopt);

    // The largest drawing area with which the dialog fits into `available`:
    // what the instruction line, the buttons, the margins and an allowance for
    // the window frame leave, at least 100 x 100.
    std::pair<int, int> drawing_room(const QRect& available) const;

    // Times the keys (KeyGuard); null: the system clock. Set before run().
    Clock* clock = nullptr;

    // Selects the drawn point nearest to the click (scene pixels): every
    // point gets its own grey back, then the points up to the selected one
    // in time are filled green (outlines stay grey).
    void on_graph_clicked(QPointF pos);

    QLabel* instruction_label;
    GraphicsView* graphics_view;
    QPushButton* btn_confirm;
    QPushButton* btn_cancel;
    // The drawn points, ordered by grey level, then by time (_plot_dots_for_split).
    std::vector<UiTrajPointForSplit> dots;
    // The selected point in `dots`, or null.
    const UiTrajPointForSplit* selected = nullptr;

protected:
    // Return or Enter accepts, Escape rejects; other keys as usual. Keys of
    // a held key, and keys pressed as the dialog opens, do nothing (KeyGuard).
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    KeyGuard key_guard_;
};

} // namespace penvora::encoder::trialcoder
