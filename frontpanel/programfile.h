// Program files "*.time": the [Timing] section (eight channels) and the
// [Curve] section (the steps), keys with a three-digit suffix, quantities in
// thousandths. The configuration file holds the same two sections and uses
// the section reader and writer below.
#pragma once

#include <QString>
#include <QStringList>

#include "programrunner.h"

class IniFile;

// Reads both sections into program: the stored values only, so a channel's
// used run time and a step's time left stay. Any 32-bit integer is read as
// stored (a time of -3 is one that did not parse when it was entered).
// Missing keys give the defaults (-1, and -0.001 V / A for the set-points);
// a value that is not a 32-bit integer gives the default too, with one line
// in *problems. The curve has as many steps as the last step whose duration
// is 0 or more, two when none has one.
void ReadProgramSections(const IniFile &ini, ProgramData &program, QStringList *problems = nullptr);

// Empty when every stored value of the program reads back as it is written;
// otherwise names the first one that would not (a set-point whose thousandths
// do not fit 32 bits, or not a number), e.g.
// "step 2 V: 3000000 is out of range (-2147483.648 .. 2147483.647)".
// The steps themselves are not checked: last steps with a duration below 0
// (-3, one that did not parse) are written, and the reader's step count above
// drops them.
QString ProgramStoreProblem(const ProgramData &program);

// Writes the channels into [Timing] (in place, 40 keys) and replaces [Curve]
// by the steps. Other sections and keys stay as they are.
void WriteProgramSections(IniFile &ini, const ProgramData &program);

// Whole files. Load: false when the file cannot be read (message in *error;
// program unchanged); a readable file always loads, *problems lists what was
// replaced by defaults. Save: keeps other sections of an existing file and
// writes the file at once; false with *error when it fails, and false
// without touching the file when ProgramStoreProblem finds a value.
bool LoadProgramFile(const QString &path, ProgramData &program, QStringList *problems, QString *error);
bool SaveProgramFile(const QString &path, const ProgramData &program, QString *error);

// The name Save as writes: ".time" appended unless it ends in ".time" (any case).
QString ProgramFileNameFor(const QString &chosen);
