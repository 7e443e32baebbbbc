#include "windowpixels.h"

#include <QBackingStore>
#include <QWindow>

namespace {

// A widget shown over some of w: a child of w, or a sibling of w or of one of
// its parents stacked above it, whatever its opacity (Qt would paint it after w).
bool CoveredByOthers(const QWidget *w)
{
    for (const QObject *o : w->children()) {
        if (o->isWidgetType() && !static_cast<const QWidget *>(o)->isWindow()
            && static_cast<const QWidget *>(o)->isVisible())
            return true;
    }
    for (const QWidget *c = w; !c->isWindow(); c = c->parentWidget()) {
        const QWidget *parent = c->parentWidget();
        const QObjectList &siblings = parent->children();
        const int from = int(siblings.indexOf(const_cast<QWidget *>(c)));
        for (int i = from + 1; i < siblings.size(); ++i) {
            if (!siblings[i]->isWidgetType())
                continue;
            const auto *s = static_cast<const QWidget *>(siblings[i]);
            if (!s->isWindow() && s->isVisible() && s->geometry().intersects(c->geometry()))
                return true;
        }
    }
    return false;
}

} // namespace

bool DrawnIntoWindowImage(const QWidget *w)
{
    for (const QWidget *c = w;; c = c->parentWidget()) {
        if (c->graphicsEffect())
            return false;
        if (c->isWindow())
            return true;
    }
}

bool WriteWindowRegion(QWidget *w, const QRegion &region, const std::function<void(QImage &, const QRect &)> &fill)
{
    QWidget *top = w->window();
    QWindow *handle = top->windowHandle();
    QBackingStore *store = top->backingStore();
    // A store not yet resized with its window shows the old picture until Qt
    // repaints; a scaled screen's store has more pixels than points. Both are
    // turned down before beginPaint: an empty paint is not harmless (below).
    if (!handle || !store || !handle->isExposed() || !top->updatesEnabled() || store->size() != top->size()
        || top->devicePixelRatioF() != 1.0 || !DrawnIntoWindowImage(w))
        return false;
    // A window of its own on the way (the flush goes to the top one only) or
    // a parent's mask is left to Qt.
    for (const QWidget *c = w; !c->isWindow(); c = c->parentWidget()) {
        if (c->internalWinId() || (c != w && !c->mask().isEmpty()))
            return false;
    }
    if (region.isEmpty())
        return true;
    store->beginPaint(region);
    QImage *image = PlainWindowImage(store->paintDevice());
    if (image) {
        const QRect bounds = image->rect();
        for (const QRect &r : region) {
            const QRect span = r & bounds;
            if (!span.isEmpty())
                fill(*image, span);
        }
    }
    store->endPaint();
    if (!image) {
        // An empty paint may leave the store believing its image is what
        // shows where it is not (on X11 after a scroll the server made):
        // Qt paints all of it again rather than only what the caller asks.
        top->update(region);
        return false;
    }
    store->flush(region, handle);
    return true;
}

bool WriteOnWindow(QWidget *w, const QRegion &part, const std::function<void(QImage &, const QRect &, QPoint)> &fill)
{
    if (!w->isVisible() || !w->updatesEnabled() || !w->mask().isEmpty() || CoveredByOthers(w))
        return false;
    // Where w's (0, 0) lies in the window, and what its parents leave in view.
    QPoint at;
    QRect clip = w->rect();
    for (const QWidget *c = w; !c->isWindow(); c = c->parentWidget()) {
        at += c->pos();
        clip = clip.translated(c->pos()) & c->parentWidget()->rect();
    }
    return WriteWindowRegion(w, part.translated(at) & clip,
                             [&fill, at](QImage &image, const QRect &r) { fill(image, r, at); });
}
