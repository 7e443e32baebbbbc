/*
 * Turns colour names and decimal or $-hex texts into TColor values and picks a colour by serial
 * number from the start of the same name table. It also converts TColor to and from QColor and
 * builds the data and configuration folder paths from the environment.
 */
#include "colorsu.h"
#include "globalsu.h"

#include <limits>

namespace {

struct NamedColour { const char *name; TColor value; };

// The lookup matches the upper-cased name exactly; SerialColour uses the first 17 entries by
// index.
const NamedColour Names[] = {
    {"BLACK", 0x000000},   {"MAROON", 0x000080}, {"GREEN", 0x008000},  {"OLIVE", 0x008080},
    {"NAVY", 0x800000},    {"PURPLE", 0x800080}, {"TEAL", 0x808000},   {"GREY", 0x808080},
    {"SILVER", 0xC0C0C0},  {"RED", 0x0000FF},    {"ORANGE", 0x00A5FF}, {"LIME", 0x00FF00},
    {"YELLOW", 0x00FFFF},  {"BLUE", 0xFF0000},   {"FUCHSIA", 0xFF00FF}, {"AQUA", 0xFFFF00},
    {"WHITE", 0xFFFFFF},   {"LTGREY", 0xC0C0C0}, {"DKGREY", 0x808080}, {"VARNIK", 0x800040},
    {"DELTA", 0x2175FD},
};

// The first 17 names, in order, are the serial colours.
constexpr int SerialCount = 17;

int HexValue(ushort c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal with optional sign, or "$" and up to 32 bits of hex digits.
bool ParseColourNumber(const QString &s, TColor &out)
{
    if (s.isEmpty())
        return false;
    // Each hex digit is checked, and the running value may not pass 32 bits: "$FFFFFFFF" is
    // accepted and becomes -1 as a TColor, while nine F digits fail.
    if (s.at(0) == QLatin1Char('$')) {
        if (s.size() < 2)
            return false;
        quint64 v = 0;
        for (int i = 1; i < s.size(); ++i) {
            const int h = HexValue(s.at(i).unicode());
            if (h < 0)
                return false;
            v = v * 16 + quint64(h);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        out = TColor(quint32(v));
        return true;
    }
    int i = 0;
    bool negative = false;
    if (s.at(0) == QLatin1Char('+') || s.at(0) == QLatin1Char('-')) {
        negative = s.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i >= s.size())
        return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const ushort c = s.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound of 2147483648 lets "-2147483648" through; after the sign, anything above
        // 2147483647 is refused, so "+2147483648" fails.
        if (v > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<qint32>::max())
        return false;
    out = TColor(v);
    return true;
}

} // namespace

TColor ColourFromName(const QString &name)
{
    QByteArray upper;
    upper.reserve(name.size());
    bool ascii = true;
    // Any character above 127 skips the name table and goes straight to number parsing; only a-z
    // are upper-cased.
    for (const QChar ch : name) {
        const ushort c = ch.unicode();
        if (c > 127) {
            ascii = false;
            break;
        }
        upper.append(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    if (ascii) {
        for (const NamedColour &n : Names) {
            if (upper == n.name)
                return n.value;
        }
    }
    TColor v;
    return ParseColourNumber(name, v) ? v : clDefault;
}

TColor SerialColour(qint32 n)
{
    // The double modulo keeps the index in 0..16 for negative numbers: -1 gives (-1 + 17) % 17 =
    // 16.
    const int i = ((n % SerialCount) + SerialCount) % SerialCount;
    return Names[i].value;
}

QColor TColorToQColor(TColor c)
{
    if (c == clDefault)
        return QColor();
    // Red comes from the low byte and blue from the third; the top byte is ignored.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor QColorToTColor(const QColor &c)
{
    if (!c.isValid())
        return clDefault;
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QString ConfigDir;
QString DataDir;

QString HomeFolderFromEnv()
{
    // Tries HOME, then TEMP, TMP and TMPDIR, then /tmp/; the result always ends with '/'.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        for (const char *name : {"TEMP", "TMP", "TMPDIR"}) {
            home = qEnvironmentVariable(name);
            if (!home.isEmpty())
                break;
        }
        if (home.isEmpty())
            home = QStringLiteral("/tmp/");
    }
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    return home;
}

void InitFolders()
{
    const QString home = HomeFolderFromEnv();
    DataDir = home + QStringLiteral("Varnik Tolvrek Service/PSU Zenvold/");
    ConfigDir = home + QStringLiteral(".config/Varnik Tolvrek Service/PSU Zenvold/");
    PollInterval = 86;
    PollIdleSleep = 10;
}
