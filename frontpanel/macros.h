// The twelve macro buttons of the Macro tab: captions, hints, places, and
// what a click hands to the link. Plain functions of the configured texts.
#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>
#include <array>

constexpr int MacroCount = 12;
// Indexed 1..12 like MacroCaptions and MacroCommands; index 0 is unused.
using MacroTexts = std::array<QString, MacroCount + 1>;

extern const QString NotConnectedText;   // " Error: The PSU is Not Connected!"
extern const QString NotReadyText;       // connected, but the unit is not identified yet
extern const QString MacroEditingText;   // "For Macro editing, look into configuration file please..."

// Why a request cannot go to the unit now; empty when it can.
QString LinkRefusalText(bool connected, bool identified);

// The configuration's default: macro 3 reads the identification when both
// its caption and its command are empty.
void ApplyMacroDefaults(MacroTexts &captions, MacroTexts &commands);

// The hint of a button with a caption.
QString MacroHint(const QString &command);
// Two columns, six rows; k = 1..12.
QRect MacroButtonBounds(int k);

struct MacroButtonInfo {
    int Tag = 0;        // k
    QString Caption;
    QString Hint;
    bool Enabled = false;
    QRect Bounds;
};
// Button k - 1 of the result is macro k.
std::array<MacroButtonInfo, MacroCount> MacroButtonsFor(const MacroTexts &captions, const MacroTexts &commands);

// A click on the button with the given Tag.
struct MacroRunRequest {
    // MacroCommand := Command, then SendMessage(CommHandle, LinkCommand, 30, 0): the
    // request takes its copy of the text before another click can replace it.
    bool Send = false;
    QString Command;
    QString MemoText;     // the text of MacroMe when Send ("Running Macro " + caption)
    QString StatusText;   // for the status bar when nothing is sent
};
MacroRunRequest MacroButtonRun(int tag, const MacroTexts &captions, const MacroTexts &commands, bool connected,
                               bool identified);

// The text of MacroMe after the link's answer: FrontpCommand 502 shows the
// reply, 503 adds "Done." on a line of its own; other codes leave it.
QString MacroMemoText(int frontpCode, const QString &memo, const QString &reply);
