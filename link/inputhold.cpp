#include "inputhold.h"
#include "exitend.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <vector>

namespace {
int HoldDepth = 0;
std::vector<std::function<void()>> AskedWhileHeld;
}

UserInputHold::UserInputHold() { ++HoldDepth; }

UserInputHold::~UserInputHold()
{
    if (--HoldDepth > 0)
        return;
    // Only posts: the boxes open from the event loop, after this hold's code.
    std::vector<std::function<void()>> asked;
    asked.swap(AskedWhileHeld);
    for (const auto &askAgain : asked)
        askAgain();
    // Input held back is already read from the display: its event source
    // wakes only on new data, so without a wake the held keys would wait
    // for the operator's next move.
    if (QAbstractEventDispatcher *d = QCoreApplication::eventDispatcher())
        d->wakeUp();
}

bool UserInputHeld() { return HoldDepth > 0; }

void ProcessMessages()
{
    if (EventLoopGone())
        return;
    QCoreApplication::processEvents(UserInputHeld() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}

bool DeferredWhileHeld(std::function<void()> askAgain)
{
    if (HoldDepth == 0)
        return false;
    AskedWhileHeld.push_back(std::move(askAgain));
    return true;
}
