/*
 * Builds a window-message layer on Qt events. RegisterMessageWindow hands out integer handles from
 * one registry, each backed by a MessageSink owned by the given QObject that passes events on to a
 * TMessageWindow's UserMessage. PostMessage and PostMessages queue a single message or a batch.
 * SendMessage calls the target directly on the sink's own thread and otherwise posts at high
 * priority and blocks until the event is destroyed. CallInGuiThread runs a function through one
 * GuiCaller parented to the application. Posting happens under the matching lock so the receiver
 * cannot be destroyed meanwhile.
 */
#include "winmsg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QEvent::Type UserMessageEvent = QEvent::Type(QEvent::User + 101);
const QEvent::Type CallEvent = QEvent::Type(QEvent::User + 102);
const QEvent::Type UserMessageBatchEvent = QEvent::Type(QEvent::User + 103);

// Released when the event is destroyed: after it was handled, or when its
// receiver died before handling it. Either way the waiting thread goes on.
struct Completion {
    QSemaphore done;
};

class MessageEvent : public QEvent {
public:
    MessageEvent(int m, qintptr w, qintptr l, std::shared_ptr<Completion> c)
        : QEvent(UserMessageEvent), msg(m), wParam(w), lParam(l), completion(std::move(c)) {}
    // Posted messages carry no completion, so nobody waits on them.
    ~MessageEvent() override { if (completion) completion->done.release(); }
    int msg;
    qintptr wParam, lParam;
    std::shared_ptr<Completion> completion;
};

class BatchEvent : public QEvent {
public:
    // Copies the messages, so the caller may reuse its array once PostMessages returns: 3 messages
    // sit in inline_, while 6 go to more.
    BatchEvent(const PostedMessage *m, int n) : QEvent(UserMessageBatchEvent), count(n)
    {
        if (n > InlineCount)
            more.assign(m, m + n);
        else
            std::copy(m, m + n, inline_);
    }
    const PostedMessage *begin() const { return count > InlineCount ? more.data() : inline_; }
    const PostedMessage *end() const { return begin() + count; }

private:
    // A poll's few messages travel inside the event, without an allocation of their own.
    static constexpr int InlineCount = 4;
    int count;
    PostedMessage inline_[InlineCount];
    std::vector<PostedMessage> more;
};

class FunctionEvent : public QEvent {
public:
    FunctionEvent(std::function<void()> f, std::shared_ptr<Completion> c)
        : QEvent(CallEvent), fn(std::move(f)), completion(std::move(c)) {}
    ~FunctionEvent() override { if (completion) completion->done.release(); }
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;
    bool ran = false;
};

class MessageSink;

struct Registry {
    QMutex lock;
    QHash<HWND, MessageSink *> sinks;
    // Counts up from 1 and is only ever incremented, so 0 never names a window and a handle is not
    // handed out twice.
    HWND next = 1;
};
Registry &registry()
{
    static Registry r;
    return r;
}

class MessageSink : public QObject {
public:
    // Parented to owner, so it dies with the owner; its destructor drops its handle under the
    // registry lock.
    MessageSink(QObject *owner, TMessageWindow *t, HWND h) : QObject(owner), target(t), handle(h) {}
    ~MessageSink() override
    {
        QMutexLocker l(&registry().lock);
        registry().sinks.remove(handle);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == UserMessageEvent) {
            auto *m = static_cast<MessageEvent *>(e);
            // target is null once the handle is unregistered, so queued messages for it are
            // dropped.
            if (target)
                target->UserMessage(m->msg, m->wParam, m->lParam);
            return true;
        }
        if (e->type() == UserMessageBatchEvent) {
            // A handler may unregister the window: each message asks again.
            for (const PostedMessage &m : *static_cast<BatchEvent *>(e)) {
                if (target)
                    target->UserMessage(m.msg, m.wParam, m.lParam);
            }
            return true;
        }
        return QObject::event(e);
    }
    TMessageWindow *target;
    HWND handle;
};

// Lives in the GUI thread and runs functions handed to it by other threads.
class GuiCaller : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == CallEvent) {
            auto *f = static_cast<FunctionEvent *>(e);
            if (f->fn)
                f->fn();
            return true;
        }
        return QObject::event(e);
    }
};

QMutex guiCallerLock;
GuiCaller *guiCaller = nullptr;

GuiCaller *guiCallerObject()
{
    QMutexLocker l(&guiCallerLock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!guiCaller) {
        // Moved to the application's thread before it gets the application as parent, since a
        // parent must live in the same thread.
        guiCaller = new GuiCaller;
        guiCaller->moveToThread(app->thread());
        guiCaller->setParent(app);
        // Clears the pointer when the application destroys the object, so the next call creates a
        // fresh one.
        QObject::connect(guiCaller, &QObject::destroyed, [] {
            QMutexLocker l2(&guiCallerLock);
            guiCaller = nullptr;
        });
    }
    return guiCaller;
}

bool waitFor(Completion &c, const std::function<bool()> &abandon)
{
    for (;;) {
        // Polls in 20 ms slices and gives up when abandon says so or the application object is
        // gone. True means the event was destroyed, whether handled or not.
        if (c.done.tryAcquire(1, 20))
            return true;
        if (abandon && abandon())
            return false;
        if (!QCoreApplication::instance())
            return false;
    }
}

} // namespace

HWND RegisterMessageWindow(QObject *owner, TMessageWindow *target)
{
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    const HWND h = r.next++;
    auto *sink = new MessageSink(owner, target, h);
    r.sinks.insert(h, sink);
    return h;
}

void UnregisterMessageWindow(HWND handle)
{
    Registry &r = registry();
    MessageSink *sink = nullptr;
    {
        QMutexLocker l(&r.lock);
        sink = r.sinks.take(handle);
        // Nulled under the lock, so no post or delivery after this reaches the target.
        if (sink)
            sink->target = nullptr;
    }
    // Deleted only from its own thread; otherwise the sink stays until its owner is destroyed.
    if (sink && sink->thread() == QThread::currentThread())
        sink->deleteLater();
}

void InitMessageLayer() { guiCallerObject(); }

bool IsMessageWindow(HWND handle)
{
    QMutexLocker l(&registry().lock);
    return handle != 0 && registry().sinks.contains(handle);
}

bool PostMessage(HWND handle, int msg, qintptr wParam, qintptr lParam)
{
    if (handle == 0)
        return false;
    Registry &r = registry();
    // Posting under the registry lock: the sink cannot be destroyed meanwhile.
    QMutexLocker l(&r.lock);
    MessageSink *sink = r.sinks.value(handle, nullptr);
    if (!sink || !sink->target)
        return false;
    QCoreApplication::postEvent(sink, new MessageEvent(msg, wParam, lParam, nullptr));
    return true;
}

bool PostMessages(HWND handle, const PostedMessage *messages, int count)
{
    if (handle == 0 || count <= 0)
        return false;
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    MessageSink *sink = r.sinks.value(handle, nullptr);
    if (!sink || !sink->target)
        return false;
    QCoreApplication::postEvent(sink, new BatchEvent(messages, count));
    return true;
}

bool SendMessage(HWND handle, int msg, qintptr wParam, qintptr lParam)
{
    if (handle == 0)
        return false;
    Registry &r = registry();
    std::shared_ptr<Completion> completion;
    {
        QMutexLocker l(&r.lock);
        MessageSink *sink = r.sinks.value(handle, nullptr);
        if (!sink || !sink->target)
            return false;
        if (sink->thread() == QThread::currentThread()) {
            TMessageWindow *target = sink->target;
            // Unlocked before the call, since the registry mutex is not recursive and the handler
            // may post or unregister.
            l.unlock();
            target->UserMessage(msg, wParam, lParam);
            return true;
        }
        completion = std::make_shared<Completion>();
        QCoreApplication::postEvent(sink, new MessageEvent(msg, wParam, lParam, completion),
                                    Qt::HighEventPriority);
    }
    // No abandon test here: this waits until the event is destroyed or the application is gone.
    return waitFor(*completion, {});
}

bool CallInGuiThread(const std::function<void()> &fn, const std::function<bool()> &abandon)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (app->thread() == QThread::currentThread()) {
        fn();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    {
        // Called before taking guiCallerLock because it takes the same lock itself.
        guiCallerObject();
        // Posting under the lock: the caller object cannot be destroyed meanwhile.
        QMutexLocker l(&guiCallerLock);
        if (!guiCaller)
            return false;
        QCoreApplication::postEvent(guiCaller, new FunctionEvent(fn, completion));
    }
    // When abandon ends the wait, the event stays queued with its own copy of fn, which may still
    // run later.
    return waitFor(*completion, abandon);
}
