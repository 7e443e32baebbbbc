#include "webstatus.h"

const QByteArray WebStatusRequest = QByteArrayLiteral("GET /cgi-bin/getMeasurements.cgi HTTP/1.1\n\n");

namespace {

// The page's layout puts each value close behind its tag; looking further
// would take a value that belongs to something else.
constexpr int ValueBlockChars = 100;    // from "<system>", "<fan>", "<vac>"
constexpr int ValueChars = 20;          // from "<value>": at most 5 characters of value
constexpr int OnlineBlockChars = 160;   // from "<onlinetime>"
constexpr int OnlineChars = 60;         // from "<printas>": at most 41 characters
// An indicator block this close to the start is not the page's.
constexpr int IndicatorsFrom = 10;

// The text between open and close inside the window behind marker; empty
// when any of the three is not where it belongs. A missing marker never
// falls back to another part of the page.
QString TaggedValue(const QString &text, const QString &marker, int blockChars, const QString &open,
                    int valueChars, const QString &close)
{
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString();
    const QString block = text.mid(at, blockChars);
    const int from = block.indexOf(open);
    if (from < 0)
        return QString();
    const QString window = block.mid(from, valueChars);
    const int to = window.indexOf(close, open.size());
    if (to < 0)
        return QString();
    // Every control character goes (DEL and the C1 range too, not only the
    // codes below 31): the value is shown in the main window's info line.
    QString value;
    for (const QChar c : window.mid(open.size(), to - open.size())) {
        if (c.category() != QChar::Other_Control)
            value += c;
    }
    return value;
}

qint32 Indicators(const QString &text)
{
    const int at = text.indexOf(QStringLiteral("<indicators>"));
    if (at < IndicatorsFrom)
        return WebNoIndicators;
    // A flag counts wherever it first stands on the page, inside the block or
    // not; like the block, not within the page's first characters.
    auto flag = [&text](const QString &tag, qint32 bit) {
        return text.indexOf(tag) >= IndicatorsFrom ? bit : 0;
    };
    return flag(QStringLiteral("<SYSERR>"), WebIndicatorSysErr) | flag(QStringLiteral("<ETH>"), WebIndicatorEth)
           | flag(QStringLiteral("<INTERF>"), WebIndicatorInterf);
}

} // namespace

QString CleanWebReply(const QString &raw)
{
    QString t = raw;
    t.replace(QStringLiteral("  "), QStringLiteral(" "));
    t.replace(QStringLiteral("  "), QStringLiteral(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(';'));
    t.replace(QLatin1Char('\n'), QLatin1Char(';'));
    t.replace(QStringLiteral(";;"), QStringLiteral(";"));
    return t;
}

WebStatusValues ParseWebStatus(const QString &cleaned)
{
    const QString value = QStringLiteral("<value>");
    const QString valueEnd = QStringLiteral("</value>");
    WebStatusValues v;
    v.Temperature = TaggedValue(cleaned, QStringLiteral("<system>"), ValueBlockChars, value, ValueChars, valueEnd);
    v.Fan = TaggedValue(cleaned, QStringLiteral("<fan>"), ValueBlockChars, value, ValueChars, valueEnd);
    v.Mains = TaggedValue(cleaned, QStringLiteral("<vac>"), ValueBlockChars, value, ValueChars, valueEnd);
    v.Uptime = TaggedValue(cleaned, QStringLiteral("<onlinetime>"), OnlineBlockChars, QStringLiteral("<printas>"),
                           OnlineChars, QStringLiteral("</printas>"));
    v.Indicators = Indicators(cleaned);
    return v;
}

WebStatusValues ReadWebStatusReply(const QByteArray &reply)
{
    // With its size: a NUL byte in the reply must not end the text there.
    return ParseWebStatus(CleanWebReply(QString::fromUtf8(reply.constData(), reply.size())));
}

QString WebStatusLine(const WebStatusValues &v)
{
    return QStringLiteral("Temp: ") + v.Temperature + QStringLiteral("\u00B0C") + QStringLiteral("  Fan: ") + v.Fan +
           QStringLiteral(" rpm") + QStringLiteral("  Mains: ") + v.Mains + QStringLiteral(" VAC") +
           QStringLiteral("  Uptime:") + v.Uptime;
}

QString WebErrorLine(int err)
{
    return QStringLiteral("Web communication socket error: ") + QString::number(err);
}
