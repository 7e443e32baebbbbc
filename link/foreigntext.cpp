/*
 * Makes a text from the unit fit one log entry: a character it must not draw becomes U+FFFD, and a
 * text over maxChars is cut.
 */
#include "foreigntext.h"

namespace {

bool ShownAsItIs(char16_t c)
{
    if (c == u'\t')
        return true;
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c <= ForeignTextTopChar;
}

} // namespace

QString ElideForeign(const QString &text, int maxChars)
{
    const bool cut = text.size() > maxChars;
    const QString kept = cut ? text.left(maxChars) : text;
    QString shown;
    shown.reserve(kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        const QChar c = kept.at(i);
        if (ShownAsItIs(c.unicode())) {
            shown += c;
            continue;
        }
        // A high surrogate whose partner the cut removed still gives exactly one U+FFFD.
        shown += QChar(0xFFFD);
        // A pair of surrogates is one character.
        if (c.isHighSurrogate() && i + 1 < kept.size() && kept.at(i + 1).isLowSurrogate())
            ++i;
    }
    if (cut)
        shown += QStringLiteral("\u2026 (%1 bytes)").arg(text.toUtf8().size());
    return shown;
}
