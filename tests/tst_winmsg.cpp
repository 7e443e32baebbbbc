// The window message layer: order of posts, dropped messages, sends across threads.
#include <QtTest>
#include <QThread>
#include <atomic>

#include "globalsu.h"
#include "winmsg.h"
#include "waits.h"

namespace {
// Records every message delivered to it, with the handling thread, so tests can compare exactly
// what arrived and in what order; it serves as both the owning object and the message window.
class Recorder : public QObject, public TMessageWindow {
public:
    // Appends the message, notes the current thread, then runs the optional hook, so a hook
    // already finds its own message in seen.
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        seen.append({msg, int(wParam), int(lParam)});
        handledIn = QThread::currentThread();
        if (onMessage)
            onMessage();
    }
    // Field-wise equality lets QCOMPARE check a whole expected sequence in one step.
    struct Item { int msg, w, l; bool operator==(const Item &o) const { return msg == o.msg && w == o.w && l == o.l; } };
    QVector<Item> seen;
    QThread *handledIn = nullptr;
    // Empty unless a test sets it; batchKeepsItsPlaceAndOrder uses it to unregister the window
    // from inside a handler.
    std::function<void()> onMessage;
};
}

class TestWinMsg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitMessageLayer(); }

    void postsArriveLaterInOrder()
    {
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        QVERIFY(h != 0);
        for (int i = 0; i < 50; ++i)
            QVERIFY(PostMessage(h, FrontpCommand, i, i * 2));
        // Posting only queues the messages, so seen stays empty until the event loop delivers
        // them.
        QVERIFY(r.seen.isEmpty());   // nothing runs before the loop handles it
        // Delivers everything queued at once; the w values 0..49 must then come back in the order
        // they were posted.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(r.seen.size(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(r.seen[i].w, i);
        UnregisterMessageWindow(h);
    }

    void batchKeepsItsPlaceAndOrder()
    {
        // Between single posts, in its own order; a handler that unregisters
        // the window stops the rest of the batch.
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        // Posted between the single posts 1 and 2, so the expected order is 1, 600, 102, 0, 2.
        const PostedMessage batch[3] = {{FrontpCommand, 600, 0}, {FrontpCommand, 102, 86}, {FrontpCommand, 0, 86}};
        QVERIFY(PostMessage(h, FrontpCommand, 1, 0));
        QVERIFY(PostMessages(h, batch, 3));
        QVERIFY(PostMessage(h, FrontpCommand, 2, 0));
        QVERIFY(r.seen.isEmpty());
        QCoreApplication::sendPostedEvents();
        const QVector<Recorder::Item> expected{{int(FrontpCommand), 1, 0}, {int(FrontpCommand), 600, 0},
                                               {int(FrontpCommand), 102, 86}, {int(FrontpCommand), 0, 86},
                                               {int(FrontpCommand), 2, 0}};
        QCOMPARE(r.seen, expected);

        r.seen.clear();
        // The first handler of the next batch unregisters h, so only 600 is recorded and the other
        // two messages are dropped.
        r.onMessage = [h] { UnregisterMessageWindow(h); };
        QVERIFY(PostMessages(h, batch, 3));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(r.seen.size(), 1);
        // Once h is unregistered, posting a batch to it reports failure.
        QVERIFY(!PostMessages(h, batch, 3));
    }

    void batchOfAnySizeArrivesWhole()
    {
        // Small batches travel inside the event, larger ones beside it: both whole and in order.
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        // Sizes on both sides of the small-batch limit; seen is cleared on each pass, so only that
        // batch is compared.
        for (const int n : {1, 4, 5, 9}) {
            QVector<PostedMessage> batch;
            QVector<Recorder::Item> expected;
            for (int i = 0; i < n; ++i) {
                batch.append({FrontpCommand, 100 + i, i});
                expected.append({int(FrontpCommand), 100 + i, i});
            }
            r.seen.clear();
            QVERIFY(PostMessages(h, batch.constData(), n));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(r.seen, expected);
        }
        UnregisterMessageWindow(h);
    }

    void sendFromGuiThreadIsDirect()
    {
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        // On the GUI thread the send is handled before it returns, so one item is already recorded
        // without running the loop.
        QVERIFY(SendMessage(h, LinkCommand, 7, 9));
        QCOMPARE(r.seen.size(), 1);
        QCOMPARE(r.seen[0].msg, int(LinkCommand));
        UnregisterMessageWindow(h);
    }

    void missingWindowsDropMessages()
    {
        // Both handle 0 and a number never registered are refused by post and by send.
        QVERIFY(!PostMessage(0, FrontpCommand, 1, 0));
        QVERIFY(!SendMessage(0, FrontpCommand, 1, 0));
        QVERIFY(!PostMessage(987654, FrontpCommand, 1, 0));
        Recorder *r = new Recorder;
        const HWND h = RegisterMessageWindow(r, r);
        QVERIFY(PostMessage(h, FrontpCommand, 1, 0));
        // Deleting the recorder ends its window; afterwards the handle is no longer a window and
        // new posts to it fail.
        delete r;   // pending post goes with the window
        QCoreApplication::sendPostedEvents();
        QVERIFY(!IsMessageWindow(h));
        QVERIFY(!PostMessage(h, FrontpCommand, 2, 0));
    }

    void sendFromWorkerBlocksUntilHandled()
    {
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        std::atomic<bool> returned{false};
        std::atomic<int> seenWhenReturned{-1};
        QThread *worker = QThread::create([&] {
            SendMessage(h, LinkCommand, 201, 0);
            seenWhenReturned = r.seen.size();
            returned = true;
        });
        worker->start();
        // The main thread sleeps without running its event loop, so the worker's send cannot have
        // been handled yet.
        QThread::msleep(100);
        QVERIFY(!returned);   // the GUI thread has not handled it yet
        // Waiting here runs the event loop, which lets the GUI thread handle the message and
        // release the worker.
        QTRY_VERIFY_WITH_TIMEOUT(returned, SoonMs);
        // The worker reads seen only after the send returns, which shows the handler ran first.
        QCOMPARE(seenWhenReturned.load(), 1);
        QCOMPARE(r.handledIn, QCoreApplication::instance()->thread());
        worker->wait();
        delete worker;
        UnregisterMessageWindow(h);
    }

    void callInGuiThreadCanBeAbandoned()
    {
        std::atomic<bool> stop{false};
        std::atomic<bool> result{true};
        QThread *worker = QThread::create([&] {
            // The second callable is the abandon condition; once it yields true, the call gives up
            // and returns false.
            result = CallInGuiThread([] {}, [&] { return stop.load(); });
        });
        worker->start();
        // Set straight away, while the main thread blocks in wait and cannot run the call.
        stop = true;   // the GUI thread never runs the call: the worker must not hang
        QVERIFY(worker->wait(5000));
        QVERIFY(!result);
        delete worker;
        // Delivers whatever the abandoned call left queued before the next test starts.
        QCoreApplication::sendPostedEvents();
    }

    void delayWithMessagesRunsHandlers()
    {
        Recorder r;
        const HWND h = RegisterMessageWindow(&r, &r);
        PostMessage(h, LinkCommand, 2, 0);
        QElapsedTimer t;
        t.start();
        // Even with 0 ms, the call takes at least 1 ms and handles the pending post in that time.
        DelayWithMessages(0);
        QVERIFY(t.elapsed() >= 1);
        QCOMPARE(r.seen.size(), 1);
        UnregisterMessageWindow(h);
    }

    void sharedTextIsNewestOnly()
    {
        SharedText t;
        t.set(QStringLiteral("first"));
        t.set(QStringLiteral("second"));
        // Each set replaces the earlier text, and take returns the newest text and leaves the
        // holder empty.
        QCOMPARE(t.take(), QStringLiteral("second"));
        QVERIFY(t.isEmpty());
    }
};

QTEST_MAIN(TestWinMsg)
#include "tst_winmsg.moc"
