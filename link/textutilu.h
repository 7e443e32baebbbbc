// Integer and duration texts, key filters of edit boxes, hex and
// three-digit texts, and stripping of control characters.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QtGlobal>

// The character "," and "." become in decimal edit boxes; "." for good.
extern QChar DecimalChar;

QString IntToText(qint32 n);

// Return the key to pass on, or QChar(0) to drop the key stroke.
QChar NumericKeyFilter(QChar key);
QChar IntegerKeyFilter(QChar key);

QString ByteToHex(quint8 b);

// "1h 2m": the two or three largest units.
QString FormatDuration(qint32 seconds);
// "1h 2m 5s": all units from the largest non-zero one down.
QString FormatRuntime(qint32 seconds);
// " 0w 0d 1h 2m 5s": fixed width.
QString FormatSeconds(qint32 seconds);

// "000" to "999"; anything above 999 gives "999".
QString IntToThreeDigits(quint16 n);

// Drops every byte of value 0 to 30; 31 and up stay.
QByteArray StripControlChars(const QByteArray &s);
// Drops every character of code 0 to 30.
QString StripControlChars(const QString &s);
