// Duration texts typed by the operator, and the escapes of macro texts.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// One character of a duration text as a token: a digit stays itself, a unit
// letter (W, D, H, M, S in either case) gives "!", the upper-case letter and
// "*"; anything else gives an empty text.
QString DurationToken(QChar c);

// Seconds of a text like "1h 30m", "2h 45" or "90"; -3 when the text is not
// a duration or its value does not fit 32 bits.
qint32 ParseDuration(const QString &text);

// Replaces \n by CR LF, \t by TAB, \s by a blank, \e by ESC and removes \z.
QString ExpandEscapes(const QString &s);
