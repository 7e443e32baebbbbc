#include "startpointer.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

#include "windowpixels.h"

StartPointer::StartPointer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Masked to exactly the triangle's pixels and opaque there: when the
    // window repaints this place, nothing beneath is painted for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QBitmap shape(Side, Side);
    shape.clear();
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::color1);
    p.setBrush(Qt::color1);
    const QPoint corners[3] = {QPoint(Side - 1, 0), QPoint(Side - 1, Side - 1), QPoint(0, 0)};
    p.drawPolygon(corners, 3);
    p.end();
    setMask(shape);
}

void StartPointer::SetColour(TColor c)
{
    m_colour = c;
    if (!isVisible()) {
        show();
        raise();
        return;
    }
    // Whatever was made after it (the splash) stays beneath it.
    const QObjectList &siblings = parentWidget()->children();
    if (siblings.constLast() != this) {
        raise();
        m_regionKnown = false;
    }
    if (!PaintOnWindow())
        update();
}

void StartPointer::paintEvent(QPaintEvent *)
{
    // The mask leaves exactly the triangle's pixels of the square.
    QPainter p(this);
    p.fillRect(rect(), TColorToQColor(m_colour));
}

// The colour changes ten times a second for as long as the program waits for
// a unit, so this step is most of what an idle window costs. The triangle's
// pixels are written straight into the window's backing store and only they
// are shown: no posted update, no walk through the widget tree, no painter
// (setting one up costs many times these few hundred pixels). Anything that
// repaints this place later paints the same colour. False where the window's
// pixels cannot be written straight; the caller repaints then.
bool StartPointer::PaintOnWindow()
{
    const QRgb pixel = TColorToQColor(m_colour).rgb();   // opaque
    return WriteWindowRegion(this, WindowRegion(), [pixel](QImage &image, const QRect &span) {
        for (int y = span.top(); y <= span.bottom(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + span.left(), line + span.right() + 1, pixel);
        }
    });
}

// The triangle's pixels in window coordinates, as far as the window shows
// them. Worked out again only when the pointer's place in the window or the
// part of it that its parents leave visible has changed.
const QRegion &StartPointer::WindowRegion()
{
    QPoint at;
    QRect clip = rect();
    for (const QWidget *w = this; !w->isWindow(); w = w->parentWidget()) {
        at += w->pos();
        clip = clip.translated(w->pos()) & w->parentWidget()->rect();
    }
    if (!m_regionKnown || at != m_regionAt || clip != m_regionClip) {
        m_region = (visibleRegion() & mask()).translated(at);
        m_regionAt = at;
        m_regionClip = clip;
        m_regionKnown = true;
    }
    return m_region;
}
