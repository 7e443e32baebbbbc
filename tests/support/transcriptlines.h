// Picking lines out of the simulator's transcript.
#pragma once

#include <QStringList>

// Lines that set a value or switch the output; lines of queries alone left out.
QStringList ChangingLines(const QStringList &transcript);

// A poll line of the link, with or without a pulse slot; not the output
// check's measure line, which asks the same first queries.
bool IsPoll(const QString &line);

// "1" or "0": the last output switch the unit received (a set-point line, an
// output command, an output check's or a pulse); empty when none came.
QString LastOutputSwitch(const QStringList &transcript);
