/*
 * Text helpers for integers, durations, edit-box keys, hex, control characters and byte decoding.
 * The three duration layouts share SplitDuration and each gives "0s" for zero or negative seconds.
 * The key filters read the global DecimalChar on every call, so changing it changes what later ","
 * and "." keys become.
 */
#include "textutilu.h"

#include <QTextCodec>

QChar DecimalChar = QLatin1Char('.');

namespace {

struct DurationParts { qint32 w, d, h, m, s; };

// Example: 90061 seconds split into 0 weeks, 1 day, 1 hour, 1 minute and 1 second. Each unit below
// weeks is the remainder of the next larger one.
DurationParts SplitDuration(qint32 t)
{
    return { t / 604800, (t % 604800) / 86400, (t % 86400) / 3600, (t % 3600) / 60, t % 60 };
}

} // namespace

QString IntToText(qint32 n)
{
    return QString::number(n);
}

QChar NumericKeyFilter(QChar key)
{
    const ushort c = key.unicode();
    // 8 is backspace, so deleting still works; E and e let an exponent be typed.
    if (c == 8 || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e')
        return key;
    // Either separator key yields DecimalChar, so the box holds one form only.
    if (c == ',' || c == '.')
        return DecimalChar;
    return QChar(0);
}

QChar IntegerKeyFilter(QChar key)
{
    const ushort c = key.unicode();
    if (c == 8 || c == '-' || (c >= '0' && c <= '9'))
        return key;
    return QChar(0);
}

QString ByteToHex(quint8 b)
{
    static const char digits[] = "0123456789ABCDEF";
    // High nibble first, always two uppercase digits: 10 gives "0A" and 255 gives "FF".
    const QChar text[2] = { QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 15]) };
    return QString(text, 2);
}

QString FormatDuration(qint32 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0s");
    const DurationParts p = SplitDuration(seconds);
    // 90061 gives "1d 1h" and 3725 gives "1h 2m"; seconds appear only under an hour.
    if (p.w > 0)
        return IntToText(p.w) + QLatin1String("w ") + IntToText(p.d) + QLatin1String("d ")
            + IntToText(p.h) + QLatin1String("h");
    if (p.d > 0)
        return IntToText(p.d) + QLatin1String("d ") + IntToText(p.h) + QLatin1String("h");
    if (p.h > 0)
        return IntToText(p.h) + QLatin1String("h ") + IntToText(p.m) + QLatin1String("m");
    return IntToText(p.m) + QLatin1String("m ") + IntToText(p.s) + QLatin1String("s");
}

QString FormatRuntime(qint32 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0s");
    const DurationParts p = SplitDuration(seconds);
    QString t;
    // Each prefix ends in a blank so minutes and seconds always follow: 90061 gives "1d 1h 1m 1s".
    if (p.w > 0)
        t = IntToText(p.w) + QLatin1String("w ") + IntToText(p.d) + QLatin1String("d ")
            + IntToText(p.h) + QLatin1String("h ");
    else if (p.d > 0)
        t = IntToText(p.d) + QLatin1String("d ") + IntToText(p.h) + QLatin1String("h ");
    else if (p.h > 0)
        t = IntToText(p.h) + QLatin1String("h ");
    return t + IntToText(p.m) + QLatin1String("m ") + IntToText(p.s) + QLatin1String("s");
}

QString FormatSeconds(qint32 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0s");
    const DurationParts p = SplitDuration(seconds);
    // Pads each unit to two characters; a week count above 99 widens the text.
    const auto two = [](qint32 n) { return IntToText(n).rightJustified(2, QLatin1Char(' ')); };
    return two(p.w) + QLatin1Char('w') + two(p.d) + QLatin1Char('d') + two(p.h) + QLatin1Char('h')
        + two(p.m) + QLatin1Char('m') + two(p.s) + QLatin1Char('s');
}

QString IntToThreeDigits(quint16 n)
{
    return QString::number(n > 999 ? 999 : n).rightJustified(3, QLatin1Char('0'));
}

QByteArray StripControlChars(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size());
    for (const char c : s) {
        // Compared as unsigned, so bytes of 128 and up, such as parts of UTF-8 sequences, are
        // kept.
        if (static_cast<unsigned char>(c) > 30)
            out.append(c);
    }
    return out;
}

QString StripControlChars(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.unicode() > 30)
            out.append(c);
    }
    return out;
}

QString TextFromBytes(const char *data, int size)
{
    QTextCodec::ConverterState state;
    // The state counts across the whole input, so one bad sequence sends the entire text through
    // Latin-1, not just that byte.
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data, size, &state);
    // A last byte that starts a sequence is left unfinished, not counted as
    // invalid: "caf\xE9" is Latin-1 too.
    return state.invalidChars > 0 || state.remainingChars > 0 ? QString::fromLatin1(data, size) : text;
}
