// Ending the program by a signal (TERM from a service manager or `kill`,
// INT from a terminal, HUP when the terminal goes) runs the same orderly end
// as the end of a desktop session: the link switches the output off and
// hands the unit back, and the measurements held are written.
#pragma once

// Installs the handlers; the event loop then quits when one of the signals
// arrives. Call once, after the application object exists.
bool QuitOnTerminationSignals();
