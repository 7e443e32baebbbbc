/*
 * Builds the program log's name, path, header and data lines, and appends one line per call to a
 * text file in the "data" folder under dataDir. AppendProgramLog makes the folder, opens the file
 * for appending, and puts the header first only when the file is empty. It flushes each line and,
 * on a short write or a failed flush, cuts the file back to its earlier length.
 */
#include "programlog.h"

#include <QDir>
#include <QFile>

#include "measrecording.h"
#include "numtext.h"
#include "statistics.h"

qint64 LastLogClock = 0;
QString ProgramFileName;

QString ProgramLogName(double programStartTime)
{
    // The measurement file's name without its milliseconds and extension.
    return MeasurementFileName(programStartTime).left(19);
}

QString ProgramLogPath(const QString &dataDir, double programStartTime)
{
    // A trailing "/" is dropped so the path has just one separator before "data/".
    QString dir = dataDir;
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QStringLiteral("/data/") + ProgramLogName(programStartTime) + QStringLiteral(".txt");
}

QByteArray ProgramLogHeaderText(const ProgramLogHeader &h)
{
    return (QStringLiteral("# File: \t") + h.programFile + QLatin1Char('\n') + QStringLiteral("# Title: \t") +
            h.title + QLatin1Char('\n') + QStringLiteral("# IP Address: \t") + h.address + QLatin1Char('\n') +
            QStringLiteral("# PSU IDN: \t") + h.idn + QLatin1Char('\n') + QStringLiteral("# PSU PUD: \t") + h.pud +
            QLatin1Char('\n') +
            QStringLiteral("# date time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\n"))
        .toUtf8();
}

QByteArray ProgramLogLine(double now, const TLogIntervalStats &s, qint32 flag)
{
    const double n = double(s.LogCount);
    // With no measurements in the interval the means are 0 instead of a division by zero.
    const double meanV = s.LogCount > 0 ? s.LogVSum / n : 0.0;
    const double meanI = s.LogCount > 0 ? s.LogISum / n : 0.0;
    QString line = DefaultDateTimeText(now);
    for (double v : {s.LogVMax, meanV, s.LogVMin, s.LogIMax, meanI, s.LogIMin})
        line += QLatin1Char('\t') + FormatFixed(v, 2);
    // The flag goes through quint32, so a negative flag prints as its 32-bit pattern: -1 gives
    // "FFFFFFFF", not "-1".
    line += QLatin1Char('\t') + QString::number(quint32(flag), 16).toUpper() + QLatin1Char('\n');
    return line.toLatin1();
}

ProgramLogOutcome AppendProgramLog(const QString &dataDir, double programStartTime, const ProgramLogHeader &h,
                                   const QByteArray &line)
{
    ProgramLogOutcome out;
    out.path = ProgramLogPath(dataDir, programStartTime);
    // A folder that cannot be made shows as the open failure below.
    QDir().mkpath(out.path.left(out.path.lastIndexOf(QLatin1Char('/'))));
    QFile f(out.path);
    const bool existed = f.exists();
    // "ReWrite" when the file does not exist yet, "APPEND" otherwise; used only in the error text.
    const QString operation = existed ? QStringLiteral("APPEND") : QStringLiteral("ReWrite");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        out.error = QStringLiteral("Error in file operation ") + operation + QStringLiteral(": ") + f.errorString() +
                    QLatin1Char('\n') + out.path;
        return out;
    }
    const qint64 before = f.size();
    // The header goes with the first line whenever the file is empty, so an existing empty file
    // gets one too.
    const QByteArray text = before == 0 ? ProgramLogHeaderText(h) + line : line;
    if (f.write(text) != text.size() || !f.flush()) {
        out.error = QStringLiteral("Error in file operation ") + operation + QStringLiteral(": ") + f.errorString() +
                    QLatin1Char('\n') + out.path;
        // Restores the length before this write, so no partial line is left for the next append.
        f.resize(before);
        return out;
    }
    out.written = true;
    // Judged by the size before writing, not by whether the file existed.
    out.created = before == 0;
    return out;
}
