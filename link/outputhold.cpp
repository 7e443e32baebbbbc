#include "outputhold.h"

#include <atomic>

namespace {
std::atomic<bool> Held{false};
}

void HoldOutputForCheck() { Held = true; }
void ReleaseOutputHold() { Held = false; }
bool OutputHeldForCheck() { return Held.load(); }
