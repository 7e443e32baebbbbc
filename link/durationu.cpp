#include "durationu.h"

#include <limits>

namespace {

constexpr qint32 NotADuration = -3;
constexpr qint64 MaxSeconds = std::numeric_limits<qint32>::max();

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A run of ASCII digits as a number; false when empty or above 32 bits.
bool DigitsToNumber(const QString &digits, qint64 &out)
{
    if (digits.isEmpty())
        return false;
    qint64 v = 0;
    for (const QChar c : digits) {
        if (!IsAsciiDigit(c))
            return false;
        v = v * 10 + (c.unicode() - '0');
        if (v > MaxSeconds)
            return false;
    }
    out = v;
    return true;
}

qint64 UnitWeight(QChar unit)
{
    switch (unit.unicode()) {
    case 'W': return 604800;
    case 'D': return 86400;
    case 'H': return 3600;
    case 'M': return 60;
    default: return 1;   // 'S'
    }
}

} // namespace

QString DurationToken(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return QString(c);
    const ushort upper = (u >= 'a' && u <= 'z') ? ushort(u - 'a' + 'A') : u;
    switch (upper) {
    case 'W': case 'D': case 'H': case 'M': case 'S': {
        const QChar t[3] = { QLatin1Char('!'), QChar(upper), QLatin1Char('*') };
        return QString(t, 3);
    }
    default:
        return QString();
    }
}

qint32 ParseDuration(const QString &text)
{
    QString tokens;
    for (const QChar c : text)
        tokens += DurationToken(c);

    qint64 n = 0;
    bool plain = !tokens.isEmpty();
    for (const QChar c : tokens)
        plain = plain && IsAsciiDigit(c);
    if (plain)
        return DigitsToNumber(tokens, n) ? qint32(n) : NotADuration;

    // Sums are kept in 64 bits so a large count of weeks cannot wrap.
    qint64 total = 0;
    for (;;) {
        const int star = tokens.indexOf(QLatin1Char('*'));
        if (star < 0)
            return NotADuration;
        // A group is always digits, "!", the unit letter and "*".
        const int bang = star - 2;
        if (bang < 0 || !DigitsToNumber(tokens.left(bang), n))
            return NotADuration;
        total += n * UnitWeight(tokens.at(star - 1));
        if (total > MaxSeconds)
            return NotADuration;
        tokens.remove(0, star + 1);
        if (tokens.size() < 3) {
            if (!tokens.isEmpty() && DigitsToNumber(tokens, n))
                total += n;
            return total > MaxSeconds ? NotADuration : qint32(total);
        }
    }
}

QString ExpandEscapes(const QString &s)
{
    // Each escape in turn over the whole text: what a replacement brings
    // together is not looked at again.
    QString t = s;
    t.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    t.replace(QLatin1String("\\t"), QLatin1String("\t"));
    t.replace(QLatin1String("\\s"), QLatin1String(" "));
    t.replace(QLatin1String("\\e"), QLatin1String("\x1b"));
    t.replace(QLatin1String("\\z"), QString());
    return t;
}
