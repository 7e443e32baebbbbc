// Placement beside other running instances: the question and answer over the
// local sockets, peers that answer nothing or nonsense, and two real
// programs lining up.
#include <QtTest>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "placementlink.h"
#include "startup.h"
#include "winmsg.h"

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
    if (!QTest::qWaitFor([&] { return asker.PendingQuestions() == 0; }, 10000))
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

    // The answering side in this process: the first window goes to 20, 1; one
    // that already stands beside a peer keeps its left edge; one placed by an
    // option neither moves nor answers.
    void answeringInstance_data()
    {
        QTest::addColumn<bool>("byOption");
        QTest::addColumn<int>("peerLeft");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("first") << false << 0 << QList<int>{20} << QPoint(20, 1);
        QTest::newRow("beside a peer") << false << 20 << QList<int>{300} << QPoint(300, 1);
        QTest::newRow("placed by option") << true << 0 << QList<int>{} << QPoint(300, 200);
    }
    void answeringInstance()
    {
        QFETCH(bool, byOption);
        QFETCH(int, peerLeft);
        QFETCH(QList<int>, answers);
        QFETCH(QPoint, position);
        Started s;
        s.w = StartProgram(CommandLine(byOption ? QStringList{"-n", "-l", "300", "-u", "200"} : QStringList{"-n"}));
        if (!byOption)
            s.w.main->move(300, 200);
        PeerWindowLeft = peerLeft;
        QCOMPARE(Sockets().size(), 1);
        QCOMPARE(AskAll(), answers);
        QCOMPARE(s.w.main->pos(), position);
    }

    // The asking side: every answer moves the window beside the right-most peer.
    void askingInstanceMovesBesidePeers()
    {
        // Two peers that answer as running instances would.
        QList<QLocalServer *> peers;
        for (int left : {20, 570}) {
            auto *p = new QLocalServer(this);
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
            peers << p;
        }
        Started s;
        s.w = StartProgram(CommandLine({"-n"}));
        s.w.main->show();
        const int expected = 570 + s.w.main->width() + 30;
        QTRY_COMPARE_WITH_TIMEOUT(s.w.main->pos(), QPoint(expected, 1), 10000);
        QCOMPARE(int(PeerWindowLeft), 570);
        qDeleteAll(peers);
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

        QElapsedTimer t;
        t.start();
        QCOMPARE(AskAll(), QList<int>{});
        QVERIFY(t.elapsed() < 9000);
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
            QElapsedTimer t;
            t.start();
            c.connectToServer(path);
            QVERIFY(c.waitForConnected(5000));
            c.write(q);
            c.flush();
            QTRY_VERIFY_WITH_TIMEOUT(c.state() == QLocalSocket::UnconnectedState, 10000);
            QCOMPARE(c.readAll(), QByteArray());
            // Ended at once, not by the time-out for a slow peer.
            QVERIFY(t.elapsed() < TPlacementLink::PeerTimeoutMs);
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
        // window as wide as its own (520) beside it.
        QTRY_COMPARE_WITH_TIMEOUT(AskAll(), (QList<int>{20, 20 + 520 + 30}), 30000);
        for (QProcess *p : {&a, &b}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
