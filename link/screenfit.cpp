#include "screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QPoint KeptOnArea(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame.topLeft();
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return QPoint(x, y);
}

QPoint OnScreenPosition(const QWidget *w, const QPoint &framePos, const QSize &clientSize)
{
    // The screen where the frame would begin, else the window's own.
    QScreen *s = QGuiApplication::screenAt(framePos);
    if (!s)
        s = w->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return framePos;
    // The window manager's frame as it stands now; none yet before the first showing.
    const QSize border = w->frameGeometry().size() - w->geometry().size();
    return KeptOnArea(QRect(framePos, clientSize + border), s->availableGeometry());
}

void KeepOnScreen(QWidget *w)
{
    const QPoint at = OnScreenPosition(w, w->pos(), w->size());
    if (at != w->pos())
        w->move(at);
}

namespace {

class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget *w) : QObject(w), m_widget(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            m_pending = true;
            QWindow *handle = m_widget->windowHandle();
            if (handle && handle != m_handle) {
                handle->installEventFilter(this);
                m_handle = handle;
            }
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_pending && m_handle->isExposed()) {
            // The window manager's place is known by the first exposure.
            m_pending = false;
            KeepOnScreen(m_widget);
        }
        return false;
    }

private:
    QWidget *m_widget;
    QPointer<QWindow> m_handle;
    bool m_pending = false;
};

} // namespace

void KeepOnScreenWhenShown(QWidget *w) { new ScreenKeeper(w); }
