// While an output check is asked for or running, nothing the windows send may
// switch the output on: only a passed check does. The hold begins when the
// check is asked for (before the message queue can run a slow-change step or
// anything else that sends set-points) and ends when the check has passed or
// failed, when the output is switched off, or when the link ends. Requests
// built meanwhile carry the output as off.
#pragma once

void HoldOutputForCheck();
void ReleaseOutputHold();
bool OutputHeldForCheck();
