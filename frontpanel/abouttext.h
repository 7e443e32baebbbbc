// The text of the About box.
#pragma once

#include <QString>

// Version of the C library the program was built against, e.g. "2.36".
extern const QString BuildLibcVersion;

// Nineteen lines: version block, build texts, machine and system texts, then
// SplashText and the help text. Reads the board information on every call.
QString AboutText();
