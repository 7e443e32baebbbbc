// The operator's keys and the window manager's close, waiting in the
// platform's queue as a program pass or the operator's own OUTPUT begins,
// against the simulated unit. With "Clear Statistics on Output ON" ticked the
// output switch handles the event queue; the input must run after the pass
// or the switch, a box it asks for opens only then, and the toggle, the
// request, the unit's output and the program agree.
#include <QtTest>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <qpa/qwindowsysteminterface.h>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "inputhold.h"
#include "outputhold.h"
#include "psusim.h"
#include "transcriptlines.h"
#include "waits.h"
#include "windowsfixture.h"
#include "winmsg.h"

namespace {

// One step of 600 s: the program runs until stopped or its clock is moved past the end.
const QByteArray Program = "[Curve]\nDuration001=600\nVolt001=2500\nAmpe001=500\n";

// What the test runs once the input is queued: START, a pass past the
// program's end, or nothing (the queued keys do it all).
enum class Pass { Start, End, None };
enum class Input { Stop, Output, About, Close, Start };
using Inputs = QVector<Input>;

// Under X with xdotool the keys come from the X server, as the operator's do;
// elsewhere they are queued as the platform queues them, not sent to a widget.
bool FromXServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void QueueKey(QWindow *window, int key, Qt::KeyboardModifiers mods, const QString &text, const char *xname)
{
    if (FromXServer()) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xname)});
        // The connection's reader thread takes the events off the socket
        // meanwhile; the GUI thread has not seen them.
        QThread::msleep(200);
        return;
    }
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyPress,
                                                                                          key, mods, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyRelease,
                                                                                          key, mods, text);
}

// Types `key` into the next menu that opens, as it opens: the key joins the
// platform's queue behind the one that opened the menu, in the same round.
class KeyIntoMenu : public QObject {
public:
    KeyIntoMenu(int key, const QString &text) : m_key(key), m_text(text)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (event->type() == QEvent::Show && menu && menu->windowHandle()) {
            qApp->removeEventFilter(this);
            QueueKey(menu->windowHandle(), m_key, Qt::NoModifier, m_text, nullptr);
            deleteLater();
        }
        return false;
    }

private:
    int m_key;
    QString m_text;
};

// What the windows and the unit say once everything has run.
struct Outcome {
    bool toggle = false, requested = false, running = false;
    QString unitOutput;
};

} // namespace

Q_DECLARE_METATYPE(Pass)
Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Inputs)

class TestInputHoldE2E : public QObject, WindowsFixture {
    Q_OBJECT

public:
    TestInputHoldE2E() : WindowsFixture(ConnectUntil::Scaled) {}

private:
    QTemporaryDir dir;

    QPushButton *toggle() { return child<QPushButton>("output"); }

    void Queue(Input input)
    {
        QWindow *window = w->windowHandle();
        switch (input) {
        case Input::Stop: {   // Control > STOP from the keyboard, the menu open already
            QueueKey(window, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"), "alt+c");
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), SoonMs);
            QueueKey(QApplication::activePopupWidget()->windowHandle(), Qt::Key_T, Qt::NoModifier, QStringLiteral("t"), "t");
            break;
        }
        case Input::Start:   // Control > START typed ahead of the menu
            if (FromXServer()) {
                QueueKey(window, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"), "alt+c");
                QueueKey(window, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"), "t");
                break;
            }
            new KeyIntoMenu(Qt::Key_T, QStringLiteral("t"));
            QueueKey(window, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"), "alt+c");
            break;
        case Input::Output:
            QueueKey(window, Qt::Key_F9, Qt::ShiftModifier, QString(), "shift+F9");
            break;
        case Input::About:
            QueueKey(window, Qt::Key_F1, Qt::NoModifier, QString(), "F1");
            break;
        case Input::Close:
            if (FromXServer()) {   // the window manager asks
                QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                             QString::number(window->winId())});
                break;
            }
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
            break;
        }
    }

    // The unit has taken what the windows sent by now.
    Outcome Settled(const PsuSim &sim)
    {
        Outcome o;
        // The queued input has run (a slow machine may leave it queued until
        // after an output check, whose end decides the output too), and the
        // polls are counted from then on.
        const auto pending = [] {
            return OutputHeldForCheck() || UserInputHeld() || QWindowSystemInterface::windowSystemEventsQueued() > 0;
        };
        if (!QTest::qWaitFor([&] { return !pending(); }, SoonMs) || !WaitFurtherPolls(sim))
            return o;
        o.toggle = toggle()->isChecked();
        o.requested = OutputRequested;
        o.running = ProgramRunning;
        o.unitOutput = LastOutputSwitch(sim.transcript());
        return o;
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

    void inputWaitsForThePass_data()
    {
        QTest::addColumn<Pass>("pass");
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("runningBefore");   // the program runs, the output on, as the input is queued
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<bool>("outputAfter");     // toggle, request and unit
        QTest::addColumn<bool>("runningAfter");
        const bool off = false, on = true, stopped = false, running = true;
        QTest::newRow("STOP at START") << Pass::Start << false << stopped << Inputs{Input::Stop} << off << stopped;
        QTest::newRow("STOP at START, output check")
            << Pass::Start << true << stopped << Inputs{Input::Stop} << off << stopped;
        QTest::newRow("OUTPUT at START") << Pass::Start << false << stopped << Inputs{Input::Output} << off << stopped;
        QTest::newRow("OUTPUT at START, output check")
            << Pass::Start << true << stopped << Inputs{Input::Output} << off << stopped;
        QTest::newRow("OUTPUT at the end") << Pass::End << false << running << Inputs{Input::Output} << on << stopped;
        QTest::newRow("About at the end") << Pass::End << false << running << Inputs{Input::About} << off << stopped;
        QTest::newRow("close at the end") << Pass::End << false << running << Inputs{Input::Close} << off << stopped;
        QTest::newRow("START typed ahead") << Pass::None << false << stopped << Inputs{Input::Start} << on << running;
        // START waits for the operator's OUTPUT to be done: a stopped program
        // then, which START runs again with the output on.
        QTest::newRow("START behind OUTPUT")
            << Pass::None << false << running << Inputs{Input::Output, Input::Start} << on << running;
        // About asked for just before START opens once START is done; the
        // output does not wait for the box.
        QTest::newRow("About before START")
            << Pass::None << false << stopped << Inputs{Input::About, Input::Start} << on << running;
    }
    void inputWaitsForThePass()
    {
        QFETCH(Pass, pass);
        QFETCH(bool, check);
        QFETCH(bool, runningBefore);
        QFETCH(Inputs, inputs);
        QFETCH(bool, outputAfter);
        QFETCH(bool, runningAfter);

        PsuSim sim(SimProfile::Plain);
        QVERIFY(sim.start(0));
        sim.setLoadOhms(10);
        QVERIFY(ConnectTo(sim));
        OutputCheck = check;
        CheckVOLT = true;
        VoltMIN = 0.5;
        VoltMAX = 1.5;
        SetVolt = 1.0;
        SetAMP = 0.5;
        action("OnOutpuClearStatMN")->setChecked(true);
        const QString path = dir.filePath(QStringLiteral("step.time"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(Program) == Program.size());
        }
        QVERIFY(w->LoadProgram(path));

        if (runningBefore) {
            action("statstopmenu")->trigger();
            QVERIFY(ProgramRunning);
            QTRY_VERIFY_WITH_TIMEOUT(sim.outputOn(), SoonMs);
        }

        // A box the input opens shows once the pass is done: the windows and
        // the unit stand as they do in the end by then.
        const bool boxAsked = inputs.contains(Input::About) || inputs.contains(Input::Close);
        bool boxSeen = false;
        Outcome atBox;
        QTimer boxWatch;   // gone with this function, also when a check fails before the box came
        if (boxAsked) {
            connect(&boxWatch, &QTimer::timeout, this, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                boxWatch.stop();
                boxSeen = true;
                atBox = Settled(sim);
                box->button(inputs.contains(Input::Close) ? QMessageBox::No : QMessageBox::Ok)->click();
            });
            boxWatch.start(20);
        }

        for (Input input : inputs)
            Queue(input);
        if (QTest::currentTestFailed())
            return;
        if (pass == Pass::Start) {
            action("statstopmenu")->trigger();
        } else if (pass == Pass::End) {
            // Past the step's end on the link's clock and in the pass's view of it.
            SendMessage(CommHandle, LinkCommand, 51, 700);
            ProgramClock = 700;
            w->ProgramStep();
        }

        const Outcome after = Settled(sim);
        QCOMPARE(after.toggle, outputAfter);
        QCOMPARE(after.requested, outputAfter);
        QCOMPARE(after.unitOutput, QString(outputAfter ? "1" : "0"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.outputOn(), outputAfter, SoonMs);
        QCOMPARE(after.running, runningAfter);

        if (boxAsked) {
            QTRY_VERIFY_WITH_TIMEOUT(boxSeen, SoonMs);
            QCOMPARE(atBox.toggle, outputAfter);
            QCOMPARE(atBox.requested, outputAfter);
            QCOMPARE(atBox.running, runningAfter);
            QCOMPARE(atBox.unitOutput, QString(outputAfter ? "1" : "0"));
        }
        if (inputs.contains(Input::Close))
            QVERIFY(w->isVisible());   // the operator said No
    }
};

QTEST_MAIN(TestInputHoldE2E)
#include "tst_inputhold_e2e.moc"
