// What the fuzz targets share: a reader that takes typed values off the front
// of the input, reference parsers built on the C library, and a check that
// ends the run with the failing values.
#pragma once

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

[[noreturn]] inline void FuzzFail(const char *what, const char *file, int line, const QString &detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, what,
                 detail.toUtf8().constData());
    std::abort();
}

// On failure prints the condition and `detail` (a QString), then aborts so
// libFuzzer keeps the input.
#define FUZZ_CHECK(cond, detail)                                      \
    do {                                                              \
        if (!(cond))                                                  \
            FuzzFail(#cond, __FILE__, __LINE__, (detail));            \
    } while (0)

// Takes values off the front of the fuzz input; past the end every value is 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_p(data), m_n(size) {}

    uint8_t byte()
    {
        if (m_n == 0)
            return 0;
        --m_n;
        return *m_p++;
    }
    bool flag() { return byte() & 1; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // Any bit pattern, nan and inf included.
    double bits()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    // Up to maxBytes of the input as they stand.
    QByteArray bytes(size_t maxBytes)
    {
        const size_t n = maxBytes < m_n ? maxBytes : m_n;
        QByteArray b(reinterpret_cast<const char *>(m_p), int(n));
        m_p += n;
        m_n -= n;
        return b;
    }
    QByteArray rest() { return bytes(m_n); }
    size_t left() const { return m_n; }

private:
    const uint8_t *m_p;
    size_t m_n;
};

// The reference for integer texts: strtoll on a trimmed ASCII text of an
// optional sign and digits only.
inline bool RefInt(const QString &text, long long &out)
{
    const QString t = text.trimmed();
    std::string s;
    for (const QChar c : t) {
        if (c.unicode() > 127)
            return false;
        s.push_back(char(c.unicode()));
    }
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0')
        return false;
    out = v;
    return true;
}

inline bool RefInt32(const QString &text, int32_t &out)
{
    long long v = 0;
    if (!RefInt(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

// The reference for decimal texts: strtod (C locale) on a trimmed ASCII text
// of digits, signs, "." and "e" only, wholly consumed and finite.
inline bool RefDouble(const QString &text, double &out)
{
    const QString t = text.trimmed();
    std::string s;
    for (const QChar c : t) {
        const ushort u = c.unicode();
        const bool allowed = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e'
            || u == 'E';
        if (!allowed)
            return false;
        s.push_back(char(u));
    }
    if (s.empty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The text with its bytes escaped, for failure messages.
inline QString Shown(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c.unicode() >= 32 && c.unicode() < 127)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

inline QString Num(double v) { return QString::number(v, 'g', 17); }

// Received bytes as the link worker hands them to the parsers: UTF-8, one
// reply line per query joined by ";".
inline QString ReplyText(const QByteArray &received)
{
    QString reply = QString::fromUtf8(received);
    reply.replace(QLatin1Char('\n'), QLatin1Char(';'));
    if (reply.endsWith(QLatin1Char(';')))
        reply.chop(1);
    return reply;
}
