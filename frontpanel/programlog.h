// The program log: one line of interval statistics per 360 s of program time,
// in a file named after the start of the application's own program.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TLogIntervalStats;

// ProgramClock value of the last line written; the program editing adds one
// to it to force a line.
extern qint64 LastLogClock;
// The program file in use, named in the log's header; set by the program editing.
extern QString ProgramFileName;

// The header's values.
struct ProgramLogHeader {
    QString programFile;   // the program file in use
    QString title;         // the "-t" option, empty when not given
    QString address;       // the communication window's address field
    QString idn, pud;
};

// "yyyy-mm-dd_hh-nn-ss" from the program's start time.
QString ProgramLogName(double programStartTime);
// dataDir + "data/" + name + ".txt"; dataDir ends with "/".
QString ProgramLogPath(const QString &dataDir, double programStartTime);
// The six header lines, each ending with "\n".
QByteArray ProgramLogHeaderText(const ProgramLogHeader &h);
// One data line with its "\n": date-time, max, mean and min of voltage and
// current with two decimals (means 0 without measurements), the flag word in
// upper-case hex.
QByteArray ProgramLogLine(double now, const TLogIntervalStats &s, qint32 flag);

struct ProgramLogOutcome {
    bool written = false;
    bool created = false;    // the file is new: its header went first
    QString path;
    QString error;           // the message for the operator when not written
};
// Appends one line to the program log (creating it with its header first),
// flushed before it counts as written; a failed line is cut off again.
ProgramLogOutcome AppendProgramLog(const QString &dataDir, double programStartTime, const ProgramLogHeader &h,
                                   const QByteArray &line);
