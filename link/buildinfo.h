// Texts that describe how this program was built: fixed at compile time.
#pragma once

#include <QString>

// Widget set of the GUI library in use: "qt5".
QString WidgetSetText();
// Compiler name and version, e.g. "GCC 12.2.0".
QString CompilerText();
// Target processor and operating system, e.g. "x86_64 - Linux".
QString TargetText();
// GUI library name and the version built against, e.g. "Qt 5.15.8".
QString GuiLibraryText();
// "yyyy-mm-dd at hh:nn:ss".
QString BuildDateText();
// date as "yyyy/mm/dd", time as "hh:nn:ss".
QString BuildDateTextFrom(const QString &date, const QString &time);
// Pointer width and floating-point unit, e.g. " 64b SSE2" or " 64b VFP".
QString BuildFlagsText();
