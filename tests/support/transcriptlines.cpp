#include "transcriptlines.h"

#include <QRegularExpression>

QStringList ChangingLines(const QStringList &transcript)
{
    static const QRegularExpression changes(QStringLiteral("sour:|outp|output"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &l : transcript) {
        for (const QString &part : l.split(QLatin1Char(';'))) {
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
