// The hand-over of requests from the windows to the link worker: which
// request replaces which, the order, the resting value of LinkMailbox, and
// that nothing is lost.
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include "globalsu.h"
#include "linkmailbox.h"
#include "winmsg.h"
#include "waits.h"

namespace {

// Runs a script of operations and records what the worker side sees:
//   put CODE PARAM BUILDER | take | mbox | manual on|off | direct CODE
//   seq ACTION | clear | param
QStringList RunScript(const QStringList &ops)
{
    QStringList seen;
    for (const QString &op : ops) {
        const QStringList w = op.split(' ');
        if (w[0] == "put") {
            // The second word is the code, a "-" stands for an empty text (as in "put 0 - 1" or
            // "put 10 - 7"), and the third word is the builder; the rows treat builder 0 as no
            // builder, which never replaces anything.
            PutLinkRequest(w[1].toInt(), w[2] == "-" ? QString() : w[2], w[3].toInt());
        } else if (w[0] == "take") {
            // code starts at 0, and a failed take records whatever TakeLinkRequest leaves in it,
            // so the rows expect "(0)" when resting, "(99)" while measuring by hand and "(-1)"
            // right after a clear.
            qint32 code = 0, action = 0;
            QString param;
            const bool taken = TakeLinkRequest(code, param, &action);
            if (!taken)
                seen << QStringLiteral("(%1)").arg(code);
            else if (code == LinkReq::Sequencer)
                seen << QStringLiteral("10@%1").arg(action);
            else
                seen << QStringLiteral("%1:%2").arg(code).arg(param);
        } else if (w[0] == "mbox") {
            // The rows expect this to equal the code of the request at the head of the line, or
            // the resting value once the line is empty.
            seen << QStringLiteral("mbox=%1").arg(LinkMailbox.load());
        } else if (w[0] == "manual") {
            ManualMeasure = w[1] == "on";
        } else if (w[0] == "direct") {
            // A bare write, as a window would make it; the next take treats it as a request and
            // pairs it with the text last put.
            LinkMailbox = w[1].toInt();
        } else if (w[0] == "seq") {
            LinkSeqState = w[1].toInt();
        } else if (w[0] == "clear") {
            // Records how many waiting requests the clear dropped; in the identification row that
            // is 2.
            seen << QStringLiteral("cleared=%1").arg(ClearLinkRequests());
        } else if (w[0] == "param") {
            seen << QStringLiteral("param=%1").arg(LinkParam.get());
        }
    }
    return seen;
}

// Receives messages from the message layer; on LinkCommand with wParam 201 it takes the pending
// log text, so each log line is collected once.
class LogWindow : public QObject, public TMessageWindow {
public:
    void UserMessage(int msg, qintptr wParam, qintptr) override
    {
        if (msg == LinkCommand && wParam == 201)
            lines += LinkLogText.take();
    }
    QStringList lines;
};

} // namespace

class TestLinkMailbox : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Resets the shared state and empties the line, so each row starts without requests left
        // over from the last.
        InitSharedState();
        ClearLinkRequests();
        qint32 code;
        QString param;
        TakeLinkRequest(code, param);   // back to resting at 0
    }

    void rules_data()
    {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QStringList>("seen");

        QTest::newRow("same builder: the newer values win")
            << QStringList{"put 9 v1 2", "put 9 v2 2", "take", "take"} << QStringList{"9:v2", "(0)"};
        QTest::newRow("different builders queue in order")
            << QStringList{"put 9 a 2", "put 1 b 3", "put 9 c 4", "take", "take", "take", "take"}
            << QStringList{"9:a", "1:b", "9:c", "(0)"};
        // Trace: a(2), b(3), then c(2) replaces a and is placed after b, so the takes give 1:b,
        // 9:c, then the resting (0).
        QTest::newRow("a replacing request takes the newer place")
            << QStringList{"put 9 a 2", "put 1 b 3", "put 9 c 2", "take", "take", "take"}
            << QStringList{"1:b", "9:c", "(0)"};
        QTest::newRow("no builder never replaces")
            << QStringList{"put 3 x 0", "put 3 y 0", "take", "take"} << QStringList{"3:x", "3:y"};
        QTest::newRow("taken requests are not replaced")
            << QStringList{"put 9 a 2", "take", "put 9 b 2", "take"} << QStringList{"9:a", "9:b"};
        QTest::newRow("LinkMailbox mirrors the head")
            << QStringList{"put 9 a 2", "mbox", "put 1 b 3", "mbox", "take", "mbox", "take", "mbox"}
            << QStringList{"mbox=9", "mbox=9", "9:a", "mbox=1", "1:b", "mbox=0"};
        // While measuring by hand the resting value is 99: the put is taken as "0:", the next take
        // finds nothing and reports (99), and after "manual off" and a write of 0 it rests at (0)
        // again.
        QTest::newRow("idle at 99 while measuring by hand")
            << QStringList{"manual on", "direct 99", "take", "mbox", "put 0 - 1", "take", "take", "manual off",
                           "direct 0", "take"}
            << QStringList{"(99)", "mbox=99", "0:", "(99)", "(0)"};
        QTest::newRow("a window's direct write is a request too")
            << QStringList{"put 9 a 2", "direct 4", "take", "take", "take"} << QStringList{"9:a", "4:a", "(0)"};
        QTest::newRow("identification drops what waits")
            << QStringList{"put 9 a 2", "put 1 b 3", "clear", "take", "take"}
            << QStringList{"cleared=2", "(-1)", "(0)"};
        QTest::newRow("the sequencer action travels with its request")
            << QStringList{"seq 3", "put 10 - 7", "seq 1", "take"} << QStringList{"10@3"};
        QTest::newRow("a newer sequencer request replaces the older")
            << QStringList{"seq 3", "put 10 - 7", "seq 1", "put 10 - 7", "take", "take"}
            << QStringList{"10@1", "(0)"};
        // The second put carries no text, yet LinkParam still holds "abc" after the first take;
        // the take itself reports the empty text "9:".
        QTest::newRow("the text stays in LinkParam for a send-again")
            << QStringList{"put 9 abc 2", "take", "put 9 - 5", "param", "take"}
            << QStringList{"9:abc", "param=abc", "9:"};
    }
    void rules()
    {
        QFETCH(QStringList, ops);
        QTEST(RunScript(ops), "seen");
    }

    void fullLineDropsWithALogLine()
    {
        LogWindow log;
        // The log line about a dropped request goes to the window registered as CommHandle, so the
        // test window takes that role.
        CommHandle = RegisterMessageWindow(&log, &log);
        // One request more than the limit; with no builder none replaces another, so one must be
        // dropped while the queued ones stay in order.
        for (int i = 0; i < LinkQueueLimit + 1; ++i)
            PutLinkRequest(LinkReq::Send, QString::number(i), NoBuilder);
        QCOMPARE(PendingLinkRequests(), LinkQueueLimit);
        // The log line arrives as a posted message, so the check keeps running the event loop for
        // up to SoonMs.
        QTRY_COMPARE_WITH_TIMEOUT(log.lines.size(), 1, SoonMs);
        QVERIFY2(log.lines[0].contains("Request 1 dropped"), qPrintable(log.lines[0]));
        qint32 code;
        QString param;
        for (int i = 0; i < LinkQueueLimit; ++i) {
            QVERIFY(TakeLinkRequest(code, param));
            QCOMPARE(param, QString::number(i));
        }
        QVERIFY(!TakeLinkRequest(code, param));
        // Unregisters before the stack-local window goes away, so no later message reaches it.
        UnregisterMessageWindow(CommHandle);
        CommHandle = 0;
    }

    // A worker taking while the window puts: every request arrives, in order.
    void nothingLostWhileBothSidesRun()
    {
        const int n = 2000;
        QStringList received;
        // The taker spins until it has n texts, yielding whenever the line is empty.
        QThread *taker = QThread::create([&received, n] {
            while (received.size() < n) {
                qint32 code;
                QString param;
                if (TakeLinkRequest(code, param))
                    received << param;
                else
                    QThread::yieldCurrentThread();
            }
        });
        taker->start();
        for (int i = 0; i < n; ++i) {
            PutLinkRequest(LinkReq::Send, QString::number(i), NoBuilder);
            // The putting side waits while the line is full, so no request is dropped and all n
            // must arrive.
            while (PendingLinkRequests() >= LinkQueueLimit)
                QThread::yieldCurrentThread();
        }
        // Bounds a hang at ten seconds instead of blocking the run.
        QVERIFY(taker->wait(10000));
        delete taker;
        QCOMPARE(received.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(received[i], QString::number(i));
    }

    // The worker's sleep ends at a request, also one put between its noting
    // the count and its going to sleep, and otherwise not before its time.
    void sleepEndsAtARequest()
    {
        QElapsedTimer t;
        // The count is noted before the put, so the put's wake counts as newer than seen.
        quint64 seen = LinkWakeCount();
        PutLinkRequest(LinkReq::Send, QStringLiteral("early"), NoBuilder);
        t.start();
        // The request was already put, so the wait must end at once, well inside SoonMs.
        QVERIFY(WaitForLinkWake(seen, 2 * SoonMs));
        QVERIFY(t.elapsed() < SoonMs);

        seen = LinkWakeCount();
        // Puts 50 ms later, while the main thread is already waiting on the noted count.
        QThread *putter = QThread::create([] {
            QThread::msleep(50);
            PutLinkRequest(LinkReq::Send, QStringLiteral("later"), NoBuilder);
        });
        putter->start();
        t.restart();
        QVERIFY(WaitForLinkWake(seen, 2 * SoonMs));
        QVERIFY(t.elapsed() < SoonMs);
        QVERIFY(putter->wait(SoonMs));
        delete putter;

        seen = LinkWakeCount();
        t.restart();
        // Nothing is put, so the wait gives false and lasts at least its full 30 ms.
        QVERIFY(!WaitForLinkWake(seen, std::chrono::milliseconds(30)));
        QVERIFY(t.elapsed() >= 30);
    }
};

QTEST_GUILESS_MAIN(TestLinkMailbox)
#include "tst_linkmailbox.moc"
