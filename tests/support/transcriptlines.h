// Picking lines out of the simulator's transcript.
#pragma once

#include <QStringList>

// Lines that set a value or switch the output; lines of queries alone left out.
QStringList ChangingLines(const QStringList &transcript);
