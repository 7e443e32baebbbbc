/*
 * Shows the off-screen Bitmap unscaled at the widget's top-left corner and turns mouse input into
 * signals. In a paint event the bitmap's rows are copied straight into the window's own image when
 * WindowImage allows it; otherwise a painter draws them, and any part the bitmap does not cover
 * gets the palette's window colour. ShowNow does the same copy at once through WriteOnWindow,
 * without a paint event.
 */
#include "graphimage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstring>

#include "windowpixels.h"

TGraphImage::TGraphImage(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // paintEvent fills every pixel of its region (bitmap or window colour), so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

void TGraphImage::paintEvent(QPaintEvent *event)
{
    const QRect bitmap = Bitmap.rect();
    QPoint offset;
    QImage *window = WindowImage(offset);
    QPainter p;
    for (const QRect &r : event->region()) {
        const QRect in = r & bitmap;
        if (!in.isEmpty()) {
            if (window) {
                // `to` is in window coordinates; the bitmap row is y - offset.y(), four bytes a
                // pixel, since WindowImage only returns RGB32.
                const QRect to = in.translated(offset) & window->rect();
                const qsizetype stride = window->bytesPerLine();
                uchar *bits = window->bits();
                for (int y = to.top(); y <= to.bottom(); ++y)
                    std::memcpy(bits + y * stride + to.left() * 4,
                                Bitmap.constScanLine(y - offset.y()) + (to.left() - offset.x()) * 4,
                                size_t(to.width()) * 4);
            } else {
                // The painter starts only when a rectangle needs it, so the direct-copy path never
                // sets one up.
                if (!p.isActive())
                    p.begin(this);
                p.drawImage(in.topLeft(), Bitmap, in);
            }
        }
        if (in != r) {
            // What the bitmap does not cover yet.
            if (!p.isActive())
                p.begin(this);
            for (const QRect &e : QRegion(r) - QRegion(bitmap))
                p.fillRect(e, palette().window());
        }
    }
}

bool TGraphImage::ShowNow(const QRegion &part)
{
    if (part.isEmpty())
        return true;
    // The containment check keeps every copied source row inside the bitmap; on false the caller
    // must update().
    if (Bitmap.format() != QImage::Format_RGB32 || !Bitmap.rect().contains(part.boundingRect()))
        return false;
    return WriteOnWindow(this, part, [this](QImage &window, const QRect &to, QPoint at) {
        const qsizetype stride = window.bytesPerLine();
        uchar *bits = window.bits();
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memcpy(bits + y * stride + to.left() * 4,
                        Bitmap.constScanLine(y - at.y()) + (to.left() - at.x()) * 4, size_t(to.width()) * 4);
    });
}

QImage *TGraphImage::WindowImage(QPoint &offset) const
{
    QPoint redirection;
    QPaintDevice *device = redirected(&redirection);
    // A shared painter (rendered through someone's painter) may scale or turn.
    if (sharedPainter() || Bitmap.format() != QImage::Format_RGB32 || !DrawnIntoWindowImage(this))
        return nullptr;
    QImage *image = PlainWindowImage(device);
    if (!image)
        return nullptr;
    offset = -redirection;
    return image;
}

void TGraphImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TGraphImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on this widget and a left release inside it; any release clears
    // the flag.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    if (click)
        emit Clicked();
}

void TGraphImage::mouseMoveEvent(QMouseEvent *event) { emit MouseMoved(event->pos().x()); }

void TGraphImage::leaveEvent(QEvent *) { emit MouseLeft(); }

void TGraphImage::wheelEvent(QWheelEvent *event)
{
    // Deltas of 40, 40, 40 give steps 0, 0, 1 and leave 0; -250 gives -2 steps and leaves -10.
    m_wheelRest += event->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    if (steps != 0)
        emit WheelStep(steps);
    // Accepted even without a whole step, so partial deltas do not go on to the parent.
    event->accept();
}

void TGraphImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit Resized();
}
