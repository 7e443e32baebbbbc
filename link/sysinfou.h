// System texts of the About box: processor family, board model, operating
// system, desktop, session type and C library version.
#pragma once

#include <QString>

// Filled by ReadBoardInfo; empty before it runs.
extern QString CpuName;      // at most 12 characters
extern QString BoardModel;   // at most 48 characters

// What ReadFirstLine gives for a file that cannot be opened.
extern const QString FirstLineMissingText;

// Processor family of the build (e.g. "ARM64", "x86_64").
QString BuildCpuFamily();

void ReadBoardInfo();
void ReadBoardInfoFrom(const QString &modelPath);

// First line of a text file with every NUL removed; FirstLineMissingText when
// the file cannot be opened.
QString ReadFirstLine(const QString &path);

// PRETTY_NAME of os-release, else the first line of issue; placeholders \n and
// \l, CR and LF removed.
QString GetOsName();
QString GetOsNameFrom(const QString &osReleasePath, const QString &issuePath);

QString GetDesktopName();   // XDG_CURRENT_DESKTOP, empty when unset
QString GetSessionType();   // XDG_SESSION_TYPE, empty when unset
QString GetLibcVersion();   // as the running C library reports it
