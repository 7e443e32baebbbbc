// While a program pass is on the stack, the event handling inside it (the
// output switch's, a delay with messages) runs posted messages, timers and
// the link, but not the operator's keys and clicks: a STOP, an OUTPUT or a
// dialog run there would act on a pass half done, and the pass would go on
// from a state it no longer holds. The input waits in the platform's queue
// and runs once the last hold has ended. GUI thread only.
#pragma once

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
