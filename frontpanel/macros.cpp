/*
 * Turns the configured macro captions and commands into button descriptions, and into what one
 * click should do, without touching widgets or the link. MacroButtonsFor lays out all twelve
 * buttons. MacroButtonRun decides for a click whether to send or which status text to show
 * instead. MacroMemoText updates the memo once the link has answered.
 */
#include "macros.h"

const QString NotConnectedText = QStringLiteral(" Error: The PSU is Not Connected!");
const QString NotReadyText = QStringLiteral(" Error: The PSU is not ready yet, nothing was sent!");
const QString MacroEditingText = QStringLiteral("For Macro editing, look into configuration file please...");

QString LinkRefusalText(bool connected, bool identified)
{
    if (!connected)
        return NotConnectedText;
    // Before identification the link drops requests.
    if (!identified)
        return NotReadyText;
    return QString();
}

void ApplyMacroDefaults(MacroTexts &captions, MacroTexts &commands)
{
    if (captions[3].isEmpty() && commands[3].isEmpty()) {
        captions[3] = QStringLiteral("Read Identification");
        commands[3] = QStringLiteral("*idn?");
    }
}

QString MacroHint(const QString &command)
{
    if (command.contains(QLatin1Char('?')))
        return command + QStringLiteral("\nResult will be shown in Status Bar...");
    return QStringLiteral("Send Command: \"") + command + QStringLiteral("\" to device.");
}

QRect MacroButtonBounds(int k)
{
    // Odd k go to the left column (x 12), even k to the right (x 256), and row (k-1)/2 steps 33 px
    // down; k = 4 gives x 256, y 49.
    return QRect(k % 2 == 1 ? 12 : 256, 16 + 33 * ((k - 1) / 2), 228, 27);
}

std::array<MacroButtonInfo, MacroCount> MacroButtonsFor(const MacroTexts &captions, const MacroTexts &commands)
{
    std::array<MacroButtonInfo, MacroCount> buttons;
    for (int k = 1; k <= MacroCount; ++k) {
        MacroButtonInfo &b = buttons[size_t(k - 1)];
        b.Tag = k;
        b.Caption = captions[size_t(k)];
        b.Bounds = MacroButtonBounds(k);
        b.Enabled = !b.Caption.isEmpty();
        b.Hint = b.Enabled ? MacroHint(commands[size_t(k)]) : MacroEditingText;
    }
    return buttons;
}

MacroRunRequest MacroButtonRun(int tag, const MacroTexts &captions, const MacroTexts &commands, bool connected,
                               bool identified)
{
    MacroRunRequest r;
    // A tag out of range gives the default request: Send false and every text empty.
    if (tag < 1 || tag > MacroCount)
        return r;
    r.Command = commands[size_t(tag)];
    // The link's refusal is checked first, so a disconnected unit reports that even for an empty
    // macro; MacroEditingText only comes when the link would accept.
    r.StatusText = LinkRefusalText(connected, identified);
    // An empty command would send an empty line; a button without caption is not offered.
    if (r.StatusText.isEmpty() && (r.Command.trimmed().isEmpty() || captions[size_t(tag)].isEmpty()))
        r.StatusText = MacroEditingText;
    r.Send = r.StatusText.isEmpty();
    if (r.Send)
        r.MemoText = QStringLiteral("Running Macro ") + captions[size_t(tag)];
    return r;
}

QString MacroMemoText(int frontpCode, const QString &memo, const QString &reply)
{
    if (frontpCode == 502)
        return reply;
    if (frontpCode == 503)
        return memo + QStringLiteral("\nDone.");
    return memo;
}
