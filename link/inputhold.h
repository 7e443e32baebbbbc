// While a program pass, the operator's START or STOP, or the output switch's
// event handling is on the stack, the event handling inside it (a delay with
// messages, the switch's own) runs posted messages, timers and the link, but
// not the operator's keys and clicks: a STOP, a START, an OUTPUT or a dialog
// run there would act on a state half done, and the code below would go on
// from a state it no longer holds. The input waits in the platform's queue
// and runs once the last hold has ended. GUI thread only.
#pragma once

#include <functional>

class UserInputHold {
public:
    UserInputHold();
    ~UserInputHold();
    UserInputHold(const UserInputHold &) = delete;
    UserInputHold &operator=(const UserInputHold &) = delete;
};

bool UserInputHeld();

// One round of the GUI thread's events, the operator's input left queued while held.
void ProcessMessages();

// A box the operator asked for through a posted message, handled under a
// hold, would run its own event loop there and keep the pass or the switch
// (and the output it is switching) waiting until it is closed. Returns false
// when no hold stands (open it now); otherwise keeps `askAgain` (which posts
// the request again, so a window gone meanwhile drops it) and runs it as the
// last hold ends.
bool DeferredWhileHeld(std::function<void()> askAgain);
