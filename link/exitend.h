// Qt's X11 platform ends the process itself, with exit() from inside the
// event loop, when its display connection breaks (the X server gone, a remote
// display cut off, a desktop session ended without a session manager): neither
// the close nor aboutToQuit runs then. An end armed here runs from that exit(),
// in the GUI thread, before the globals its workers use are destroyed. While
// it runs the event loop is never entered again, since that would call exit()
// a second time: DelayWithMessages only waits, and no box opens.
#pragma once

#include <functional>

// Registers `end` with the C library's exit handlers. Call it once everything
// the end and the workers use exists; a later call replaces the end and runs
// it before what was created meanwhile is destroyed.
void ArmEndAtExit(std::function<void()> end);
// The program ends its own way from here on: the armed end never runs.
void DisarmEndAtExit();
// True once the armed end has begun.
bool EventLoopGone();
