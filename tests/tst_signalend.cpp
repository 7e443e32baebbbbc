// The real program ended by a signal (a service manager's TERM, a terminal's
// INT or HUP) runs its orderly end: the unit gets its output off and local
// control, and the measurements held so far reach the measurement file.
#include <QtTest>
#include <QTemporaryDir>
#include <csignal>

#include "programprocess.h"
#include "psusim.h"
#include "waits.h"

class TestSignalEnd : public QObject {
    Q_OBJECT

private slots:
    void signalEndsInOrder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << int(SIGTERM);
        QTest::newRow("INT") << int(SIGINT);
        QTest::newRow("HUP") << int(SIGHUP);
    }
    void signalEndsInOrder()
    {
        QFETCH(int, signal);
        PsuSim sim;
        QVERIFY(sim.start());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY(StartProgramProcess(p, sim.port(), home.path(), env, SoonMs));
        // Identified and polling: a few readings are in the measurement buffer.
        QVERIFY(QTest::qWaitFor([&] { return sim.transcript().filter(QStringLiteral("meas:volt?")).size() >= 5; },
                                SoonMs));
        sim.clearTranscript();

        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(SoonMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        // The orderly end reached the unit.
        const QString lines = sim.transcript().join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("SYST:COM:WAT STOP")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("output 0")), qPrintable(lines));
        QVERIFY(!sim.outputOn());

        // The readings held were written.
        QStringList files;
        const int records = MeasurementRecords(home.path(), files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(records >= 1, qPrintable(files.first()));
    }
};

QTEST_MAIN(TestSignalEnd)
#include "tst_signalend.moc"
