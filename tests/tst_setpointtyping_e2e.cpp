// The operator types a set-point at a person's pace while the program's own
// updates run: the passes of a running program, or the steps of a slow
// change. The keys come as the platform delivers them, to the edit that has
// the focus; the simulated unit's transcript shows what Enter sent.
#include <QtTest>
#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "transcriptlines.h"
#include "waits.h"
#include "windowsfixture.h"
#include "winmsg.h"

Q_DECLARE_METATYPE(SimProfile)

namespace {

// One step of 5 V and 1 A for 600 s: the program runs as long as the test.
const QByteArray Program = "[Curve]\nDuration001=600\nVolt001=5000\nAmpe001=1000\n";

enum class Busy { Program, SlowChange };

// Some ';'-separated part of a line the unit received is exactly `part`.
bool Received(const QStringList &transcript, const QString &part)
{
    for (const QString &l : transcript) {
        if (l.split(QLatin1Char(';')).contains(part))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Busy)

class TestSetpointTypingE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestSetpointTypingE2E() : WindowsFixture(ConnectUntil::Scaled) {}

private:
    QTemporaryDir dir;

    // A key as the window system hands it over: shortcuts first, then the focused control.
    void Key(char key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w->windowHandle(), key, mods); }
    void Enter() { QTest::keyClick(w->windowHandle(), Qt::Key_Return); }

    // What happens while the operator's hand moves to the next key.
    bool Pause(const PsuSim &sim, Busy busy)
    {
        // A pass of its own besides those the polls bring, so one surely runs.
        if (busy == Busy::Program)
            w->ProgramStep();
        // Each poll brings a pass, or a step of the slow change.
        return WaitFurtherPolls(sim, 2);
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        OpenWindowsForPrograms();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    void cleanup()
    {
        Disconnect();
        CloseWindows();
    }

    void typedWhileTheProgramUpdates_data()
    {
        QTest::addColumn<SimProfile>("profile");
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<char>("altKey");     // the edit's action
        // Whole tenths (the bar's step keeps them) that no step of the change
        // on its own passes through.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");    // a part of a line the unit gets; empty: refused
        const auto P = SimProfile::Plain, Cp = SimProfile::Cp;
        QTest::newRow("voltage, program") << P << Busy::Program << 'v' << "2.3" << "sour:volt 2.300";
        QTest::newRow("current, program") << P << Busy::Program << 'a' << "0.8" << "sour:curr 0.800";
        QTest::newRow("sink current, program") << Cp << Busy::Program << 'n' << "3" << "sour:curr:neg -3.000";
        QTest::newRow("voltage, slow change") << P << Busy::SlowChange << 'v' << "12.5" << "sour:volt 12.500";
        QTest::newRow("current, slow change") << P << Busy::SlowChange << 'a' << "1.2" << "sour:curr 1.200";
        QTest::newRow("current, slow change, sink unit") << Cp << Busy::SlowChange << 'a' << "2.5" << "sour:curr 2.500";
        QTest::newRow("power, slow change, sink unit") << Cp << Busy::SlowChange << 'w' << "250" << "sour:pow 250";
        QTest::newRow("junk voltage, program") << P << Busy::Program << 'v' << "2..3" << "";
        QTest::newRow("junk current, program") << P << Busy::Program << 'a' << "1-2" << "";
        QTest::newRow("junk power, program, sink unit") << Cp << Busy::Program << 'w' << "e" << "";
    }
    void typedWhileTheProgramUpdates()
    {
        QFETCH(SimProfile, profile);
        QFETCH(Busy, busy);
        QFETCH(char, altKey);
        QFETCH(QString, typed);
        QFETCH(QString, sent);

        PsuSim sim(profile);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(100);
        QVERIFY(ConnectTo(sim));

        if (busy == Busy::Program) {
            const QString path = dir.filePath(QStringLiteral("step.time"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(Program) == Program.size());
            f.close();
            QVERIFY(w->LoadProgram(path));
            action("statstopmenu")->trigger();
            QVERIFY(ProgramRunning);
            QVERIFY(SimGot(sim, QStringLiteral("sour:volt 5.000")));
        } else {
            // A change toward 50 V (the rating on a small unit), one step per poll.
            action("animateMN")->trigger();
            QVERIFY(action("animateMN")->isChecked());
            Key('v', Qt::AltModifier);
            for (char c : QByteArray("50"))
                Key(c);
            Enter();
            QVERIFY(WaitFurtherPolls(sim, 2));
        }

        Key(altKey, Qt::AltModifier);
        QVERIFY(Pause(sim, busy));
        for (QChar c : typed) {
            Key(c.toLatin1());
            QVERIFY(Pause(sim, busy));
        }
        const QString edit = QApplication::focusWidget()->objectName();
        QString boxText;
        if (sent.isEmpty()) {
            AnswerNextBox(QMessageBox::Ok, &boxText);
            sim.clearTranscript();
        }
        Enter();

        if (!sent.isEmpty()) {
            QVERIFY2(QTest::qWaitFor([&] { return Received(sim.transcript(), sent); }, SoonMs),
                     qPrintable(edit + QStringLiteral(": ") + ChangingLines(sim.transcript()).join(QLatin1Char('\n'))));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxText, QLatin1Char('"') + typed + QStringLiteral("\" is an invalid float"), SoonMs);
        QVERIFY(WaitFurtherPolls(sim, 3));
        QCOMPARE(ChangingLines(sim.transcript()), QStringList());
    }
};

QTEST_MAIN(TestSetpointTypingE2E)
#include "tst_setpointtyping_e2e.moc"
