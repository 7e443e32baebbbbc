// The real program on a real X server that goes away (killed, a remote
// display cut off): Qt's X11 platform then ends the process with exit() from
// inside the event loop. The unit still gets its orderly end, the readings
// held reach the measurement file, no sanitizer report follows, and a unit
// that no longer answers does not keep the process from ending.
#include <QtTest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "programprocess.h"
#include "psusim.h"
#include "waits.h"

namespace {

// An X server of the test's own, on the first free display.
class XServer {
public:
    ~XServer() { end(); }
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("800x600x24")});
        if (!m_process.waitForStarted(SoonMs))
            return false;
        // It writes its display number once it takes connections.
        QByteArray out;
        QDeadlineTimer deadline(SoonMs);
        while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        bool ok = false;
        m_display = out.trimmed().toInt(&ok);
        return ok;
    }
    QString display() const { return QStringLiteral(":") + QString::number(m_display); }
    // Its clients lose the connection at once; TERM lets it remove its lock
    // file and socket, which a kill would leave behind in /tmp.
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(SoonMs)) {
            m_process.kill();
            m_process.waitForFinished(SoonMs);
        }
    }

private:
    QProcess m_process;
    int m_display = -1;
};

} // namespace

class TestDisplayGone : public QObject {
    Q_OBJECT

private slots:
    void endsInOrder_data()
    {
        QTest::addColumn<bool>("unitAnswers");
        QTest::newRow("unit answers") << true;
        QTest::newRow("unit silent") << false;
    }
    void endsInOrder()
    {
        QFETCH(bool, unitAnswers);
        XServer x;
        QVERIFY2(x.start(), "Xvfb did not start");
        PsuSim sim;
        QVERIFY(sim.start());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        QVERIFY(StartProgramProcess(p, sim.port(), home.path(), env, SoonMs));
        // Identified and polling: readings wait in the measurement buffer.
        QVERIFY(QTest::qWaitFor([&] { return sim.transcript().filter(QStringLiteral("meas:volt?")).size() >= 5; },
                                SoonMs));
        if (!unitAnswers) {
            SimFaults silent;
            silent.delayMs = 3600 * 1000;
            sim.setFaults(silent);
            const int polls = sim.transcript().size();
            QVERIFY(QTest::qWaitFor([&] { return sim.transcript().size() > polls; }, SoonMs));
        }
        sim.clearTranscript();

        x.end();
        // Bounded: the link's end and the last write have limits of their own, far below this.
        QVERIFY(p.waitForFinished(SoonMs));
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("X11 connection broke")), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("Sanitizer")) && !errors.contains(QStringLiteral("runtime error")),
                 qPrintable(errors));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);

        // The orderly end reached the unit, answered or not.
        const QString lines = sim.transcript().join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("SYST:COM:WAT STOP")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("output 0;syst:rem:cv:status loc")), qPrintable(lines));
        if (unitAnswers)
            QVERIFY(!sim.outputOn() && !sim.remote());

        QStringList files;
        const int records = MeasurementRecords(home.path(), files);
        QVERIFY2(files.size() == 1 && records >= 1, qPrintable(files.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestDisplayGone)
#include "tst_displaygone.moc"
