// The device web status through the windows: the main timer's cadence, the
// clicks on the Info tab, the communication window's start and end of a
// fetch, and the whole road against the simulated unit and its web port.
#include <QtTest>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "simweb.h"
#include "statistics.h"
#include "webfetch.h"
#include "webstatus.h"
#include "windowsfixture.h"
#include "winmsg.h"
#include "waits.h"

Q_DECLARE_METATYPE(SimWebPage)

namespace {

const QString Complete = QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains: 230 VAC  Uptime:12d 4h");
const QString Nothing = QStringLiteral("Temp: \u00B0C  Fan:  rpm  Mains:  VAC  Uptime:");
const QString Created = QStringLiteral("Web communication socket created.");
const QString Conflict = QStringLiteral("Web communication socket Conflict.");

// Counts the FrontpCommand codes that reach the main window's handle.
class MainSpy : public QObject, public TMessageWindow {
public:
    void UserMessage(int msg, qintptr wParam, qintptr) override
    {
        if (msg == FrontpCommand)
            codes << int(wParam);
    }
    QList<int> codes;
};

} // namespace

class TestWebStatusWindows : public QObject, WindowsFixture {
    Q_OBJECT

    std::unique_ptr<SimWeb> web;

    QString webLine() { return child<QLabel>("psuwebinfl")->text(); }
    QString log() { return LogText(); }

    void StopMainTimer()
    {
        for (QTimer *t : w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            t->stop();
    }
    void ServeStatusPage(SimWebPage page, const SimWebValues &values = {})
    {
        web = std::make_unique<SimWeb>(page, values);
        QVERIFY(web->start());
        WebPort = QString::number(web->port());
    }
    static bool WaitFetchEnded() { return QTest::qWaitFor([] { return !WebBusy.load(); }, 20000); }

    // One tick of the main timer with what it posted handled; true when a
    // fetch started (it has ended again on return).
    bool Tick()
    {
        w->HlavnyCasovacTimer();
        QCoreApplication::sendPostedEvents();
        if (!WebBusy)
            return false;
        if (!WaitFetchEnded())
            qFatal("a web-status fetch did not end");
        Settle(1);
        return true;
    }
    // Ticks until a fetch starts, at most `limit` ticks; returns the number of
    // the tick that started it, 0 when none did.
    int TicksToFetch(int limit)
    {
        for (int k = 1; k <= limit; ++k) {
            if (Tick())
                return k;
        }
        return 0;
    }
    void Click(const QString &label, bool twice)
    {
        QWidget *l = child<QLabel>(label);
        if (twice)
            QTest::mouseDClick(l, Qt::LeftButton);
        else
            QTest::mouseClick(l, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        OpenWindows();
        Settle();
        comm->hoste()->setText(QStringLiteral("127.0.0.1"));
        ProgramClock = 1;   // no program-log line on every tick
    }

    void cleanup()
    {
        if (!LinkWorker.isNull())
            comm->disconnectbClick();
        // A fetch is over once its end has run in this thread, which clears WebBusy.
        QVERIFY(QTest::qWaitFor([] {
            return TClntTcpTh::RunningWorkers() == 0 && TWebStatusThread::Running() == 0 && !WebBusy;
        }, 20000));
        Settle();
        CloseWindows();
        web.reset();
    }

    // ---- the main timer's cadence -----------------------------------------------------------

    void cadenceWithTheMainTimer()
    {
        StopMainTimer();
        ServeStatusPage(SimWebPage::Complete);
        WebPollThreshold = 90;   // as connect sets it

        // Nothing while the item is not ticked or the link is not ready.
        LinkReady = true;
        QCOMPARE(TicksToFetch(200), 0);
        comm->psuwebstmn()->setChecked(true);
        LinkReady = false;
        QCOMPARE(TicksToFetch(200), 0);
        QCOMPARE(int(WebPollTicks), 0);
        QCOMPARE(web->connections(), 0);

        LinkReady = true;
        QList<int> at;
        int tick = 0;
        const auto next = [&](int limit) {
            const int k = TicksToFetch(limit);
            QVERIFY2(k > 0, "no fetch");
            tick += k;
            at << tick;
        };
        next(200);
        QCOMPARE(webLine(), Complete);
        next(200);
        // The unit's web server goes away: two refused fetches.
        const quint16 gone = web->port();
        web->stop();
        next(200);
        QCOMPARE(int(WebError), ECONNREFUSED);
        QCOMPARE(webLine(), QStringLiteral("Web communication socket error: %1").arg(ECONNREFUSED));
        next(200);
        // It comes back.
        ServeStatusPage(SimWebPage::Complete);
        QVERIFY(web->port() != gone);
        next(8000);
        QCOMPARE(int(WebError), 0);
        QCOMPARE(webLine(), Complete);
        next(8000);
        next(200);
        // Every 92nd tick while fetches succeed; the request after a failed
        // fetch waits 7000 ticks, and so does the one after that, which was
        // asked for while the failure still stood.
        QCOMPARE(at, (QList<int>{92, 184, 276, 368, 7370, 14372, 14464}));
        // A new socket after the first fetch, after an error, and not otherwise.
        QCOMPARE(log().count(Created), 3);
        QCOMPARE(web->requests().size(), 3);   // the server that came back
    }

    void pscEthNeverFetched()
    {
        StopMainTimer();
        ServeStatusPage(SimWebPage::Complete);
        comm->psuwebstmn()->setChecked(true);
        WebPollThreshold = 90;
        LinkReady = true;
        IsPscEth = true;
        QCOMPARE(TicksToFetch(300), 0);
        // The counter is not reset: every tick asks, and nothing starts.
        QCOMPARE(int(WebPollTicks), 300);
        Click(QStringLiteral("psuwebinfl"), false);
        Click(QStringLiteral("psustatusl"), true);
        QVERIFY(!WebBusy);
        QCOMPARE(TWebStatusThread::Running(), 0);
        QCOMPARE(web->connections(), 0);
        QVERIFY(log().isEmpty());

        // Another unit: the counter is past the threshold, so the next tick fetches.
        IsPscEth = false;
        QCOMPARE(TicksToFetch(1), 1);
        QCOMPARE(web->connections(), 1);
    }

    // ---- clicks on the Info tab --------------------------------------------------------------

    void clicksOnTheInfoTab()
    {
        StopMainTimer();
        ServeStatusPage(SimWebPage::Complete);
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("infisheet"));
        Settle();

        // A click asks only while the link is ready.
        LinkReady = false;
        Click(QStringLiteral("psuwebinfl"), false);
        Click(QStringLiteral("psustatusl"), false);
        QVERIFY(!WebBusy);
        QCOMPARE(TWebStatusThread::Running(), 0);

        // A double click asks anyway and copies the web-status line, also
        // when it is on the status-register line.
        child<QLabel>("psuwebinfl")->setText(QStringLiteral("before"));
        Click(QStringLiteral("psustatusl"), true);
        QVERIFY(WebBusy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(WaitFetchEnded());
        Settle();
        QCOMPARE(webLine(), Complete);

        LinkReady = true;
        for (const QString &label : {QStringLiteral("psuwebinfl"), QStringLiteral("psustatusl")}) {
            Click(label, false);
            QVERIFY2(WebBusy, qPrintable(label));
            QVERIFY(WaitFetchEnded());
        }
        QCOMPARE(web->requests().size(), 3);
    }

    // ---- the communication window's start and end of a fetch ---------------------------------

    void oneFetchAtATime()
    {
        ServeStatusPage(SimWebPage::Silent);
        MainSpy spy;
        const HWND mainHandle = MainHandle.exchange(RegisterMessageWindow(&spy, &spy));
        SendMessage(CommHandle, LinkCommand, 310, 0);
        QVERIFY(WebBusy);
        WebPollTicks = 50;
        SendMessage(CommHandle, LinkCommand, 310, 0);
        QCOMPARE(int(WebPollTicks), 0);   // reset also by a refused start
        QVERIFY(WaitFetchEnded());
        Settle();
        QCOMPARE(log().count(Conflict), 1);
        QCOMPARE(spy.codes.count(310), 1);
        QCOMPARE(WebStatusText.get(), Nothing);   // no reply is no error
        QCOMPARE(int(WebError), 0);
        QCOMPARE(int(WebIndicators), -1);
        UnregisterMessageWindow(MainHandle.exchange(mainHandle));
    }

    void socketSetUpAnnounced()
    {
        // First fetch, again after a disconnect (even one during a fetch),
        // and again after an error; never otherwise.
        ServeStatusPage(SimWebPage::Complete);
        const auto fetch = [] {
            SendMessage(CommHandle, LinkCommand, 310, 0);
            return WaitFetchEnded();
        };
        QVERIFY(fetch());
        QVERIFY(fetch());
        QCOMPARE(log().count(Created), 1);

        web->setPage(SimWebPage::Silent);
        SendMessage(CommHandle, LinkCommand, 310, 0);
        comm->disconnectbClick();
        QVERIFY(WaitFetchEnded());
        QCOMPARE(WebStatusText.get(), Nothing);   // the running fetch ended with its own socket
        web->setPage(SimWebPage::Complete);
        QVERIFY(fetch());
        QCOMPARE(log().count(Created), 2);
        QCOMPARE(WebStatusText.get(), Complete);

        WebPort = QStringLiteral("0");
        QVERIFY(fetch());
        QCOMPARE(int(WebError), EINVAL);
        WebPort = QString::number(web->port());
        QVERIFY(fetch());
        QCOMPARE(log().count(Created), 3);
        QCOMPARE(int(WebError), 0);
    }

    // ---- against the simulated unit and its web port ------------------------------------------

    void endToEnd_data()
    {
        QTest::addColumn<SimWebPage>("page");
        QTest::addColumn<QStringList>("indicators");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("webIndicators");
        QTest::newRow("no indicator set") << SimWebPage::Complete << QStringList() << Complete << 0;
        QTest::newRow("SYSERR") << SimWebPage::Complete << QStringList{"SYSERR"} << Complete << 1;
        // Without the indicator block nothing is known of an error: no "IntERR!".
        QTest::newRow("missing tags") << SimWebPage::MissingTags << QStringList{"SYSERR"}
                                      << QStringLiteral("Temp: 42\u00B0C  Fan:  rpm  Mains:  VAC  Uptime:12d 4h") << -1;
    }

    void endToEnd()
    {
        QFETCH(SimWebPage, page);
        QFETCH(QStringList, indicators);
        QFETCH(QString, line);
        QFETCH(int, webIndicators);
        SimWebValues values;
        values.Indicators = indicators;
        ServeStatusPage(page, values);
        PsuSim sim;
        QVERIFY(sim.start());
        comm->porte()->setText(QString::number(sim.port()));
        comm->psuwebstmn()->setChecked(true);
        // A counter left high by an earlier link: the first tick with the link ready asks.
        WebPollTicks = 1000;
        child<QAction>("connectmi")->trigger();
        QVERIFY(QTest::qWaitFor([this, line] { return webLine() == line; }, 20000));
        QCOMPARE(web->requests(), QList<QByteArray>{WebStatusRequest});
        QCOMPARE(int(WebIndicators), webIndicators);
        // The next polls show the unit's own error flag, or nothing.
        const qint64 polls = MeasStatistics.StatCount;
        QVERIFY(QTest::qWaitFor([polls] { return MeasStatistics.StatCount > polls + 1; }, SoonMs));
        QCOMPARE(child<QLabel>("statuslabel")->text().startsWith(QStringLiteral("IntERR! ")), webIndicators == 1);
        // The unit's SCPI link never saw the web request.
        for (const QString &l : sim.transcript())
            QVERIFY(!l.contains(QStringLiteral("GET")));
    }

    void endToEndPscEth()
    {
        ServeStatusPage(SimWebPage::Complete);
        PsuSim sim(SimProfile::PscEth);
        QVERIFY(sim.start());
        comm->porte()->setText(QString::number(sim.port()));
        comm->psuwebstmn()->setChecked(true);
        WebPollTicks = 1000;
        child<QAction>("connectmi")->trigger();
        // Ticks past the threshold with the link ready, every one of them asking.
        QVERIFY(QTest::qWaitFor([] { return WebPollTicks > 1005; }, 30000));
        QVERIFY(LinkReady);
        Settle();
        QVERIFY(!WebBusy);
        QCOMPARE(TWebStatusThread::Running(), 0);
        QCOMPARE(web->connections(), 0);
        QCOMPARE(webLine(), QStringLiteral("No monitoring for PSC-ETH."));
    }
};

QTEST_MAIN(TestWebStatusWindows)
#include "tst_webstatus_windows.moc"
