// Window messages between the windows and threads of the program.
// Post = an event queued to the receiving window's thread (FIFO); send from the
// window's own thread = a direct call; send from another thread = a blocking
// queued call. A handle is an id in a registry, never a pointer: a message to a
// handle that is 0 or no longer registered is dropped.
#pragma once

#include <QtGlobal>
#include <functional>

#include "globalsu.h"

constexpr int LM_USER = 1024;
enum : int {
    DiscoveryCommand = LM_USER + 3,
    FrontpCommand = LM_USER + 5,
    LinkCommand = LM_USER + 7,
    PlacementQuery = LM_USER + 9,
    GraphCommand = LM_USER + 11,
};

class QObject;

// Implemented by every window that others talk to.
class TMessageWindow {
public:
    virtual ~TMessageWindow() = default;
    virtual void UserMessage(int msg, qintptr wParam, qintptr lParam) = 0;
};

// Registers a window; messages are delivered in the thread of `owner`. The
// registration ends by itself when `owner` is destroyed. Returns the new handle.
HWND RegisterMessageWindow(QObject *owner, TMessageWindow *target);
void UnregisterMessageWindow(HWND handle);
bool IsMessageWindow(HWND handle);

// Called once from the GUI thread after the application object exists.
void InitMessageLayer();

bool PostMessage(HWND handle, int msg, qintptr wParam, qintptr lParam);
// Several messages to one window in one event: handled one after the other in
// this order, as if posted so, but the receiving thread wakes once for all.
struct PostedMessage {
    int msg;
    qintptr wParam, lParam;
};
bool PostMessages(HWND handle, const PostedMessage *messages, int count);
// Returns once the handler has run (or the message was dropped).
bool SendMessage(HWND handle, int msg, qintptr wParam, qintptr lParam);

// Runs fn in the GUI thread and returns when it has run: a direct call from the
// GUI thread, a blocking queued call from any other. `abandon`, when given, is
// polled while waiting; when it turns true the wait ends and false is returned
// (fn may still run later, so it must only capture copies).
bool CallInGuiThread(const std::function<void()> &fn, const std::function<bool()> &abandon = {});
