// The unit's status page: any reply is read; a value whose tag is missing is
// empty, values keep within their windows and hold no control characters, the
// indicator bits are set only by their tags, and values put on a page where
// they belong are read back.
#include "fuzzcheck.h"
#include "webstatus.h"

namespace {

// Looks for any character in the Unicode Other_Control category.
bool HasControl(const QString &s)
{
    for (const QChar c : s) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A value must have no control characters, fit within its window, and be empty unless the cleaned
// reply holds its tag.
void CheckValue(const QString &value, const QString &cleaned, const char *marker, int maxChars,
                const QString &shown)
{
    FUZZ_CHECK(!HasControl(value), shown + QStringLiteral(" value ") + Shown(value));
    FUZZ_CHECK(value.size() <= maxChars, shown + QStringLiteral(" value ") + Shown(value));
    FUZZ_CHECK(value.isEmpty() || cleaned.contains(QLatin1String(marker)), shown + QLatin1Char(' ') + marker);
}

void CheckReply(const QByteArray &reply)
{
    // The cleaned text comes from the UTF-8 decoding of the bytes, while the reader is given the
    // raw bytes; each value's tag is looked for in the cleaned text.
    const QString cleaned = CleanWebReply(QString::fromUtf8(reply.constData(), reply.size()));
    const WebStatusValues v = ReadWebStatusReply(reply);
    const QString shown = Shown(cleaned.left(400));
    // Temperature, fan and mains may hold up to 5 characters, and the uptime up to 41.
    CheckValue(v.Temperature, cleaned, "<system>", 5, shown);
    CheckValue(v.Fan, cleaned, "<fan>", 5, shown);
    CheckValue(v.Mains, cleaned, "<vac>", 5, shown);
    CheckValue(v.Uptime, cleaned, "<onlinetime>", 41, shown);
    // Cleaning must leave no CR or LF behind.
    FUZZ_CHECK(!cleaned.contains(QLatin1Char('\r')) && !cleaned.contains(QLatin1Char('\n')), shown);
    const int at = cleaned.indexOf(QLatin1String("<indicators>"));
    // The indicators tag counts only from index 10 on. A missing tag (-1) or one in the first ten
    // characters gives WebNoIndicators.
    if (at < 10) {
        FUZZ_CHECK(v.Indicators == WebNoIndicators, shown);
    } else {
        FUZZ_CHECK(v.Indicators >= 0 && v.Indicators <= 7, shown);
        const char *const tags[] = {"<SYSERR>", "<ETH>", "<INTERF>"};
        // Bit 0 is SYSERR, bit 1 is ETH and bit 2 is INTERF, and each is set exactly when its tag
        // appears at index 10 or later. For example, SYSERR and INTERF give 5.
        for (int b = 0; b < 3; ++b)
            FUZZ_CHECK(bool(v.Indicators & (1 << b)) == (cleaned.indexOf(QLatin1String(tags[b])) >= 10), shown);
    }
    // The line shown for any values must have no control characters either.
    const QString line = WebStatusLine(v);
    FUZZ_CHECK(!HasControl(line), shown);
}

// A page made of the given values in their places, read back.
void CheckPage(FuzzInput &in)
{
    // Builds a value of 0 to maxChars characters from printable ASCII 33–126, so it has no spaces.
    auto value = [&in](int maxChars) {
        QString s;
        const int n = in.byte() % (maxChars + 1);
        for (int i = 0; i < n; ++i) {
            const char c = char(33 + in.byte() % 94);
            if (c == '<' || c == ';')
                s += QLatin1Char('x');   // a tag or a joint would be another page
            else
                s += QLatin1Char(c);
        }
        return s;
    };
    const QString temp = value(5), fan = value(5), mains = value(5), uptime = value(41);
    // The three low bits choose which indicator tags are written, and the same bits must be read
    // back.
    const int flags = in.byte() & 7;
    // The page is built with either line ending, so the reader is tried with both.
    const QByteArray crlf = in.flag() ? "\r\n" : "\n";
    QString page = QStringLiteral("<html><body>") + QString::fromLatin1(crlf);
    page += QStringLiteral("<system><name>T</name><value>") + temp + QStringLiteral("</value></system>") + crlf;
    page += QStringLiteral("<fan><value>") + fan + QStringLiteral("</value></fan>") + crlf;
    page += QStringLiteral("<vac><value>") + mains + QStringLiteral("</value></vac>") + crlf;
    page += QStringLiteral("<onlinetime><printas>") + uptime + QStringLiteral("</printas></onlinetime>") + crlf;
    // The indicators tag comes after every other line, well past index 10, so it is always read.
    page += QStringLiteral("<indicators>");
    if (flags & 1)
        page += QStringLiteral("<SYSERR>");
    if (flags & 2)
        page += QStringLiteral("<ETH>");
    if (flags & 4)
        page += QStringLiteral("<INTERF>");
    page += QStringLiteral("</indicators></body></html>") + crlf;
    const WebStatusValues v = ReadWebStatusReply(page.toUtf8());
    const QString shown = Shown(page);
    FUZZ_CHECK(v.Temperature == temp && v.Fan == fan && v.Mains == mains, shown);
    FUZZ_CHECK(v.Uptime == uptime, shown + QStringLiteral(" read ") + Shown(v.Uptime));
    FUZZ_CHECK(v.Indicators == flags, shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // A first byte of 'P' builds a page; any other byte reads the rest as an arbitrary reply.
    if (in.byte() == 'P') {
        CheckPage(in);
        return 0;
    }
    CheckReply(in.rest());
    return 0;
}
