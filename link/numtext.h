// Number texts with "." as decimal separator whatever the process locale is.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Parses a decimal number ("1.5", "-2e3", " .5 "); surrounding blanks are
// ignored. Rejects empty text, nan/inf, hex, "," and anything not finite.
bool TryParseDouble(const QString &text, double &out);
// The same on a part of a text, without copying it.
bool TryParseDouble(QStringView text, double &out);
double ParseDoubleOr(const QString &text, double fallback);

// Decimal integer with optional sign; surrounding blanks are ignored.
bool TryParseInt(const QString &text, qint64 &out);
bool TryParseInt(QStringView text, qint64 &out);

// As printf("%.*f") in the C locale.
QString FormatFixed(double v, int decimals);

// As printf(fmt, v) in the C locale, for a format with one floating-point
// conversion (f, F, e, E, g or G; flags "-+ 0#", width, precision) and any
// literal text around it; "%%" gives "%".
QString FormatPrintf(const char *fmt, double v);

// Nearest integer, exact halves to the even neighbour; out of range clamps,
// NaN gives 0.
qint64 Round(double x);

// Numbers in "." form for the C library and for Qt's default locale. Called
// once the application object exists: Qt sets the C library's locale from the
// environment when it is made.
void UseCNumbers();
