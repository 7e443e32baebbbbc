// Colours as 32-bit values with red in the low byte, green in the middle
// and blue in the high byte of the low 24 bits.
#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

typedef qint32 TColor;

// No colour chosen: the widget keeps its own.
constexpr TColor clDefault = 0x20000000;

// One of 21 colour names in any case, a decimal integer or "$" and hex
// digits; anything else gives clDefault.
TColor ColourFromName(const QString &name);

// One of 17 colours picked by a serial number.
TColor SerialColour(qint32 n);

// clDefault maps to an invalid QColor and back; bits above the low 24 are
// otherwise ignored.
QColor TColorToQColor(TColor c);
TColor QColorToTColor(const QColor &c);

// Folders of the data and configuration files, built once at start.
extern QString ConfigDir;
extern QString DataDir;
// Builds the home, data and configuration folder texts from the environment,
// and puts the poll timing back to its start values.
void InitFolders();
QString HomeFolderFromEnv();
