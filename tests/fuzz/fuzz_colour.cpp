// Colour names as the command line and the user data give them: names in any
// case, decimal and "$" hex numbers against strtoll/strtoull, and values
// written out and read back.
#include <QColor>
#include <cctype>
#include <cerrno>

#include "colorsu.h"
#include "fuzzcheck.h"

namespace {

// The 21 names ColourFromName should know. CheckText and CheckValue both use the literal count 21,
// so a change to this table needs both loops changed too.
const char *const Names[] = {"BLACK", "MAROON", "GREEN", "OLIVE", "NAVY", "PURPLE", "TEAL",
                             "GREY", "SILVER", "RED", "ORANGE", "LIME", "YELLOW", "BLUE",
                             "FUCHSIA", "AQUA", "WHITE", "LTGREY", "DKGREY", "VARNIK", "DELTA"};

// Decimal with a sign or "$" hex, as they stand (no blanks), within 32 bits.
bool RefNumber(const QString &text, TColor &out)
{
    const QByteArray s = text.toLatin1();
    // Text that does not survive a Latin-1 round trip holds a character outside Latin-1 and is not
    // a number. Only texts that survive reach the byte checks below.
    if (text.isEmpty() || QString::fromLatin1(s) != text)
        return false;
    if (s.at(0) == '$') {
        // A lone "$" is rejected, and so is a sign after it. strtoull would accept a sign there.
        if (s.size() < 2 || s.at(1) == '+' || s.at(1) == '-')
            return false;
        // Every character after "$" must be a hex digit, because strtoull would otherwise stop at
        // the first other character and still return a value.
        for (int i = 1; i < s.size(); ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(s.at(i))))
                return false;
        }
        // errno is cleared so that an ERANGE left by an earlier call is not taken for this one.
        // "$100000000" is 4294967296 and is rejected because it is over 32 bits.
        errno = 0;
        const unsigned long long v = std::strtoull(s.constData() + 1, nullptr, 16);
        if (errno == ERANGE || v > 0xFFFFFFFFull)
            return false;
        out = TColor(quint32(v));
        return true;
    }
    // Decimal text is digits with at most one leading sign. A lone "+" passes this loop, and what
    // happens to it then rests on RefInt.
    for (int i = 0; i < s.size(); ++i) {
        const char c = s.at(i);
        if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '+' || c == '-')))
            return false;
    }
    long long v = 0;
    // Decimal is held to the signed 32-bit range. "2147483648" is refused even though "$80000000"
    // is accepted.
    if (!RefInt(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = TColor(v);
    return true;
}

void CheckText(const QString &text)
{
    const TColor c = ColourFromName(text);
    TColor ref = clDefault;
    bool named = false;
    QByteArray upper;
    bool ascii = true;
    // Each character's upper-case code is cut to 7 bits. That could make a non-ASCII character
    // look like a letter, so the ascii flag keeps such text out of the name search.
    for (const QChar ch : text) {
        if (ch.unicode() > 127)
            ascii = false;
        upper.append(char(ch.toUpper().unicode() & 0x7F));
    }
    // The whole text must equal a name in some mix of cases. Its expected colour comes from
    // ColourFromName on the upper-case name, so this checks case-folding, not the colour values.
    for (int i = 0; ascii && i < 21 && !named; ++i) {
        named = upper == Names[i];
        if (named)
            ref = ColourFromName(QLatin1String(Names[i]));
    }
    if (!named && !RefNumber(text, ref))
        ref = clDefault;
    FUZZ_CHECK(c == ref, Shown(text) + QStringLiteral(" gave ") + QString::number(c)
                             + QStringLiteral(", expected ") + QString::number(ref));
}

void CheckValue(FuzzInput &in)
{
    const TColor v = TColor(in.u32());
    FUZZ_CHECK(ColourFromName(QString::number(v)) == v, QString::number(v));
    // A value written as "$" hex must read back the same in lower-case and in upper-case digits.
    FUZZ_CHECK(ColourFromName(QStringLiteral("$") + QString::number(quint32(v), 16)) == v, QString::number(v));
    FUZZ_CHECK(ColourFromName(QStringLiteral("$") + QString::number(quint32(v), 16).toUpper()) == v,
               QString::number(v));
    // For every value except clDefault, the QColor keeps the low 24 bits. Red comes from the low
    // byte and blue from bits 16 to 23, so 0x00FF0000 gives blue 255 and red 0.
    if (v != clDefault) {
        const QColor q = TColorToQColor(v);
        FUZZ_CHECK(q.isValid() && QColorToTColor(q) == (v & 0xFFFFFF), QString::number(v));
        FUZZ_CHECK(q.red() == (v & 0xFF) && q.blue() == ((v >> 16) & 0xFF), QString::number(v));
    }
    // SerialColour of any signed 32-bit input must have no bits above the low 24.
    const TColor serial = SerialColour(qint32(in.u32()));
    FUZZ_CHECK((serial & ~0xFFFFFF) == 0, QString::number(serial));

    // A table name in mixed case.
    const QString name = QLatin1String(Names[in.byte() % 21]);
    QString mixed;
    for (const QChar c : name)
        mixed += (in.byte() & 1) ? c.toLower() : c;
    FUZZ_CHECK(ColourFromName(mixed) == ColourFromName(name) && ColourFromName(name) != clDefault, mixed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // A first byte of 1 runs the value checks. Any other first byte makes the rest a UTF-8 text.
    if (in.byte() == 1) {
        CheckValue(in);
        return 0;
    }
    CheckText(QString::fromUtf8(in.rest()));
    return 0;
}
