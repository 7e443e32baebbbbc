// The program's start: command line, help and version output, window creation
// and the connect decision.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Options as "-x value" / "-x", or "--long=value" / "--long".
class CommandLine {
public:
    explicit CommandLine(const QStringList &args);  // arguments without the program name
    bool hasOption(char shortName, const QString &longName) const;
    QString optionValue(char shortName, const QString &longName) const;
    const QStringList &arguments() const { return m_args; }

private:
    int findOption(char shortName, const QString &longName) const;
    QStringList m_args;
};

QByteArray HelpOutput();
QByteArray VersionOutput();

// Help or version requested by the first argument: writes the text to `out`
// and returns true (the program then ends with exit code 0).
bool EarlyRequest(const QStringList &args, QByteArray &out);

class TPsuFrontpF;
class Tpsucomf;
class TNgrafF;
class TWVarnikMsg;

struct StartedWindows {
    TPsuFrontpF *main = nullptr;
    Tpsucomf *comm = nullptr;
    TNgrafF *graph = nullptr;
    TWVarnikMsg *msgWindow = nullptr;
    bool connectRequested = false;
};

// Everything between the application object and the event loop.
// `afterConfiguration` runs where the configuration has been loaded.
// `shiftHeld` tells whether Shift is held at start (the keyboard when empty);
// it decides only the automatic connect.
StartedWindows StartProgram(const CommandLine &cmd,
                            const std::function<void(StartedWindows &)> &afterConfiguration = {},
                            const std::function<bool()> &shiftHeld = {});

// The application title, never used as display name (it would be appended to
// every window title).
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

extern const QString FirstUseHint;
