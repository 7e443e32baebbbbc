/*
 * Picks lines from the simulator's transcript by splitting each line into its ';'-separated parts
 * and testing the parts one by one.
 */
#include "transcriptlines.h"

#include <QRegularExpression>

QStringList ChangingLines(const QStringList &transcript)
{
    static const QRegularExpression changes(QStringLiteral("sour:|outp|output"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &l : transcript) {
        for (const QString &part : l.split(QLatin1Char(';'))) {
            // A non-query part mentioning sour:, outp or output qualifies, so "outp 1" counts but
            // "outp?" does not; each line is listed once.
            if (part.contains(changes) && !part.endsWith(QLatin1Char('?'))) {
                out << l;
                break;
            }
        }
    }
    return out;
}

bool IsPoll(const QString &line)
{
    return line.startsWith(QLatin1String("syst:com:wat?;meas:volt?"));
}

QString LastOutputSwitch(const QStringList &transcript)
{
    // Later matches overwrite earlier ones, so the last switch wins.
    static const QRegularExpression output(QStringLiteral("\\boutp(?:ut)? ([01])$"));
    QString last;
    for (const QString &l : transcript) {
        for (const QString &part : l.split(QLatin1Char(';'))) {
            const QRegularExpressionMatch m = output.match(part);
            if (m.hasMatch())
                last = m.captured(1);
        }
    }
    return last;
}
