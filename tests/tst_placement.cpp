// Placement beside other running instances: the question and answer over the
// local sockets, peers that answer nothing or nonsense, and two real
// programs lining up.
#include <QtTest>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "placementlink.h"
#include "screenfit.h"
#include "startup.h"
#include "winmsg.h"
#include "waits.h"

namespace {

// Stands in for an asking main window: collects the left edges answered.
class AnswerSpy : public QObject, public TMessageWindow {
public:
    AnswerSpy() { Handle = RegisterMessageWindow(this, this); }
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        if (msg == FrontpCommand && wParam == 1024)
            lefts << int(lParam);
    }
    HWND Handle = 0;
    QList<int> lefts;
};

struct Started {
    StartedWindows w;
    ~Started()
    {
        delete w.msgWindow;
        delete w.graph;
        delete w.comm;
        delete w.main;
    }
};

QString Folder() { return TPlacementLink::DefaultFolder(); }

QStringList Sockets()
{
    return QDir(Folder()).entryList({TPlacementLink::SocketPrefix() + "*"}, QDir::System);
}

// Asks every instance in the folder once and returns the answers, sorted.
QList<int> AskAll()
{
    AnswerSpy spy;
    TPlacementLink asker(Folder(), 0);
    asker.AskOthers(spy.Handle);
    if (!QTest::qWaitFor([&] { return asker.PendingQuestions() == 0; }, SoonMs))
        return {-1};
    QCoreApplication::processEvents();
    std::sort(spy.lefts.begin(), spy.lefts.end());
    return spy.lefts;
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void init() { InitSharedState(); }

    void answerLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("left");
        QTest::newRow("left 20") << QByteArray("1024 20") << true << 20;
        QTest::newRow("negative") << QByteArray("1024 -40") << true << -40;
        QTest::newRow("largest") << QByteArray("1024 32767") << true << 32767;
        QTest::newRow("too far") << QByteArray("1024 32768") << false << 0;
        QTest::newRow("huge") << QByteArray("1024 99999999999999999999") << false << 0;
        QTest::newRow("fraction") << QByteArray("1024 2.5") << false << 0;
        QTest::newRow("text") << QByteArray("1024 abc") << false << 0;
        QTest::newRow("no number") << QByteArray("1024 ") << false << 0;
        QTest::newRow("other code") << QByteArray("1025 20") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    void answerLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(int, left);
        int got = 0;
        QCOMPARE(TPlacementLink::ParseAnswer(line, got), ok);
        if (ok)
            QCOMPARE(got, left);
    }

    // Where a window's frame goes to lie wholly on an area of the screen.
    void keptOnArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("inside stays") << QRect(20, 1, 524, 840) << QPoint(20, 1);
        QTest::newRow("past the right") << QRect(1550, 1, 524, 840) << QPoint(1600 - 524, 1);
        QTest::newRow("past the bottom") << QRect(20, 500, 524, 840) << QPoint(20, 900 - 840);
        QTest::newRow("past left and top") << QRect(-30, -5, 524, 840) << QPoint(0, 0);
        QTest::newRow("wider than the area") << QRect(300, 1, 2000, 840) << QPoint(0, 1);
        QTest::newRow("higher than the area") << QRect(300, 100, 524, 1000) << QPoint(300, 0);
    }
    void keptOnArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, at);
        QCOMPARE(KeptOnArea(frame, QRect(0, 0, 1600, 900)), at);
        // An area that does not start at the origin, as beside a panel.
        QCOMPARE(KeptOnArea(frame.translated(100, 30), QRect(100, 30, 1600, 900)), at + QPoint(100, 30));
    }

    // The answering side in this process: the first window goes to 20, 1; one
    // that already stands beside a peer keeps its left edge; one placed by an
    // option neither moves nor answers. A window that would reach past the
    // screen's edge moves in, and answers where it went.
    void answeringInstance_data()
    {
        QTest::addColumn<bool>("byOption");
        QTest::addColumn<int>("peerLeft");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("endLeft");   // -1: flush with the screen's right edge
        QTest::newRow("first") << false << 0 << 200 << true << 20;
        QTest::newRow("beside a peer") << false << 20 << 200 << true << 200;
        QTest::newRow("placed by option") << true << 0 << 300 << false << 300;
        QTest::newRow("beside a peer, past the edge") << false << 20 << 700 << true << -1;
    }
    void answeringInstance()
    {
        QFETCH(bool, byOption);
        QFETCH(int, peerLeft);
        QFETCH(int, left);
        QFETCH(bool, answers);
        QFETCH(int, endLeft);
        Started s;
        s.w = StartProgram(CommandLine(byOption ? QStringList{"-n", "-l", "300", "-u", "200"} : QStringList{"-n"}));
        s.w.main->show();
        s.w.main->move(left, 200);
        const QRect area = s.w.main->screen()->availableGeometry();
        const QSize frame = s.w.main->frameGeometry().size();
        const QPoint end = byOption ? QPoint(300, 200)
                                    : QPoint(endLeft == -1 ? area.right() + 1 - frame.width() : endLeft,
                                             std::min(1, area.bottom() + 1 - frame.height()));
        PeerWindowLeft = peerLeft;
        QCOMPARE(Sockets().size(), 1);
        QCOMPARE(AskAll(), answers ? QList<int>{end.x()} : QList<int>{});
        QCOMPARE(s.w.main->pos(), end);
        if (!byOption)
            QVERIFY(area.contains(s.w.main->frameGeometry()));
    }

    // The asking side: every answer moves the window beside the right-most
    // peer, and never past the screen's edge.
    void askingInstanceMovesBesidePeers_data()
    {
        QTest::addColumn<QList<int>>("lefts");
        QTest::addColumn<int>("rightMost");
        QTest::newRow("past the edge") << QList<int>{20, 570} << 570;
    }
    void askingInstanceMovesBesidePeers()
    {
        QFETCH(QList<int>, lefts);
        QFETCH(int, rightMost);
        // Two peers that answer as running instances would.
        QObject peers;
        for (int left : lefts) {
            auto *p = new QLocalServer(&peers);
            QVERIFY(p->listen(Folder() + "/" + TPlacementLink::SocketPrefix() + "peer" + QString::number(left)));
            connect(p, &QLocalServer::newConnection, p, [p, left] {
                QLocalSocket *c = p->nextPendingConnection();
                connect(c, &QLocalSocket::readyRead, c, [c, left] {
                    if (c->readAll().contains("PlacementQuery\n")) {
                        c->write("1024 " + QByteArray::number(left) + "\n");
                        c->disconnectFromServer();
                    }
                });
            });
        }
        Started s;
        s.w = StartProgram(CommandLine({"-n"}));
        s.w.main->show();
        const QRect area = s.w.main->screen()->availableGeometry();
        const QSize frame = s.w.main->frameGeometry().size();
        const QPoint expected(std::min(rightMost + s.w.main->width() + 30, area.right() + 1 - frame.width()),
                              std::min(1, area.bottom() + 1 - frame.height()));
        // The place may be the screen's edge before the last answer is in.
        QTRY_COMPARE_WITH_TIMEOUT(int(PeerWindowLeft), rightMost, SoonMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.w.main->pos(), expected, SoonMs);
        QVERIFY(area.contains(s.w.main->frameGeometry()));
    }

    // An answer that comes before the window is shown places it before its
    // frame is known; once shown, the window, frame and all, is on the screen.
    void linedUpBeforeItShows()
    {
        Started s;
        s.w = StartProgram(CommandLine({"-n"}));
        PostMessage(MainHandle, FrontpCommand, 1024, 570);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(int(PeerWindowLeft), 570);
        s.w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.w.main));
        const QRect area = s.w.main->screen()->availableGeometry();
        QTRY_VERIFY_WITH_TIMEOUT(area.contains(s.w.main->frameGeometry()), SoonMs);
        QCOMPARE(s.w.main->frameGeometry().right(), area.right());
    }

    // Instances on another display are neither asked nor answer.
    void otherDisplaysApart()
    {
        struct KeepDisplay {
            QByteArray before = qgetenv("DISPLAY");
            ~KeepDisplay() { before.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", before); }
        } keep;
        qputenv("DISPLAY", ":71");
        Started s;
        s.w = StartProgram(CommandLine({"-n"}));
        s.w.main->move(300, 200);
        qputenv("DISPLAY", ":72");
        QCOMPARE(Sockets().size(), 0);
        QCOMPARE(AskAll(), QList<int>{});
        QCOMPARE(s.w.main->pos(), QPoint(300, 200));
        // The same display, however it is written, is asked.
        qputenv("DISPLAY", ":71.0");
        QCOMPARE(Sockets().size(), 1);
        QCOMPARE(AskAll(), QList<int>{20});
    }

    // Peers that answer nonsense, too much, nothing at all, or are gone: the
    // question ends, nothing is posted, and a dead peer's socket file goes.
    void badPeers()
    {
        QList<QLocalServer *> peers;
        const QList<QByteArray> replies{"1024 abc\n", QByteArray(100000, 'x'), "", "1024 12345678901\n"};
        for (int i = 0; i < replies.size(); ++i) {
            auto *p = new QLocalServer(this);
            QVERIFY(p->listen(Folder() + "/" + TPlacementLink::SocketPrefix() + "bad" + QString::number(i)));
            const QByteArray reply = replies[i];
            connect(p, &QLocalServer::newConnection, p, [p, reply] {
                QLocalSocket *c = p->nextPendingConnection();
                if (!reply.isEmpty())
                    c->write(reply);   // a silent peer keeps the line open
            });
            peers << p;
        }
        // What a program that ended without closing its socket leaves behind:
        // a socket file nobody listens on.
        const QString stale = Folder() + "/" + TPlacementLink::SocketPrefix() + "stale";
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            qstrncpy(a.sun_path, QFile::encodeName(stale).constData(), sizeof a.sun_path);
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo::exists(stale));

        WorkTimer t;
        t.start();
        QCOMPARE(AskAll(), QList<int>{});
        // The silent peer costs its time-out; the others end the question at once.
        QVERIFY2(t.elapsed() < 3 * TPlacementLink::PeerTimeoutMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!QFileInfo::exists(stale));
        qDeleteAll(peers);
    }

    // Questions to this instance that are not questions: no answer, no move,
    // and a line without end is cut off.
    void badQuestions()
    {
        Started s;
        s.w = StartProgram(CommandLine({"-n"}));
        s.w.main->move(300, 200);
        QCOMPARE(Sockets().size(), 1);
        const QString path = Folder() + "/" + Sockets().first();
        for (const QByteArray &q : {QByteArray("WhereAreYou\n"), QByteArray(5000, 'P')}) {
            QLocalSocket c;
            WorkTimer t;
            t.start();
            c.connectToServer(path);
            QVERIFY(c.waitForConnected(SoonMs));
            c.write(q);
            c.flush();
            QTRY_VERIFY_WITH_TIMEOUT(c.state() == QLocalSocket::UnconnectedState, SoonMs);
            QCOMPARE(c.readAll(), QByteArray());
            // Ended at once, not by the time-out for a slow peer.
            QVERIFY2(t.elapsed() < TPlacementLink::PeerTimeoutMs, qPrintable(QString::number(t.elapsed())));
        }
        QCOMPARE(s.w.main->pos(), QPoint(300, 200));
        // A proper question still gets its answer.
        QCOMPARE(AskAll(), QList<int>{20});
    }

    // Two programs started one after the other line up along the top.
    void twoProgramsLineUp()
    {
        const QString bin = qEnvironmentVariable("VPQCTL_BIN");
        if (bin.isEmpty())
            QSKIP("VPQCTL_BIN not set");
        QCOMPARE(Sockets().size(), 0);
        QProcess a, b;
        for (QProcess *p : {&a, &b}) {
            p->setProgram(bin);
            p->setArguments({"-n"});
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        a.start();
        QTRY_COMPARE_WITH_TIMEOUT(Sockets().size(), 1, 30000);
        b.start();
        QTRY_COMPARE_WITH_TIMEOUT(Sockets().size(), 2, 30000);
        // The first answers from 20, the second stands 30 pixels right of a
        // window as wide as its own (520) beside it, or as far right as the
        // screen lets the whole window go.
        QWidget probe;
        probe.resize(520, 100);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        const int second = std::min(20 + 520 + 30, probe.screen()->availableGeometry().right() + 1 - probe.frameGeometry().width());
        QTRY_COMPARE_WITH_TIMEOUT(AskAll(), (QList<int>{20, second}), 30000);
        for (QProcess *p : {&a, &b}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
