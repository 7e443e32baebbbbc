// No handler of a window runs once its destruction has begun. QWidget's
// destructor hides a window that is still shown, after the derived window's
// members are gone: the hide moves the focus, an open cell editor commits and
// its grid signals the change. The window's destructor therefore begins by
// cutting every connection from its own objects and from the application to
// the window, and by taking the window off as their event filter. Signals
// between the window's children (the views' own wiring) stay. GUI thread only.
#pragma once

class QWidget;

// First in the destructor of every window the program deletes.
void DetachWindowHandlers(QWidget *window);
