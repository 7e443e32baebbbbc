#include "graphimage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

TGraphImage::TGraphImage(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

void TGraphImage::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Rectangle by rectangle: each a plain copy.
    const QRect bitmap = Bitmap.rect();
    for (const QRect &r : event->region()) {
        const QRect in = r & bitmap;
        if (!in.isEmpty())
            p.drawImage(in.topLeft(), Bitmap, in);
        if (in != r) {
            // What the bitmap does not cover yet.
            for (const QRect &e : QRegion(r) - QRegion(bitmap))
                p.fillRect(e, palette().window());
        }
    }
}

void TGraphImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TGraphImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    if (click)
        emit Clicked();
}

void TGraphImage::mouseMoveEvent(QMouseEvent *event) { emit MouseMoved(event->pos().x()); }

void TGraphImage::leaveEvent(QEvent *) { emit MouseLeft(); }

void TGraphImage::wheelEvent(QWheelEvent *event)
{
    m_wheelRest += event->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    if (steps != 0)
        emit WheelStep(steps);
    event->accept();
}

void TGraphImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit Resized();
}
