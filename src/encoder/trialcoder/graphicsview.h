#pragma once

// The drawing area of the coding window and of the split-stroke dialog.

#include <QGraphicsView>
#include <QPointF>

class QGraphicsScene;

namespace penvora::encoder::trialcoder {

// What a window that holds a drawing area keeps free of the screen for the
// title bar and borders a window manager adds around it (pixels), when it
// sizes the drawing area to fit the screen.
inline constexpr int kFrameAllowanceWidth = 16;
inline constexpr int kFrameAllowanceHeight = 48;

// A view on its own scene (owned by the view) with a black background. It
// shows the scene at scale 1 from the top-left corner, without scroll bars
// or frame, so a view fixed to the scene's size shows all of it; it never
// takes keyboard focus.
class GraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    explicit GraphicsView(QWidget* parent = nullptr);

    // Hides QGraphicsView::scene(); the same scene. clear_scene() replaces it.
    QGraphicsScene* scene;

    // An empty scene for a new drawing. Emptying a scene of thousands of
    // dots item by item takes milliseconds, so the view moves to a new empty
    // scene at once and deletes the old one (with its items) a moment later,
    // once the new drawing has been painted.
    QGraphicsScene& clear_scene();

signals:
    // Every left-button press, at its scene position (pixels, y down).
    void clicked(QPointF pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace penvora::encoder::trialcoder
