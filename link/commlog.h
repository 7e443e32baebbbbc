// The communication log: time-stamped entries in a plain-text view that keeps
// about the last 200 lines.
#pragma once

#include <QDateTime>
#include <QString>

class QPlainTextEdit;

constexpr int CommLogMaxLines = 200;

// "yymmdd-hhnnss " of a local time, digits whatever the locale.
QString LogTimeStamp(const QDateTime &local);

// Lines of the view (an empty view has none).
int LogLineCount(const QPlainTextEdit *memo);

// Adds the time stamp and text as a new entry (line breaks in the text make
// several lines), drops the oldest lines beyond the limit first, and scrolls
// to the end.
void AppendLogEntry(QPlainTextEdit *memo, const QDateTime &local, const QString &text);

// Adds a line as it is: no time stamp, no limit, no scrolling.
void AppendLogLineRaw(QPlainTextEdit *memo, const QString &text);
