// The operator types a set-point at a person's pace while the program's own
// updates run: the passes of a running program, or the steps of a slow
// change. The keys come as the platform delivers them, to the edit that has
// the focus; the simulated unit's transcript shows what Enter sent.
#include <QtTest>
#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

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

// How the set-point edit had the focus taken and given back.
enum class Away { Box, OtherWindow };
// How the operator then selects the edit's text.
enum class Selection { TripleClick, Drag };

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
Q_DECLARE_METATYPE(Away)
Q_DECLARE_METATYPE(Selection)

class TestSetpointTypingE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestSetpointTypingE2E() : WindowsFixture(ConnectUntil::Scaled) {}

private:
    QTemporaryDir dir;

    // A key as the window system hands it over: shortcuts first, then the focused control.
    void Key(char key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w->windowHandle(), key, mods); }
    void Enter() { QTest::keyClick(w->windowHandle(), Qt::Key_Return); }

    // Text typed into the edit that has the focus, key by key, each followed by a pause.
    bool Type(const PsuSim &sim, Busy busy, const QString &text)
    {
        for (QChar c : text) {
            Key(c.toLatin1());
            if (!Pause(sim, busy))
                return false;
        }
        return true;
    }

    // The simulator started and connected, with a load to drive.
    bool Connect(PsuSim &sim)
    {
        if (!sim.start(0))
            return false;
        sim.setLoadOhms(100);
        return ConnectTo(sim);
    }

    // The one-step program runs and the unit has its 5 V.
    bool RunProgram(const PsuSim &sim)
    {
        const QString path = dir.filePath(QStringLiteral("step.time"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Program) != Program.size())
            return false;
        f.close();
        if (!w->LoadProgram(path))
            return false;
        action("statstopmenu")->trigger();
        return ProgramRunning && SimGot(sim, QStringLiteral("sour:volt 5.000"));
    }

    // The whole text of the edit selected with the mouse.
    void SelectWithMouse(QLineEdit *edit, Selection how)
    {
        const int y = edit->height() / 2;
        if (how == Selection::TripleClick) {
            // The third click counts while the edit's double-click interval
            // runs: made long, so a busy machine cannot part the clicks.
            const int interval = QApplication::doubleClickInterval();
            QApplication::setDoubleClickInterval(SoonMs);
            const QPoint at(edit->width() / 2, y);
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
            QApplication::setDoubleClickInterval(interval);
            return;
        }
        // From the left border to the right one, through the platform as a drag comes.
        QWindow *win = w->windowHandle();
        QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, edit->mapTo(w, QPoint(1, y)));
        QTest::mouseMove(win, edit->mapTo(w, QPoint(edit->width() - 2, y)));
        QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, edit->mapTo(w, QPoint(edit->width() - 2, y)));
    }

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
        QVERIFY(Connect(sim));

        if (busy == Busy::Program) {
            QVERIFY(RunProgram(sim));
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
        QVERIFY(Type(sim, busy, typed));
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

    // The edit got its focus back from the window (after the error box, or
    // after another window), not from the operator; their selection made with
    // the mouse still outlives the passes, so the typed value replaces it.
    void selectedAfterComingBack_data()
    {
        QTest::addColumn<Away>("away");
        QTest::addColumn<Selection>("selection");
        QTest::newRow("after the box, triple click") << Away::Box << Selection::TripleClick;
        QTest::newRow("after the box, drag") << Away::Box << Selection::Drag;
        QTest::newRow("after another window, triple click") << Away::OtherWindow << Selection::TripleClick;
        QTest::newRow("after another window, drag") << Away::OtherWindow << Selection::Drag;
    }
    void selectedAfterComingBack()
    {
        QFETCH(Away, away);
        QFETCH(Selection, selection);

        PsuSim sim;
        QVERIFY(Connect(sim));
        QVERIFY(RunProgram(sim));
        auto *edit = child<QLineEdit>("volted");
        Key('v', Qt::AltModifier);
        QVERIFY(Pause(sim, Busy::Program));

        std::unique_ptr<QWidget> other;
        if (away == Away::Box) {
            QString boxText;
            AnswerNextBox(QMessageBox::Ok, &boxText);
            QVERIFY(Type(sim, Busy::Program, QStringLiteral("2..3")));
            Enter();
            QTRY_COMPARE_WITH_TIMEOUT(boxText, QStringLiteral("\"2..3\" is an invalid float"), SoonMs);
        } else {
            other = std::make_unique<QWidget>();
            other->setWindowTitle(QStringLiteral("another application"));
            other->resize(200, 100);
            other->show();
            other->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(other.get()));
            QVERIFY(Pause(sim, Busy::Program));
        }
        // As the window manager gives the window back its activation.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == edit, SoonMs);
        QVERIFY(Pause(sim, Busy::Program));

        SelectWithMouse(edit, selection);
        QVERIFY(!edit->text().isEmpty());
        QCOMPARE(edit->selectedText(), edit->text());
        QVERIFY(Pause(sim, Busy::Program));
        QVERIFY(Type(sim, Busy::Program, QStringLiteral("2")));
        Enter();
        QVERIFY2(QTest::qWaitFor([&] { return Received(sim.transcript(), QStringLiteral("sour:volt 2.000")); }, SoonMs),
                 qPrintable(ChangingLines(sim.transcript()).join(QLatin1Char('\n'))));
    }

    // Once entered, the edit shows what became of the entry: the value of the
    // bar's step, which a second Enter sends again.
    void enteredShowsWhatTheUnitGets_data()
    {
        QTest::addColumn<SimProfile>("profile");
        QTest::addColumn<char>("altKey");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("sent");   // a part of the line the unit gets, both times
        const auto P = SimProfile::Plain, Cp = SimProfile::Cp;
        QTest::newRow("sink current 3.05") << Cp << 'n' << "3.05" << "-3.00" << "sour:curr:neg -3.000";
        QTest::newRow("sink current 2.57") << Cp << 'n' << "2.57" << "-2.60" << "sour:curr:neg -2.600";
        QTest::newRow("sink current -2.57") << Cp << 'n' << "-2.57" << "-2.60" << "sour:curr:neg -2.600";
        QTest::newRow("voltage 12.34") << P << 'v' << "12.34" << "12.30" << "sour:volt 12.300";
    }
    void enteredShowsWhatTheUnitGets()
    {
        QFETCH(SimProfile, profile);
        QFETCH(char, altKey);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, sent);

        PsuSim sim(profile);
        QVERIFY(Connect(sim));
        Key(altKey, Qt::AltModifier);
        auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(edit);
        for (QChar c : typed)
            Key(c.toLatin1());
        for (int k = 0; k < 2; ++k) {
            sim.clearTranscript();
            Enter();
            QVERIFY2(QTest::qWaitFor([&] { return Received(sim.transcript(), sent); }, SoonMs),
                     qPrintable(QString::number(k + 1) + QStringLiteral(". Enter: ")
                                + ChangingLines(sim.transcript()).join(QLatin1Char('\n'))));
            QCOMPARE(edit->text(), shown);
            QCOMPARE(QApplication::focusWidget(), edit);
        }
    }
};

QTEST_MAIN(TestSetpointTypingE2E)
#include "tst_setpointtyping_e2e.moc"
