// Keeps top-level windows wholly on the available area of their screen (the
// desktop less panels), whatever position lining up or the window manager
// chose for them.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Top-left at which `frame` lies inside `area`: moved as little as it takes,
// and to the area's top-left corner in a direction where it is too big.
QPoint KeptOnArea(const QRect &frame, const QRect &area);

// Frame position of window `w` on its screen, were its frame at `framePos`
// and its client area `clientSize` big.
QPoint OnScreenPosition(const QWidget *w, const QPoint &framePos, const QSize &clientSize);

// From now on, each time `w` is shown: once the window manager has placed it,
// moved onto its screen's available area when it reaches past it.
void KeepOnScreenWhenShown(QWidget *w);

// Moves the frame of `w` to `framePos`, kept on its screen. A window that the
// window manager has not framed yet goes there again once it has.
void MoveOnScreen(QWidget *w, const QPoint &framePos);
