// While an output check is asked for or waiting or running, nothing the
// windows send may switch the output on: only a passed check does. Requests
// built meanwhile carry the output as off. GUI thread only.
//
// The hold begins when the output toggle asks for a check, before the message
// queue can run a slow-change step or anything else that sends set-points. It
// lasts while any check handed to the link has not reported its end, so the
// link's "switch on" after one passed check cannot overtake a later check.
#pragma once

// The output toggle is about to ask for a check.
void OutputCheckAsked();
// The communication window has handed a check to the link, or refused it.
void OutputCheckQueued();
void OutputCheckRefused();
// The link reported the end of a check (passed or failed).
void OutputCheckEnded();
// The link has ended: no check is waiting any more.
void ResetOutputHold();

bool OutputHeldForCheck();
// The last check asked for was refused (not handed to the link).
bool LastOutputCheckRefused();
