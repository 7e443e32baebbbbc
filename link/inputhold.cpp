#include "inputhold.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {
int HoldDepth = 0;
}

UserInputHold::UserInputHold() { ++HoldDepth; }

UserInputHold::~UserInputHold()
{
    if (--HoldDepth > 0)
        return;
    // Input held back is already read from the display: its event source
    // wakes only on new data, so without a wake the held keys would wait
    // for the operator's next move.
    if (QAbstractEventDispatcher *d = QCoreApplication::eventDispatcher())
        d->wakeUp();
}

bool UserInputHeld() { return HoldDepth > 0; }

void ProcessMessages()
{
    QCoreApplication::processEvents(UserInputHeld() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}
