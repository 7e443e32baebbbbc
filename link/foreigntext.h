// Texts from outside (replies of the unit) as one log entry shows them.
#pragma once

#include <QString>

constexpr int ForeignTextShown = 200;

// The text with control characters (tab aside) shown as U+FFFD; beyond
// maxChars characters it is cut and "… (N bytes)" tells its whole size, so
// one entry of the bounded log stays small whatever the unit sent.
QString ElideForeign(const QString &text, int maxChars = ForeignTextShown);
