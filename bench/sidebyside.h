// bench_link's comparison of the program with its yardsticks, each in a
// process of its own against one in-process simulator.
#pragma once

int RunSideBySide();
