// Integer and duration texts, key filters of edit boxes, hex and
// three-digit texts, stripping of control characters, and texts from bytes.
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

// Bytes from outside as text: UTF-8, or Latin-1 where they are not valid
// UTF-8 (a file edited in an 8-bit code page), so no byte turns into U+FFFD
// and is lost when the text is written back.
QString TextFromBytes(const char *data, int size);
