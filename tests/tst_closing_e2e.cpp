// Connect! while the main window closes, after "Yes" and while the close
// waits for the link's end: no new link may start, and the unit the
// simulator plays is left with its output off and under local control.
// The close quits the application, after which no modal box opens any more:
// CTest runs each row in a process of its own.
#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "clnttcpth.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "transcriptlines.h"
#include "waits.h"
#include "windowsfixture.h"
#include "winmsg.h"

class TestClosingE2E : public QObject, WindowsFixture {
    Q_OBJECT

private slots:
    // One window for the process: its close ends the application.
    void initTestCase()
    {
        InitMessageLayer();
        InitSharedState();
        OpenWindows();
    }

    void cleanupTestCase()
    {
        Disconnect();
        CloseWindows();
    }

    void connectWhileClosing_data()
    {
        QTest::addColumn<bool>("outputOn");
        QTest::newRow("connect") << false;
        QTest::newRow("connect-output-on") << true;
    }
    void connectWhileClosing()
    {
        if (!w->isVisible())
            QSKIP("the window has closed and quit the application: one row per process");
        QFETCH(bool, outputOn);
        PsuSim sim;
        QVERIFY(sim.start(0));
        QVERIFY(ConnectTo(sim));

        // Once the close has ended the link the menu offers Connect! again: the
        // operator takes it, and in the second row switches the output on as
        // soon as the new link polls the unit, if one was started.
        bool acted = false;
        QTimer operatorTimer;
        connect(&operatorTimer, &QTimer::timeout, &operatorTimer, [&] {
            if (action("connectmi")->text() != QStringLiteral("&Connect!"))
                return;
            operatorTimer.stop();
            action("connectmi")->trigger();
            if (outputOn && QTest::qWaitFor([] { return LinkWorker.isNull() || LinkReady.load(); }, SoonMs))
                child<QPushButton>("output")->click();
            acted = true;
        });
        operatorTimer.start(5);
        AnswerNextBox(QMessageBox::Yes);
        QVERIFY(w->close());
        QVERIFY(QTest::qWaitFor([&] { return acted; }, SoonMs));

        // No link was started: the one the close ended ran its orderly end and
        // the unit saw no further connection.
        QVERIFY(LinkWorker.isNull());
        QVERIFY(WaitNoWorker());
        QTRY_COMPARE_WITH_TIMEOUT(sim.openConnections(), 0, SoonMs);   // all it was sent is read
        QCOMPARE(sim.connections(), 1);
        QCOMPARE(LastOutputSwitch(sim.transcript()), QStringLiteral("0"));
        QVERIFY(!sim.outputOn());
        QCOMPARE(sim.remoteState(QStringLiteral("CV")), QStringLiteral("LOC"));
        QVERIFY(LogText().contains(QStringLiteral("Connect ignored: the program is closing")));
    }
};

QTEST_MAIN(TestClosingE2E)
#include "tst_closing_e2e.moc"
