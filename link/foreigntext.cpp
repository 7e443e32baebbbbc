#include "foreigntext.h"

QString ElideForeign(const QString &text, int maxChars)
{
    const bool cut = text.size() > maxChars;
    QString shown = cut ? text.left(maxChars) : text;
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            c = QChar(0xFFFD);
    }
    if (cut)
        shown += QStringLiteral("\u2026 (%1 bytes)").arg(text.toUtf8().size());
    return shown;
}
