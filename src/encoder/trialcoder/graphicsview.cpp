#include "graphicsview.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTimer>

namespace penvora::encoder::trialcoder {

namespace {

// How long a replaced scene lives on (milliseconds): long enough for the new
// drawing to be painted first. The view deletes it sooner if it goes itself.
constexpr int kRetireSceneMs = 250;

QGraphicsScene* new_scene(QObject* parent)
{
    auto* scene = new QGraphicsScene(parent);
    // Clicks are matched to dots by our own nearest search, so the scene
    // needs no spatial index; without one, adding thousands of dots is cheap.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    return scene;
}

} // namespace

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent), scene(new_scene(this))
{
    setScene(scene);
    setBackgroundBrush(Qt::black);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setRenderHint(QPainter::Antialiasing);
    setOptimizationFlags(QGraphicsView::DontSavePainterState);
    // A recolour touches thousands of dots; collecting their rectangles one
    // by one into a region costs far more than repainting their bounding box.
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
}

QGraphicsScene& GraphicsView::clear_scene()
{
    if (scene->items().isEmpty())
        return *scene;
    QGraphicsScene* old = scene;
    scene = new_scene(this);
    setScene(scene);
    // Not before the new drawing is painted: the paint is queued behind it.
    QTimer::singleShot(kRetireSceneMs, old, &QObject::deleteLater);
    return *scene;
}

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(mapToScene(event->pos()));
    QGraphicsView::mousePressEvent(event);
}

} // namespace penvora::encoder::trialcoder
