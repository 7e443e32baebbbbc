#include "numtext.h"

#include <QLocale>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace {

locale_t CLocale()
{
    // Never freed: lives for the whole process and is shared by all threads.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The trimmed text as ASCII, or false when it holds anything else.
bool ToAscii(QStringView text, std::string &out)
{
    const QStringView t = text.trimmed();
    out.clear();
    out.reserve(size_t(t.size()));
    for (const QChar ch : t) {
        if (ch.unicode() > 127)
            return false;
        out.push_back(char(ch.unicode()));
    }
    return true;
}

// [+-] digits [. digits] [e [+-] digits], with at least one mantissa digit.
bool IsDecimalNumber(const std::string &s)
{
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && IsAsciiDigit(s[i])) { ++i; ++digits; }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && IsAsciiDigit(s[i])) { ++i; ++digits; }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < n && IsAsciiDigit(s[i])) { ++i; ++expDigits; }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// Writes v with to_chars; non-finite values come out as "nan"/"inf" with sign.
std::string ToChars(double v, std::chars_format fmt, int precision)
{
    // Fixed notation of the largest double has 309 integer digits.
    std::string buf(size_t(precision) + 400, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    buf.resize(res.ec == std::errc() ? size_t(res.ptr - buf.data()) : 0);
    return buf;
}

constexpr int MaxFieldSize = 4096;   // width and precision beyond this are clamped

int ReadCount(const char *&p)
{
    int n = 0;
    while (IsAsciiDigit(*p)) {
        if (n < MaxFieldSize)
            n = n * 10 + (*p - '0');
        ++p;
    }
    return n < MaxFieldSize ? n : MaxFieldSize;
}

// One conversion; p points after the '%'. Returns false when the
// conversion is not a floating-point one (it is then copied unchanged).
bool FormatConversion(const char *&p, double v, std::string &out)
{
    bool left = false, plus = false, space = false, zero = false, alt = false;
    for (;; ++p) {
        if (*p == '-') left = true;
        else if (*p == '+') plus = true;
        else if (*p == ' ') space = true;
        else if (*p == '0') zero = true;
        else if (*p == '#') alt = true;
        else break;
    }
    const int width = ReadCount(p);
    int precision = 6;
    if (*p == '.') {
        ++p;
        precision = ReadCount(p);
    }
    if (*p == 'l' || *p == 'L')
        ++p;

    std::chars_format fmt;
    const char conv = *p;
    switch (conv) {
    case 'f': case 'F': fmt = std::chars_format::fixed; break;
    case 'e': case 'E': fmt = std::chars_format::scientific; break;
    case 'g': case 'G': fmt = std::chars_format::general; break;
    default: return false;
    }
    ++p;

    const bool finite = std::isfinite(v);
    std::string body = ToChars(v, fmt, precision);
    if (alt && finite && fmt == std::chars_format::general) {
        // "%#g" keeps its trailing zeros: the style %g picks, at full precision.
        const int p = precision == 0 ? 1 : precision;
        const std::string sci = ToChars(v, std::chars_format::scientific, p - 1);
        const size_t e = sci.find('e');
        const int x = e == std::string::npos ? 0 : std::atoi(sci.c_str() + e + 1);
        body = x < p && x >= -4 ? ToChars(v, std::chars_format::fixed, p - 1 - x) : sci;
    }
    std::string sign;
    if (!body.empty() && body[0] == '-') {
        sign = "-";
        body.erase(0, 1);
    } else if (plus) {
        sign = "+";
    } else if (space) {
        sign = " ";
    }
    if (alt && finite && body.find('.') == std::string::npos) {
        const size_t e = body.find_first_of("eE");
        body.insert(e == std::string::npos ? body.size() : e, 1, '.');
    }
    if (conv == 'F' || conv == 'E' || conv == 'G') {
        for (char &c : body)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
    }

    const size_t len = sign.size() + body.size();
    const size_t pad = size_t(width) > len ? size_t(width) - len : 0;
    if (left) {
        out += sign;
        out += body;
        out.append(pad, ' ');
    } else if (zero && finite) {
        out += sign;
        out.append(pad, '0');
        out += body;
    } else {
        out.append(pad, ' ');
        out += sign;
        out += body;
    }
    return true;
}

} // namespace

bool TryParseDouble(const QString &text, double &out) { return TryParseDouble(QStringView(text), out); }

bool TryParseDouble(QStringView text, double &out)
{
    std::string s;
    if (!ToAscii(text, s) || !IsDecimalNumber(s))
        return false;
    char *end = nullptr;
    const double v = strtod_l(s.c_str(), &end, CLocale());
    // Underflow to a tiny or zero value is accepted; only overflow fails.
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

double ParseDoubleOr(const QString &text, double fallback)
{
    double v;
    return TryParseDouble(text, v) ? v : fallback;
}

bool TryParseInt(const QString &text, qint64 &out) { return TryParseInt(QStringView(text), out); }

bool TryParseInt(QStringView text, qint64 &out)
{
    std::string s;
    if (!ToAscii(text, s) || s.empty())
        return false;
    const char *first = s.data();
    const char *last = s.data() + s.size();
    if (*first == '+' || *first == '-') {
        if (s.size() < 2 || !IsAsciiDigit(first[1]))
            return false;
        if (*first == '+')
            ++first;   // from_chars takes no "+"
    } else if (!IsAsciiDigit(*first)) {
        return false;
    }
    qint64 v = 0;
    const auto res = std::from_chars(first, last, v, 10);
    if (res.ec != std::errc() || res.ptr != last)
        return false;
    out = v;
    return true;
}

QString FormatFixed(double v, int decimals)
{
    if (decimals < 0)
        decimals = 6;   // as printf treats a negative precision
    if (decimals > MaxFieldSize)
        decimals = MaxFieldSize;
    return QString::fromLatin1(ToChars(v, std::chars_format::fixed, decimals).c_str());
}

QString FormatPrintf(const char *fmt, double v)
{
    std::string out;
    if (!fmt)
        return QString();
    bool used = false;   // printf reads its one argument once
    for (const char *p = fmt; *p;) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        if (used || !FormatConversion(p, v, out)) {
            // Not ours: keep the text of the conversion as it stands.
            if (*p)
                ++p;
            out.append(start, size_t(p - start));
            continue;
        }
        used = true;
    }
    return QString::fromLatin1(out.c_str());
}

qint64 Round(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact as a double; every double at or above it is out of range.
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    const double f = std::floor(x);
    const double diff = x - f;   // exact for doubles
    qint64 r = qint64(f);
    if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0))
        ++r;
    return r;
}

void UseCNumbers()
{
    setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}
