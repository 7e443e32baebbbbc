// Texts from outside (replies of the unit) as one log entry shows them.
#pragma once

#include <QString>

constexpr int ForeignTextShown = 200;
// The last character of a foreign text shown as it is (the end of Latin-1).
// Each character drawn stays in the font caches for good, and one beyond
// the window font's needs a fallback font loaded: a peer sending random
// bytes would otherwise fill them with every glyph the fonts have.
constexpr char16_t ForeignTextTopChar = 0x00FF;

// The text with control characters (tab aside) and characters beyond
// ForeignTextTopChar shown as U+FFFD, one per character; beyond maxChars
// characters it is cut and "… (N bytes)" tells its whole size, so one entry
// of the bounded log stays small whatever the unit sent.
QString ElideForeign(const QString &text, int maxChars = ForeignTextShown);
