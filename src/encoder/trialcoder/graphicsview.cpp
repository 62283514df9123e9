#include "graphicsview.h"

#include <QGraphicsScene>
#include <QMouseEvent>

namespace penvora::encoder::trialcoder {

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent), scene(new QGraphicsScene(this))
{
    // Clicks are matched to dots by our own nearest search, so the scene
    // needs no spatial index; without one, adding thousands of dots is cheap.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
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

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(mapToScene(event->pos()));
    QGraphicsView::mousePressEvent(event);
}

} // namespace penvora::encoder::trialcoder
