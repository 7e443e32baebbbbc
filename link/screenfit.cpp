#include "screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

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

namespace {
// Moves `w` onto its screen's available area when its frame reaches past it.
void KeepOnScreen(QWidget *w)
{
    const QPoint at = OnScreenPosition(w, w->pos(), w->size());
    if (at != w->pos())
        w->move(at);
}

// Watches a window's showings. With `keep`, each showing ends with the window
// on its screen; a place asked for before the window manager framed the
// window is taken again once it has, when the frame's size is known.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget *w) : QObject(w), m_widget(w)
    {
        setObjectName(QStringLiteral("screenkeeper"));
        w->installEventFilter(this);
        Watch();
    }
    static ScreenKeeper *Of(QWidget *w)
    {
        auto *k = static_cast<ScreenKeeper *>(w->findChild<QObject *>(QStringLiteral("screenkeeper"), Qt::FindDirectChildrenOnly));
        return k ? k : new ScreenKeeper(w);
    }
    bool keep = false;
    std::optional<QPoint> target;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            m_shown = true;
            Watch();
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
            // The window manager's place and frame are known by the first exposure.
            if (target)
                m_widget->move(OnScreenPosition(m_widget, *target, m_widget->size()));
            else if (keep && m_shown)
                KeepOnScreen(m_widget);
            target.reset();
            m_shown = false;
        }
        return false;
    }

private:
    void Watch()
    {
        QWindow *handle = m_widget->windowHandle();
        if (handle && handle != m_handle) {
            handle->installEventFilter(this);
            m_handle = handle;
        }
    }

    QWidget *m_widget;
    QPointer<QWindow> m_handle;
    bool m_shown = false;
};

} // namespace

void KeepOnScreenWhenShown(QWidget *w) { ScreenKeeper::Of(w)->keep = true; }

void MoveOnScreen(QWidget *w, const QPoint &framePos)
{
    w->move(OnScreenPosition(w, framePos, w->size()));
    const QWindow *handle = w->windowHandle();
    if (!handle || !handle->isExposed())
        ScreenKeeper::Of(w)->target = framePos;
}
