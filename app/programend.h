// The program's end once the event loop is over: the link's orderly end, the
// web-status fetch and the measurement writes, each given its time.
#pragma once

// Tells a link that nothing has ended yet to run its orderly end, then waits
// for each worker within its own bound, whatever the others do: a hung link
// must not cut short the write of the last measurements. False when one of
// them still runs; the process must then end without destroying the windows
// and globals it uses.
bool EndWorkers();

// The end of the desktop session, for the end Qt's X11 platform calls from
// inside the event loop when the display goes: the main window's session end
// (the link's orderly end, the records written), then EndWorkers. A worker
// that does not end in time ends the process at once, with exit code 1.
void EndSessionAtExit();
