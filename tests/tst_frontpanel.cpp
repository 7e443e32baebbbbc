// The main window on its own: a stand-in communication window records every
// request with the shared values the request would be built from; readings
// are scripted into the shared measured values and announced as the link
// worker announces them.
#include <QtTest>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTabBar>
#include <QBackingStore>
#include <QImage>
#include <QTimer>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>
#include <clocale>
#include <langinfo.h>

#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "ngrafu.h"
#include "statistics.h"
#include "winmsg.h"
#include "windowsfixture.h"
#include "waits.h"

namespace {

// What a request would carry.
struct Request {
    // The wParam of the LinkCommand message. The tests compare request codes in lists such as
    // {101}, {110} or {104, 102, 102, 105}.
    int code;
    // The shared set-points are copied into doubles as the message arrives. Later changes to the
    // globals therefore leave earlier records as they were.
    double volt, amp, watt, negAmp, negWatt;
    bool output;
    // Option-card words as sent. In optionCards a click on relaygb2 gives relays 4, clicks on
    // outsgb0 and outsgb7 give channels 0x81, and the sink items give 1|2|8.
    qint32 relays, channels, sink;
};

// Records one Request per LinkCommand message that reaches it. It pairs the message's code with a
// snapshot of the globals the request would be built from.
class CommSpy : public RequestSpy<Request> {
public:
    // The lParam is unnamed and unused; only the message number and wParam decide what is
    // recorded.
    void UserMessage(int msg, qintptr wParam, qintptr) override
    {
        // Every other user message is dropped, so requests holds link commands only.
        if (msg != LinkCommand)
            return;
        // The snapshot is taken when the message is handled, not when it was posted. A test that
        // changes a global between posting and handling sees the newer value.
        requests.append({int(wParam), SetVoltage, SetCurrent, SetPower, SetNegCurrent, SetNegPower,
                         OutputRequested, RelayBits, ChannelOutputs, SinkConfig});
    }
};

} // namespace

// Each slot starts from fresh shared state and a new window, unless its rows share one. The
// helpers w, spy, child(), action(), Settle() and AnswerNextBox() come from the fixture or the
// included headers.
class TestFrontPanel : public QObject, SpiedWindowFixture<CommSpy> {
    Q_OBJECT

    QString text(const QString &label) { return child<QLabel>(label)->text(); }
    // A click on the box of a check item, where the operator clicks.
    void Click(const QString &item)
    {
        // Looked up by object name; the same name lookup serves the relay, output, input and sink
        // items.
        auto *cb = child<QCheckBox>(item);
        // x 8 falls on the indicator at the left edge, and y is the vertical middle of the box,
        // whatever its height.
        QTest::mouseClick(cb, Qt::LeftButton, Qt::NoModifier, QPoint(8, cb->height() / 2));
    }

    // Plays an identification: the ratings go into the shared globals, then FrontpCommand 101 is
    // posted and handled. With cp the sink ratings mirror the source ones, so (60, 50, 1000, true)
    // gives MaxNegCurrent -50 and MaxNegPower -1000. Without cp both are 0.
    void Identify(double maxV, double maxI, double maxP, bool cp, int dio = 0, int ico = 0, int sink = 0)
    {
        MaxVoltage = maxV;
        MaxCurrent = maxI;
        MaxPower = maxP;
        // A zero sink rating is how a unit without sink current is described to the window.
        MaxNegCurrent = cp ? -maxI : 0;
        MaxNegPower = cp ? -maxP : 0;
        IsCpModel = cp;
        // A slot number of 0 means no card of that kind, as the last part of optionCards shows.
        DioSlot = dio;
        IcoSlot = ico;
        SinkStatus = sink;
        // Code 101 with lParam 0 is the identification notice the window reacts to.
        PostMessage(MainHandle, FrontpCommand, 101, 0);
        // The message is handled before the link flags go up, so the handler runs with the flags
        // as they stood before.
        Settle();
        // Raised afterwards, so the tests that follow may send: outputToggle shows a click refused
        // while these are false.
        LinkReady = true;
        LinkIdentified = true;
    }

    // Sets the text directly and presses Return. With Qt::ShiftModifier the value goes out at once
    // even while slow change is on, as shortcutsFire checks.
    void Enter(const QString &edit, const QString &value, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        auto *e = child<QLineEdit>(edit);
        // setText does not send; only the Return below makes the window act on the entry.
        e->setText(value);
        QTest::keyClick(e, Qt::Key_Return, mods);
        // Lets the window's reaction, including any request it posts, run before the caller checks
        // the spy.
        Settle();
    }

    // A sink unit identified, the window active and "Slow change V,A,W" ticked.
    bool ActiveWithSlowChange()
    {
        // A cp unit, so the sink edits and the power edit take part.
        Identify(60, 50, 1000, true);
        w->activateWindow();
        // trigger() toggles the checkable item, so this relies on the item starting unticked.
        action("animateMN")->trigger();
        // False when either the window never became active or the item did not end up ticked, so
        // the caller's QVERIFY stops the row early.
        return QTest::qWaitForWindowActive(w) && action("animateMN")->isChecked();
    }

    // Plays one reading from the link worker. Code 0 is a reading whose numbers are shown. Code
    // 102 is a poll that is counted in the statistics and steps a slow change, but leaves the
    // numbers as they were (see deviceErrorAndNumbersOnlyOnCodeZero).
    void Poll(double v, double i, qint32 a, qint32 b = 0, qint32 inputs = 0, int code = 0)
    {
        {
            // The values are written under LinkLock, so the window never reads half of one reading
            // and half of another.
            QMutexLocker l(&LinkLock);
            MeasVoltage = v;
            MeasCurrent = i;
            // The filtered current equals the raw one, so the "Filter Current" option cannot
            // change any expected text.
            MeasCurrentFiltered = i;
            StatusA = a;
            StatusB = b;
            // Bit k of inputs appears on check item outsgb(8+k); for example 0xA5 ticks outsgb8
            // and leaves outsgb9 clear.
            DioInputs = inputs;
        }
        // The lParam 25 is the same on every reading the tests play.
        PostMessage(MainHandle, FrontpCommand, code, 25);
        // Settle(1) handles the posted reading; the tests compare the display right after each
        // call.
        Settle(1);
    }

    // Its rows only read what the window shows at the start.
    static bool RowsShareTheWindow() { return QByteArray(QTest::currentTestFunction()) == "formTexts"; }

private slots:
    // Runs once before the first slot; the message layer must exist before any PostMessage below.
    void initTestCase() { InitMessageLayer(); }
    // Ends the sharing set up for the run, after the last slot.
    void cleanupTestCase() { EndSharing(); }

    void init()
    {
        // True only for rows of a test that cleanup told to keep the window. The early return
        // leaves the previous row's state in place as well.
        if (KeepWindowOfThePreviousRow())
            return;
        // Shared state is reset before the window opens, so the window starts from default
        // globals.
        InitSharedState();
        OpenWindow();
    }

    // Passes whether the next row may reuse this window; for every other test the window is
    // closed.
    void cleanup() { EndRow(RowsShareTheWindow()); }

    // ---- the window as it starts -------------------------------------------------------

    void startState()
    {
        // Window title and MainCaption hold the same caption before any link, which later tests
        // expect back after a link ends.
        QCOMPARE(w->windowTitle(), QStringLiteral("Zenvold Controller"));
        QCOMPARE(MainCaption.get(), QStringLiteral("Zenvold Controller"));
        // The voltage bar counts tenths: 1.00 V shows as position 10, and 0.10 A as ampssb
        // position 1.
        QCOMPARE(child<QLineEdit>("volted")->text(), QStringLiteral("1.00"));
        QCOMPARE(child<QLineEdit>("amped")->text(), QStringLiteral("0.10"));
        QCOMPARE(child<QScrollBar>("voltsb")->value(), 10);
        QCOMPARE(child<QScrollBar>("ampssb")->value(), 1);
        // The power bar counts whole watts, so 1000 here is 1000 W.
        QCOMPARE(child<QScrollBar>("wattsb")->value(), 1000);
        QCOMPARE(child<QTabWidget>("tabInfo")->currentWidget(), child<QWidget>("Tabcurve"));
        // Taken before anything is clicked, so any request here would come from opening the window
        // alone.
        QVERIFY(spy->requests.isEmpty());   // showing the window sends nothing
        QCOMPARE(MeasStatistics.StatCount, qint64(0));
        // The maximum starts at the empty marker rather than 0, so the first reading's power
        // becomes the maximum even when negative.
        QCOMPARE(MeasStatistics.StatPMax, StatEmptyMax);   // no made-up zero from the start
        QCOMPARE(action("connectmi")->text(), QStringLiteral("&Connect!"));
        // The control menu and the first output group stay disabled until a link is made.
        QVERIFY(!child<QMenu>("contrlm")->menuAction()->isEnabled());
        QVERIFY(!child<QWidget>("outsgb8")->isEnabled());
        QVERIFY(!action("allowinfirewallMN")->isVisible());
        // The tabs as the form has them, two of them hidden.
        auto *tabs = child<QTabWidget>("tabInfo");
        // Only visible tabs are collected; the two hidden ones are skipped by isTabVisible.
        QStringList titles;
        for (int k = 0; k < tabs->count(); ++k) {
            if (tabs->isTabVisible(k))
                titles << tabs->tabText(k);
        }
        // Order matters: the list is compared with the tab order of the form.
        QCOMPARE(titles, (QStringList{"U/I curv&e", " &Manual ", "Modu&les", "Statistic", "Macro", "&Info"}));
        // The main timer runs once the window has been shown.
        QTRY_COMPARE_WITH_TIMEOUT(action("runtimem")->text(), QStringLiteral("0s"), SoonMs);
        QCOMPARE(text("runpan"), QStringLiteral("Status"));
    }

    void formTexts_data()
    {
        // A name is "object" or "object:what". The part after the colon picks the property to
        // read, or a table cell as "row,column".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connect hint") << "connectmi:tip" << " Connect / Disconnect to an PSU on Network, first set IP address in Communication or Serach for PSU on Network ";
        QTest::newRow("taskbar item") << "vatittlemn" << "Show Voltage && Current in &Taskbar";
        QTest::newRow("slow change") << "animateMN" << "Slow change V,A,W";
        QTest::newRow("output item") << "OutputMN" << "&OUTPUT";
        QTest::newRow("output key") << "OutputMN:key" << "Shift+F9";
        QTest::newRow("about key") << "aboutmn:key" << "F1";
        QTest::newRow("voltage key") << "nastvolt:key" << "Alt+V";
        QTest::newRow("current key") << "nastprud:key" << "Alt+A";
        QTest::newRow("power key") << "nastwatt:key" << "Alt+W";
        QTest::newRow("manual key") << "manualmodea:key" << "Alt+M";
        QTest::newRow("sink current key") << "nastavnegi:key" << "Alt+N";
        QTest::newRow("sink power key") << "nastavnegw:key" << "Alt+E";
        QTest::newRow("clear statistics") << "clearstatmn" << "Cl&ear Statistic!";
        QTest::newRow("filter") << "cur_filter_mn" << "Filter &Current (A) measurement";
        QTest::newRow("clear on output") << "OnOutpuClearStatMN" << "Clear Statistics on Output ON";
        QTest::newRow("search") << "SearchPSuMN" << "Search for PSU devices on &Network ...";
        QTest::newRow("set line") << "setactualmn" << "Set current line as actual position in program ";
        QTest::newRow("link state") << "timerinf" << "Disconnected";
        QTest::newRow("link state hint") << "timerinf:tip" << " communication status ";
        QTest::newRow("relay 1") << "relaygb0:check" << "R&1a";
        QTest::newRow("last output") << "outsgb7:check" << "1H OUT";
        QTest::newRow("last input") << "outsgb15:check" << "1h IN";
        QTest::newRow("card 4 input") << "alloutsgb63:check" << "4h IN";
        QTest::newRow("output toggle") << "output:button" << "O&utput";
        // U+25BA is a right-pointing triangle drawn before the Run text.
        QTest::newRow("run") << "seqrunb:button" << QString::fromUtf8("\u25BA &Run");
        QTest::newRow("statistics note") << "statLB:label" << " Measurement statistic.  Energy is Negative, Positive and (Positive-Negative) ";
        QTest::newRow("freeze notice") << "freezel:label" << "Graph Paused!";
        // Row 3, column 0 of the statistics grid; U+03A9 is the ohm sign.
        QTest::newRow("resistance row") << "StatSG:3,0" << QString::fromUtf8("Resistance \u03A9");
        QTest::newRow("pk-pk column") << "StatSG:0,4" << "Pk-Pk";
    }
    void formTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // section(':', 1) is empty when there is no colon. For example, "StatSG:3,0" gives object
        // StatSG and what "3,0", while "animateMN" gives an empty what and falls through to the
        // action's text.
        const QString object = name.section(':', 0, 0), what = name.section(':', 1);
        QString got;
        // Order of tests matters: "check" and "button" both read a QAbstractButton, and the comma
        // test comes after the named cases.
        if (what == "tip")
            got = action(object)->toolTip();
        else if (what == "key")
            got = action(object)->shortcut().toString();
        else if (what == "check" || what == "button")
            got = child<QAbstractButton>(object)->text();
        else if (what == "label")
            got = text(object);
        else if (what.contains(','))
            got = child<QTableWidget>(object)->item(what.section(',', 0, 0).toInt(), what.section(',', 1).toInt())->text();
        else
            got = action(object)->text();
        // Compared exactly, so accelerator ampersands and leading or trailing spaces all count.
        QCOMPARE(got, expected);
    }

    // What the window shows is shown whole, in the places the form gives it.
    void shownWhole()
    {
        // Pages are above their tab bar, with the tabs along the bottom edge.
        auto *tabs = child<QTabWidget>("tabInfo");
        QCOMPARE(tabs->tabPosition(), QTabWidget::South);
        // The tab bar's child name comes from QTabWidget itself.
        QVERIFY(child<QTabBar>("qt_tabwidget_tabbar")->y() > tabs->currentWidget()->y());

        // The Info text of a "-CP-" unit (12 lines) and the first-use hint.
        QLabel *info = child<QLabel>("psuinfost");
        // The Info page is shown first, so the label has its real geometry when measured.
        tabs->setCurrentWidget(child<QWidget>("infisheet"));
        // The longest line of the first-use hint, repeated twice below and followed by blank
        // lines, makes the tallest text the label may need.
        const QString longest = QStringLiteral("If the IP address is not known, PSU can be discovered by clicking on");
        for (const QString &t : {QStringLiteral("Single PSU\nDELTA ELEKTRONIKA BV,SM15K-CP-100,123,V1\nBench A\n\n"
                                                "Max. Voltage:    500.00 V\nMax. Current:     30.00 A\n"
                                                "Sink Current:    -30.00 A\nMax. Power:    15000.00 W\n"
                                                "Sink Power:   -15000.00 W\n\nInterfaces: DigIO Serial IsoAna Ms2 \n"
                                                "Limit: 500V ON, 30A OFF -30 OFF, 15000W OFF -15000 OFF\nIP Address: 192.168.100.200"),
                                 longest + QStringLiteral("\n") + longest + QStringLiteral("\n\n\n\n\n\n\n\n\n\n\n")}) {
            // Each text replaces the previous one; Settle lets the layout resize before measuring.
            info->setText(t);
            Settle();
            // At least its size hint in both directions, so no line is cut off on either side.
            QVERIFY2(info->width() >= info->sizeHint().width(), qPrintable(t));
            QVERIFY2(info->height() >= info->sizeHint().height(), qPrintable(t));
        }

        // The link state in the menu bar's corner.
        auto *corner = child<QToolButton>("timerinfb");
        // The three link states the window writes into the corner item, measured one after
        // another.
        for (const QString &t : {QStringLiteral("Not Connected"), QStringLiteral("TCP Error"),
                                 QStringLiteral("Connected")}) {
            action("timerinf")->setText(t);
            Settle();
            // The corner tool button mirrors the timerinf action's text.
            QCOMPARE(corner->text(), t);
            QVERIFY2(corner->width() >= corner->sizeHint().width(), qPrintable(t));
            // The right edge stays inside the menu bar, so the longest state is not pushed past
            // the window.
            QVERIFY(corner->geometry().right() < child<QMenuBar>("frontmenu")->width());
        }
    }

    // The output item shows the picture of the state the unit reports, and its text beside it.
    void outputItemPicture()
    {
        // A unit without sink, identified before any reading.
        Identify(60, 50, 3000, false);
        QAction *item = action("OutputMN");
        // Icons are compared as 16x16 images, since two icons built from the same picture need not
        // compare equal as QIcon objects.
        const auto pictureOf = [](QAction *a) { return a->icon().pixmap(16, 16).toImage(); };
        // Before any reading the item shows the same picture as the disabled-output item.
        QCOMPARE(pictureOf(item), pictureOf(action("disabledoutmn")));
        // Status A 0x2000 is read as output on throughout these tests.
        Poll(5, 1, 0x2000);
        QCOMPARE(item->text(), QStringLiteral("&OUTPUT !"));
        QCOMPARE(pictureOf(item), pictureOf(action("enabledoutmn")));
        // Makes sure the two pictures differ, so the comparisons above and below can fail.
        QVERIFY(pictureOf(action("enabledoutmn")) != pictureOf(action("disabledoutmn")));
        // Room for the picture and the text.
        auto *bar = child<QMenuBar>("frontmenu");
        // The item is wide enough for the text without its ampersand plus 16 pixels for the
        // picture.
        QVERIFY(bar->actionGeometry(item).width() >= bar->fontMetrics().horizontalAdvance(QStringLiteral("OUTPUT !")) + 16);
        Poll(5, 1, 0);
        // After a reading with the output off, the item shows lower case without the "!".
        QCOMPARE(item->text(), QStringLiteral("&output"));
        QCOMPARE(pictureOf(item), pictureOf(action("disabledoutmn")));
    }

    // While "Show Voltage & Current in Taskbar" is ticked the window title
    // (what the taskbar shows) carries the readings; unticked, the caption.
    void readingsInTheTaskbar()
    {
        // 3000 W rating, so neither reading below exceeds what the window expects to show.
        Identify(60, 50, 3000, false);
        // trigger() ticks the item because it starts unticked.
        action("vatittlemn")->trigger();
        QVERIFY(action("vatittlemn")->isChecked());
        Poll(12.5, 2, 0x2000);
        // 12.5 V times 2 A is 25 W, shown with one decimal before volts and amps.
        QCOMPARE(w->windowTitle(), QStringLiteral("25.0W 12.5V 2.0A"));
        Poll(50, 30, 0x2000);
        // 50 V times 30 A is 1500 W, shown as 1.5kW once it reaches kilowatts.
        QCOMPARE(w->windowTitle(), QStringLiteral("1.5kW 50.0V 30.0A"));
        // A caption set meanwhile is what comes back.
        w->SetCaption(QStringLiteral("Bench A"));
        QCOMPARE(w->windowTitle(), QStringLiteral("1.5kW 50.0V 30.0A"));
        action("vatittlemn")->trigger();
        // Unticking puts back the caption set meanwhile, not the one from before the option was
        // ticked.
        QCOMPARE(w->windowTitle(), QStringLiteral("Bench A"));
        Poll(12.5, 2, 0x2000);
        // With the option off, readings no longer touch the title.
        QCOMPARE(w->windowTitle(), QStringLiteral("Bench A"));
    }

    // A set-point edit reached from the keyboard selects its text, so typing replaces the value.
    void keyboardFocusSelectsTheSetpoint()
    {
        // A cp unit so all five set-point edits, including the sink ones, can be reached.
        Identify(500, 90, 15000, true);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *volt = child<QLineEdit>("volted");
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabcurve"));
        // Alt letters paired with the edit each should focus.
        struct Key { Qt::Key key; const char *edit; };
        for (const Key k : {Key{Qt::Key_V, "volted"}, Key{Qt::Key_A, "amped"}, Key{Qt::Key_W, "watted"},
                            Key{Qt::Key_N, "negamped"}, Key{Qt::Key_E, "negwatted"}}) {
            auto *e = child<QLineEdit>(k.edit);
            // Each edit is tried with the focus elsewhere and with the focus already in it.
            for (bool focusedBefore : {false, true}) {
                if (focusedBefore) {
                    // A mouse focus reason plus end(false) leaves the cursor at the end with
                    // nothing selected. The Alt key must still select the whole text.
                    e->setFocus(Qt::MouseFocusReason);
                    e->setText(QStringLiteral("1.00"));
                    e->end(false);
                } else {
                    // The focus somewhere else on the window.
                    child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabcurve"));
                    // The curve grid takes the focus, and the next line proves it has it before
                    // the key.
                    child<QWidget>("vacurvesg")->setFocus();
                    QCOMPARE(QApplication::focusWidget(), child<QWidget>("vacurvesg"));
                    e->setText(QStringLiteral("1.00"));
                }
                QTest::keyClick(w, k.key, Qt::AltModifier);
                // Keys go to whichever widget has the focus, so a wrong focus shows up as wrong
                // text.
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12.5"));
                QCOMPARE(QApplication::focusWidget(), e);
                // "12.5" is only reached when the old "1.00" was wholly selected and replaced by
                // the first key.
                QVERIFY2(e->text() == QStringLiteral("12.5"), qPrintable(QString(k.edit) + (focusedBefore ? " focused " : " elsewhere ") + e->text()));
            }
        }
        // Typed after Alt+V, Enter sends what was typed.
        volt->setText(QStringLiteral("1.00"));
        // Slow change was never ticked in this slot, so Return sends the typed value at once.
        child<QWidget>("vacurvesg")->setFocus();
        spy->requests.clear();
        QTest::keyClick(w, Qt::Key_V, Qt::AltModifier);
        QTest::keyClicks(volt, QStringLiteral("12.5"));
        QTest::keyClick(volt, Qt::Key_Return);
        Settle();
        // The last request carries exactly 12.5, not a bar-rounded value.
        QCOMPARE(spy->requests.last().volt, 12.5);
        // Tab from the voltage edit on until the current edit has the focus.
        auto *amp = child<QLineEdit>("amped");
        amp->setText(QStringLiteral("0.10"));
        volt->setFocus(Qt::MouseFocusReason);
        // At most 30 Tab presses, so a tab order that never reaches the current edit fails instead
        // of looping.
        for (int k = 0; k < 30 && QApplication::focusWidget() != amp; ++k)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), amp);
        // Focus by Tab selects the whole text, so the next key replaces it.
        QCOMPARE(amp->selectedText(), QStringLiteral("0.10"));
        QTest::keyClicks(amp, QStringLiteral("2"));
        // "2" alone shows that "0.10" was replaced, not appended to.
        QCOMPARE(amp->text(), QStringLiteral("2"));
    }

    void showHandlerRunsOnceForARestore()
    {
        auto *tabs = child<QTabWidget>("tabInfo");
        tabs->setCurrentWidget(child<QWidget>("Tabstatistic"));
        child<QLineEdit>("volted")->setText(QStringLiteral("7"));
        // Marked spontaneous as the window system's own show events are. The start-up handling
        // must not run again on such a restore.
        QShowEvent restore;
        QSpontaneKeyEvent::setSpontaneous(&restore);
        // QWidget::event is protected while QObject::event is public; the cast allows the call,
        // and the virtual call still reaches the window's handler.
        static_cast<QObject *>(w)->event(&restore);   // as the window system delivers it
        // The page and the edit keep what was set before the show, so the start-up defaults were
        // not applied again.
        QCOMPARE(tabs->currentWidget(), child<QWidget>("Tabstatistic"));
        QCOMPARE(child<QLineEdit>("volted")->text(), QStringLiteral("7"));
    }

    // "Stay on top" hides and shows the window again: the set-points must not
    // change behind the operator's back (the next send would carry them).
    void reshowKeepsTheSetpoints()
    {
        // Set before the identification, as in cpUnitControls, which starts from the same value.
        DefaultWatt = -1;
        Identify(60, 10, 1500, true);
        Settle();
        // Shift+Return sends at once, so both set-points are in the globals before "Stay on top".
        Enter(QStringLiteral("volted"), QStringLiteral("12.3"), Qt::ShiftModifier);
        Enter(QStringLiteral("watted"), QStringLiteral("150"), Qt::ShiftModifier);
        QCOMPARE(SetVoltage.load(), 12.3);
        QCOMPARE(SetPower.load(), 150.0);
        spy->requests.clear();
        // The item hides and shows the window again; Settle lets the show run.
        action(QStringLiteral("staytop_mn"))->trigger();
        Settle();
        QVERIFY(w->isVisible());
        QCOMPARE(SetVoltage.load(), 12.3);
        QCOMPARE(SetPower.load(), 150.0);
        QCOMPARE(child<QLineEdit>("watted")->text(), QStringLiteral("150"));
        // The power bar counts watts, so 150 W is position 150.
        QCOMPARE(child<QScrollBar>("wattsb")->value(), 150);
        // The reshow must post no request, since any request would carry whatever the show left in
        // the globals.
        QVERIFY(spy->codes().isEmpty());
    }

    // ---- set-point entries --------------------------------------------------------------

    void setpointEntries_data()
    {
        // Per row: unit kind, the edit, the typed text, the bar expected to move and its position,
        // the edit's text afterwards, the request code, the field read from it and the value it
        // carries.
        QTest::addColumn<bool>("cp");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("field");   // what the request carries
        QTest::addColumn<double>("value");
        // 12.34 gives voltage bar position 123 (tenths), so the edit shows 12.30 and 12.3 is sent:
        // the bar's step wins.
        QTest::newRow("12.34 V: the bar's step wins") << false << "volted" << "12.34" << "voltsb" << 123 << "12.30" << 101 << "V" << 12.3;
        // An empty entry counts as 0, unlike the sink power edit, where empty is refused (see
        // invalidEntryIsRefused).
        QTest::newRow("empty is 0 V") << false << "volted" << "" << "voltsb" << 0 << "0.00" << 101 << "V" << 0.0;
        // Above the 60 V rating the value is clamped: bar 600, shown 60.00, sent 60.
        QTest::newRow("66.01 V is the rating") << false << "volted" << "66.01" << "voltsb" << 600 << "60.00" << 101 << "V" << 60.0;
        QTest::newRow("63 V: the bar's end") << false << "volted" << "63" << "voltsb" << 600 << "60.00" << 101 << "V" << 60.0;
        // A huge negative voltage ends at 0, the bottom of the voltage bar.
        QTest::newRow("-1e300 V") << false << "volted" << "-1e300" << "voltsb" << 0 << "0.00" << 101 << "V" << 0.0;
        QTest::newRow("2.5 A") << false << "amped" << "2.5" << "ampssb" << 25 << "2.50" << 101 << "A" << 2.5;
        // On a cp unit a negative current moves the sink bar to -20 and sends code 110. The
        // current edit keeps showing its own 0.10.
        QTest::newRow("-2 A: the sink current") << true << "amped" << "-2" << "negampssb" << -20 << "0.10" << 110 << "negA" << -2.0;
        // Clamped to the sink bar's minimum -505, so -50.5 A is sent for a 50 A unit.
        QTest::newRow("-1e300 A: the sink rating") << true << "amped" << "-1e300" << "negampssb" << -505 << "0.10" << 110 << "negA" << -50.5;
        QTest::newRow("700 W") << true << "watted" << "700" << "wattsb" << 700 << "700" << 101 << "W" << 700.0;
        // A negative power on a cp unit is a sink power: bar -300, code 110, while the power edit
        // keeps 1000.
        QTest::newRow("-300 W: the sink power") << true << "watted" << "-300" << "negwattsb" << -300 << "1000" << 110 << "negW" << -300.0;
        // The sink current edit reads 5 as -5, so the sign need not be typed.
        QTest::newRow("sink current 5 is -5") << true << "negamped" << "5" << "negampssb" << -50 << "-5.00" << 110 << "negA" << -5.0;
        // Beyond the sink range this edit stops at -500, that is -50.00 A.
        QTest::newRow("sink current beyond") << true << "negamped" << "-200" << "negampssb" << -500 << "-50.00" << 110 << "negA" << -50.0;
        QTest::newRow("sink power") << true << "negwatted" << "-250" << "negwattsb" << -250 << "-250" << 110 << "negW" << -250.0;
    }
    void setpointEntries()
    {
        QFETCH(bool, cp);
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, bar);
        QFETCH(int, position);
        QFETCH(QString, shown);
        QFETCH(int, code);
        QFETCH(QString, field);
        QFETCH(double, value);
        // cp rows get a 1000 W rating and others 3000 W, so the 700 W row stays inside its limit.
        Identify(60, 50, cp ? 1000 : 3000, cp);
        Settle();
        // Cleared after the identification, so only the entry's own request is checked.
        spy->requests.clear();
        Enter(edit, typed);
        QCOMPARE(child<QScrollBar>(bar)->value(), position);
        QCOMPARE(child<QLineEdit>(edit)->text(), shown);
        // Exactly one request per entry, with the row's code.
        QCOMPARE(spy->codes(), QList<int>{code});
        const Request &r = spy->requests.first();
        // The row's field name picks which value of the recorded request is compared.
        const double sent = field == "V" ? r.volt : field == "A" ? r.amp : field == "W" ? r.watt
                            : field == "negA" ? r.negAmp : r.negWatt;
        QCOMPARE(sent, value);
        // A negative current or power typed in the source edits also brings the manual page
        // forward.
        if (code == 110 && (edit == "amped" || edit == "watted"))
            QCOMPARE(child<QTabWidget>("tabInfo")->currentWidget(), child<QWidget>("Tabmanual"));
    }

    void keysAreFiltered()
    {
        auto *e = child<QLineEdit>("volted");
        e->clear();
        // "x" and "V" are swallowed and the comma becomes a point, so the edit ends as 12.5.
        QTest::keyClicks(e, QStringLiteral("1x2,5V"));
        QCOMPARE(e->text(), QStringLiteral("12.5"));
        // Typing without Return sends nothing.
        QVERIFY(spy->requests.isEmpty());
    }

    void invalidEntryIsRefused_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("typed");
        // A lone minus in the sink current edit is refused, unlike the empty voltage entry, which
        // counts as 0.
        QTest::newRow("sink current: a minus") << "negamped" << "negampssb" << "-";
        QTest::newRow("sink power: empty") << "negwatted" << "negwattsb" << "";
        QTest::newRow("voltage: two points") << "volted" << "voltsb" << "2..3";
        QTest::newRow("voltage: a word") << "volted" << "voltsb" << "volts";
        QTest::newRow("current: inner minus") << "amped" << "ampssb" << "1-2";
        // 1e400 does not fit a double, so it is refused rather than clamped like -1e300.
        QTest::newRow("current: beyond a double") << "amped" << "ampssb" << "1e400";
        QTest::newRow("power: an exponent alone") << "watted" << "wattsb" << "e";
    }
    void invalidEntryIsRefused()
    {
        QFETCH(QString, edit);
        QFETCH(QString, bar);
        QFETCH(QString, typed);
        Identify(60, 50, 1000, true);
        Settle();
        spy->requests.clear();
        // All five set-points are kept, so the check shows that none of them moved, not only the
        // edited one.
        const QVector<double> before{SetVoltage, SetCurrent, SetPower, SetNegCurrent, SetNegPower};
        const int position = child<QScrollBar>(bar)->value();
        QString shown;
        // The next message box is answered with OK and its text is stored in shown.
        AnswerNextBox(QMessageBox::Ok, &shown);
        Enter(edit, typed);
        // For example, typing 2..3 gives the box text "2..3" in double quotes, followed by "is an
        // invalid float".
        QCOMPARE(shown, QLatin1Char('"') + typed + QStringLiteral("\" is an invalid float"));
        QCOMPARE((QVector<double>{SetVoltage, SetCurrent, SetPower, SetNegCurrent, SetNegPower}), before);
        // The bar stays where it was, so a refused entry leaves no trace in the display.
        QCOMPARE(child<QScrollBar>(bar)->value(), position);
        QVERIFY(spy->requests.isEmpty());
    }

    // The operator's text in a set-point edit outlives the display updates:
    // an edit entered by its Alt action keeps its selection, so the first key
    // replaces the value; leaving the edit unentered shows the set-point.
    void typingOutlivesSlowChangeSteps_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("altKey");
        // What the edit shows after the focus has gone and the ramp has had time to end.
        QTest::addColumn<QString>("shownAfter");   // once the focus has left, the ramp ended
        QTest::newRow("voltage") << "volted" << int(Qt::Key_V) << "20.00";
        // Only the voltage ramps here, so the current and power edits return to their identified
        // values.
        QTest::newRow("current") << "amped" << int(Qt::Key_A) << "0.10";
        QTest::newRow("power") << "watted" << int(Qt::Key_W) << "1000";
    }
    void typingOutlivesSlowChangeSteps()
    {
        QFETCH(QString, edit);
        QFETCH(int, altKey);
        QFETCH(QString, shownAfter);
        // The row stops here if the window could not be made active with slow change ticked.
        QVERIFY(ActiveWithSlowChange());
        // From 1.00 V to 20 V, run in steps by the code-102 polls below.
        Enter(QStringLiteral("volted"), QStringLiteral("20"));   // a change of 50 steps begins
        // The focus moves away so the Alt key below has to bring it back.
        child<QWidget>("vacurvesg")->setFocus();
        auto *e = child<QLineEdit>(edit);
        const QString before = e->text();
        QTest::keyClick(w, Qt::Key(altKey), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), e);
        // Two ramp steps while the edit holds the focus.
        Poll(0, 0, 0, 0, 0, 102);
        Poll(0, 0, 0, 0, 0, 102);
        // The steps did not rewrite the edit, and its text is still wholly selected.
        QCOMPARE(e->text(), before);
        QCOMPARE(e->selectedText(), before);
        // Keys and ramp steps alternate, so each step comes while the operator is half-way through
        // typing.
        QTest::keyClick(e, Qt::Key_7);
        Poll(0, 0, 0, 0, 0, 102);
        QTest::keyClick(e, Qt::Key_Period);
        Poll(0, 0, 0, 0, 0, 102);
        QTest::keyClick(e, Qt::Key_5);
        Poll(0, 0, 0, 0, 0, 102);
        // All three keys survive the interleaved steps.
        QCOMPARE(e->text(), QStringLiteral("7.5"));
        // Not entered: the focus goes elsewhere, the edit shows the set-point again.
        child<QWidget>("vacurvesg")->setFocus();
        // 50 more polls are enough for the ramp to reach 20 V, since it has 50 steps in all.
        for (int k = 0; k < 50; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        // Unentered "7.5" is dropped; the edit shows the set-point again.
        QCOMPARE(e->text(), shownAfter);
    }

    // After Enter the edit shows what becomes of the entry while the focus
    // stays in it: the steps of the slow change, and the value the output
    // switch's send (Shift+F9) ends the change at.
    void rampCutShortShowsInTheEdit_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("altKey");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("decimals");
        // The decimals are those the edit shows: two for volts and amps, none for watts.
        QTest::newRow("voltage") << "volted" << int(Qt::Key_V) << "14" << 2;
        QTest::newRow("current") << "amped" << int(Qt::Key_A) << "14" << 2;
        QTest::newRow("power") << "watted" << int(Qt::Key_W) << "800" << 0;
    }
    void rampCutShortShowsInTheEdit()
    {
        QFETCH(QString, edit);
        QFETCH(int, altKey);
        QFETCH(QString, typed);
        QFETCH(int, decimals);
        QVERIFY(ActiveWithSlowChange());
        auto *e = child<QLineEdit>(edit);
        // The last request's field for this row's edit, read each time it is called.
        const auto sent = [&] {
            const Request &r = spy->requests.last();
            return edit == "volted" ? r.volt : edit == "amped" ? r.amp : r.watt;
        };
        // Keys go to the QWindow, so they take the path of real key presses, including shortcuts.
        QTest::keyClick(w->windowHandle(), Qt::Key(altKey), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), e);
        // The typed text is sent as single key clicks, one character at a time.
        for (QChar c : typed)
            QTest::keyClick(w->windowHandle(), c.toLatin1());
        // Plain Return with slow change on starts a ramp towards the typed value.
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
        // Five steps of the ramp.
        for (int k = 0; k < 5; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        // While the edit keeps the focus it shows the ramp's latest value, formatted like the
        // edit. For example, power shows a whole number of watts.
        QCOMPARE(e->text(), QString::number(sent(), 'f', decimals));
        // Shift goes down a step before F9.
        QTest::keyPress(w->windowHandle(), Qt::Key_Shift);
        Poll(0, 0, 0, 0, 0, 102);
        // Shift+F9 switches the output on, and the send it makes ends the ramp.
        QTest::keyClick(w->windowHandle(), Qt::Key_F9, Qt::ShiftModifier);
        Settle();
        // Shift held would reach the rows after this one.
        QTest::keyRelease(w->windowHandle(), Qt::Key_Shift);
        QVERIFY(child<QPushButton>("output")->isChecked());
        // The value at the cut, below the typed target.
        const double cut = sent();
        QVERIFY(cut < typed.toDouble());
        // Any step still pending would send after the cut; 50 polls give it every chance.
        for (int k = 0; k < 50; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        // No further request changed the value, so the ramp really ended at the cut.
        QCOMPARE(sent(), cut);
        QCOMPARE(QApplication::focusWidget(), e);
        // The edit kept the focus and shows the cut value, not the typed target.
        QCOMPARE(e->text(), QString::number(cut, 'f', decimals));
    }

    void barsAndWheel()
    {
        // 60 V rating, so the voltage bar runs 0 to 600 tenths.
        Identify(60, 50, 3000, false);
        spy->requests.clear();
        // Moved by the program (identification): nothing was sent.
        QCOMPARE(child<QScrollBar>("voltsb")->maximum(), 600);
        // The operator's bar has the focus and sends at once.
        auto *bar = child<QScrollBar>("voltsb");
        // The bar must hold the focus for its arrow key to count as the operator's move.
        bar->setFocus();
        QVERIFY(bar->hasFocus());
        // One step right: position 10 becomes 11, so 1.1 V goes out with code 101 and the edit
        // shows 1.10.
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(spy->codes(), QList<int>{101});
        QCOMPARE(spy->requests.first().volt, 1.1);
        QCOMPARE(child<QLineEdit>("volted")->text(), QStringLiteral("1.10"));
        // The wheel over the edit moves the bar by one step and sends directly.
        spy->requests.clear();
        auto *edit = child<QLineEdit>("amped");
        // An angle delta of 120 is one wheel notch. Over the current edit it moves ampssb one
        // step: 0.10 A becomes 0.20 A.
        QWheelEvent wheel(QPointF(5, 5), edit->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent straight to the edit, so the event reaches the edit's own handling rather than the
        // widget under the cursor.
        QCoreApplication::sendEvent(edit, &wheel);
        QCOMPARE(spy->codes(), QList<int>{101});
        QCOMPARE(spy->requests.first().amp, 0.2);
        QCOMPARE(edit->text(), QStringLiteral("0.20"));
    }

    // ---- slow change ---------------------------------------------------------------------

    void slowChange()
    {
        // No sink, 60 V rating; slow change starts unticked.
        Identify(60, 50, 3000, false);
        // The ramp below starts from 10 V.
        Enter(QStringLiteral("volted"), QStringLiteral("10"), Qt::ShiftModifier);   // at once: the start
        QCOMPARE(spy->requests.last().volt, 10.0);
        // Ticks slow change for the rest of the slot.
        action("animateMN")->trigger();
        QVERIFY(action("animateMN")->isChecked());
        spy->requests.clear();
        // Plain Return with slow change on: only the first step goes out at once.
        Enter(QStringLiteral("volted"), QStringLiteral("20"));
        QCOMPARE(spy->codes(), QList<int>{101});
        // The first step is 10 + (20 - 10) / 50 = 10.2 V.
        QCOMPARE(spy->requests.first().volt, 10.2);
        // 60 polls against 50 steps: the extra 10 show the ramp stops at its target.
        for (int k = 0; k < 60; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        QCOMPARE(spy->requests.size(), 50);
        for (int k = 0; k < 50; ++k)
            QCOMPARE(spy->requests[k].volt, 10.0 + 10.0 * (k + 1) / 50);   // exact steps, no bar rounding
        QCOMPARE(spy->requests.last().volt, 20.0);
        QCOMPARE(child<QLineEdit>("volted")->text(), QStringLiteral("20.00"));
        // The bar follows the target: 20 V is position 200.
        QCOMPARE(child<QScrollBar>("voltsb")->value(), 200);

        // A new value typed during a ramp becomes its target.
        spy->requests.clear();
        // A new ramp from 20 V towards 30 V.
        Enter(QStringLiteral("volted"), QStringLiteral("30"));
        for (int k = 0; k < 10; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        // After the request sent with Enter and 10 steps, that is 11 requests, the ramp is
        // part-way up.
        const double reached = spy->requests.last().volt;
        // Retargeting during the ramp turns it round towards 21 V.
        Enter(QStringLiteral("volted"), QStringLiteral("21"));
        for (int k = 0; k < 60; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        QCOMPARE(spy->requests.last().volt, 21.0);
        // At most 11 requests going up plus 50 coming down.
        QVERIFY(spy->requests.size() <= 11 + 50);
        // The first 11 requests rise and every later one falls, so the turn happens only once.
        for (int k = 1; k < spy->requests.size(); ++k) {
            const double a = spy->requests[k - 1].volt, b = spy->requests[k].volt;
            if (k <= 10)
                QVERIFY(b >= a);
            else
                QVERIFY(b <= a);
        }
        QVERIFY(reached > 21 && reached < 30);

        // Unticking ends a running change on its target at once.
        spy->requests.clear();
        // A ramp towards 5 V, one step of which is played next.
        Enter(QStringLiteral("volted"), QStringLiteral("5"));
        Poll(0, 0, 0, 0, 0, 102);
        // Unticking ends the ramp on its target: the last request carries 5.0 at once.
        action("animateMN")->trigger();
        QCOMPARE(spy->requests.last().volt, 5.0);
        const int sent = spy->requests.size();
        // A later poll sends nothing, so no ramp is left running.
        Poll(0, 0, 0, 0, 0, 102);
        QCOMPARE(spy->requests.size(), sent);
    }

    // ---- output ------------------------------------------------------------------------------

    void outputToggle_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("check");
        QTest::addColumn<int>("statusB");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<bool>("requested");
        // Without a link the click is refused: no request, and the toggle stays off.
        QTest::newRow("not connected: refused") << false << false << 0 << QList<int>{} << false;
        // Normally the output goes out with the set-points, code 101.
        QTest::newRow("set-points with the output") << true << false << 0 << QList<int>{101} << true;
        // With OutputCheck set the request is code 120 instead.
        QTest::newRow("output check only") << true << true << 0 << QList<int>{120} << true;
        // Status B 8 means a sequence is running, and only the output command, code 109, goes out.
        QTest::newRow("sequence runs: output command only") << true << false << 8 << QList<int>{109} << true;
        // 0xFFFFFFF is the unparsed status word. It does not count as a running sequence, so code
        // 101 is sent.
        QTest::newRow("unparsed status B is no sequence") << true << false << 0xFFFFFFF << QList<int>{101} << true;
    }
    void outputToggle()
    {
        QFETCH(bool, ready);
        QFETCH(bool, check);
        QFETCH(int, statusB);
        QFETCH(QList<int>, codes);
        QFETCH(bool, requested);
        // The row's link state and status word are applied after the identification, which would
        // overwrite them otherwise.
        Identify(60, 50, 3000, false);
        LinkReady = ready;
        LinkIdentified = ready;
        OutputCheck = check;
        StatusB = statusB;
        spy->requests.clear();
        // A single trigger must give at most one request.
        action("OutputMN")->trigger();   // one click, one request
        QCOMPARE(spy->codes(), codes);
        QCOMPARE(OutputRequested.load(), requested);
        QCOMPARE(child<QPushButton>("output")->isChecked(), requested);
        if (!codes.isEmpty())
            QCOMPARE(spy->requests.first().output, true);
        if (!ready)
            QVERIFY(w->StatusText().contains(QStringLiteral("not connected")));
    }

    void outputOffStopsTheProgramAndPausesStatistics()
    {
        Identify(60, 50, 3000, false);
        // Statistics are cleared when the output goes on.
        action("OnOutpuClearStatMN")->setChecked(true);
        // setChecked runs the toggle's handler just as a click would.
        child<QPushButton>("output")->setChecked(true);
        Poll(5, 1, 0x2000);
        Settle();
        // Request 121 clears the statistics; statisticsTab shows the same code from the double
        // click.
        QVERIFY(spy->codes().contains(121));   // the statistics were cleared when the output went on
        // The reading that first reports the output on is not counted; the next one is.
        QCOMPARE(MeasStatistics.StatCount, qint64(0));
        Poll(5, 1, 0x2000);
        QCOMPARE(MeasStatistics.StatCount, qint64(1));
        // Set directly, as if a program were running.
        ProgramRunning = true;
        // Switching the output off both stops the program and pauses the statistics.
        child<QPushButton>("output")->setChecked(false);
        QVERIFY(!ProgramRunning);
        QVERIFY(MeasStatistics.Paused);
        Poll(5, 1, 0);
        // Paused: the output-off reading is not counted.
        QCOMPARE(MeasStatistics.StatCount, qint64(1));
        // The count shows once its page does.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabstatistic"));
        // The pause shows in the count label once the statistics page is visible.
        QCOMPARE(text("spointsl"), QStringLiteral("1 Points. Paused!"));
    }

    void outputSwitchedMeanwhileSendsNothing_data()
    {
        QTest::addColumn<bool>("check");
        // Row "set-points" uses the normal toggle request 101; row "output check" uses 120.
        QTest::newRow("set-points") << false;
        QTest::newRow("output check") << true;
    }
    // The link ends while the toggle's handler lets the queue run: the toggle
    // is off again, and the handler sends no output of its own after it.
    void outputSwitchedMeanwhileSendsNothing()
    {
        QFETCH(bool, check);
        Identify(60, 50, 3000, false);
        OutputCheck = check;
        action("OnOutpuClearStatMN")->setChecked(true);
        spy->requests.clear();
        // Queued before the toggle, so the disconnect is handled inside the toggle's handler when
        // that handler runs the queue.
        PostMessage(MainHandle, FrontpCommand, 2, 0);
        child<QPushButton>("output")->setChecked(true);
        // The disconnect switched the toggle back off before the handler went on.
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        // Neither output request may follow, since it would switch on an output the link has just
        // dropped.
        QVERIFY2(!spy->codes().contains(101) && !spy->codes().contains(120),
                 qPrintable(QStringLiteral("sent: %1").arg(spy->codes().size())));
    }

    void linkEndLeavesTheOutputOff_data()
    {
        QTest::addColumn<int>("code");
        // Row "disconnect" plays code 2, the operator's disconnect; row "link ended" plays code
        // 105.
        QTest::newRow("disconnect") << 2;
        QTest::newRow("link ended") << 105;
    }
    void linkEndLeavesTheOutputOff()
    {
        QFETCH(int, code);
        Identify(60, 50, 3000, false);
        // Code 1 with lParam 2 announces a connected link, as messages shows.
        PostMessage(MainHandle, FrontpCommand, 1, 2);
        child<QPushButton>("output")->setChecked(true);
        Poll(5, 1, 0x2000);
        QCOMPARE(action("OutputMN")->text(), QStringLiteral("&OUTPUT !"));
        // A slow change and a running program are under way when the link ends, so both must be
        // stopped quietly.
        action("animateMN")->trigger();
        Enter(QStringLiteral("volted"), QStringLiteral("30"));   // a slow change under way
        ProgramRunning = true;
        spy->requests.clear();
        // The flags go down before the end message, as they would from the link worker.
        LinkReady = false;
        LinkIdentified = false;
        // The lParam 2 is the same as the one the link was announced with.
        PostMessage(MainHandle, FrontpCommand, code, 2);
        Settle();
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        // Stopping the ramp, the program and the output posts no request.
        QVERIFY(spy->requests.isEmpty());   // nothing sent on the way
        QCOMPARE(action("OutputMN")->text(), QStringLiteral("&output"));
        // The next identification and polls send nothing of themselves.
        Identify(60, 50, 3000, false);
        // Polls would step a ramp that had survived; none does.
        for (int k = 0; k < 5; ++k)
            Poll(0, 0, 0, 0, 0, 102);
        QVERIFY(spy->requests.isEmpty());
        // The next set-point goes out with the output off.
        Enter(QStringLiteral("volted"), QStringLiteral("3"), Qt::ShiftModifier);
        QCOMPARE(spy->codes(), QList<int>{101});
        // The first request after the link's end carries the output off.
        QVERIFY(!spy->requests.first().output);
        if (code == 2) {
            // Only the operator's disconnect marks the running program as failed.
            QTRY_COMPARE_WITH_TIMEOUT(text("runpan"), QStringLiteral("FAILED"), SoonMs);   // the program was running
            // The disconnect hands the records over: refused this soon after the start.
            QCOMPARE(w->StatusText(), QStringLiteral(" Writing data to measurement file -3"));
        }
    }

    void oldLinkEndingLeavesTheNewLinkAlone()
    {
        Identify(60, 50, 3000, false);
        // The current link is announced with lParam 2.
        PostMessage(MainHandle, FrontpCommand, 1, 2);
        Settle();
        child<QPushButton>("output")->setChecked(true);
        // lParam 0 differs from the current link's 2; the output stays on, so this end is taken as
        // an older link's.
        PostMessage(MainHandle, FrontpCommand, 105, 0);   // the previous worker's orderly end
        Settle();
        QVERIFY(child<QPushButton>("output")->isChecked());
        QVERIFY(OutputRequested);
    }

    void outputCheckNotices()
    {
        Identify(60, 50, 3000, false);
        child<QPushButton>("output")->setChecked(true);
        ProgramRunning = true;
        // Code 121 shows the "checking" notice while a program runs with the output on.
        PostMessage(MainHandle, FrontpCommand, 121, 0);
        Settle();
        QCOMPARE(text("freezel"), QStringLiteral("Checking Output..."));
        QVERIFY(child<QLabel>("freezel")->isVisible());
        spy->requests.clear();
        // Code 122 reports the check passed and posts request 130.
        PostMessage(MainHandle, FrontpCommand, 122, 0);
        Settle();
        QCOMPARE(text("freezel"), QStringLiteral("Output OK"));
        QCOMPARE(spy->codes(), QList<int>{130});
        // 129 runs down to 124, which hides the notice.
        PostMessage(MainHandle, FrontpCommand, 129, 0);
        // Waits up to SoonMs for the notice to hide.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("freezel")->isVisible(), SoonMs);
        spy->requests.clear();
        // Code 123 reports a limit: the output goes off, the program stops and a code-101 request
        // carries the output off.
        PostMessage(MainHandle, FrontpCommand, 123, 0);
        Settle();
        QCOMPARE(text("freezel"), QStringLiteral("Output LIMIT!"));
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        QVERIFY(!ProgramRunning);
        QCOMPARE(spy->codes(), QList<int>{101});
        QVERIFY(!spy->requests.first().output);
    }

    // ---- displays ---------------------------------------------------------------------------

    void displayDecoding_data()
    {
        QTest::addColumn<bool>("shortForm");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("i");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("inputs");
        // The six texts are compared with these labels in this order.
        QTest::addColumn<QStringList>("texts");   // statv, stata, statp, statr, statuslabel, seqstl
        QTest::addColumn<bool>("outputShown");
        QTest::addColumn<bool>("trigger");
        // U+03A9, the ohm sign that ends resistance texts.
        const QString ohm = QString(QChar(0x03A9));
        // Short form: 12.5 V times 2.5 A is 31.25 W and 12.5 / 2.5 is 5.00 ohms. Inputs 0x05 tick
        // outsgb8 and outsgb10.
        QTest::newRow("short, output on") << true << 12.5 << 2.5 << 0x2000 << 0 << 0x05
            << QStringList{"12.50V", "2.50A", " 31.25W", "5.00" + ohm, "", QString(QChar(0x25A0))} << true << false;
        // The long form shows one or two more decimals for each value.
        QTest::newRow("long, output on") << false << 12.5 << 2.5 << 0x2000 << 0 << 0
            << QStringList{"12.500V", "2.5000A", "31.250W", "5.0000" + ohm, "", QString(QChar(0x25A0))} << true << false;
        // Status bits 0x100 and 0x40 replace the resistance with "OverTemp" and add " DCF". Status
        // B 8 shows the running-sequence sign.
        QTest::newRow("alarm and flags") << true << 1.0 << 0.0 << (0x2000 | 0x100 | 0x40) << 0x8 << 0
            << QStringList{"1.00V", "0.00A", "  0.00W", "OverTemp", " DCF", QString(QChar(0x25BA))} << true << false;
        // Output off with status B 0x18 shows the waiting sign and the trigger button. Input 0x80
        // ticks outsgb15, and 0 over 0 shows 0.00 ohms.
        QTest::newRow("output off, sequence waits") << true << 0.0 << 0.0 << 0 << 0x18 << 0x80
            << QStringList{"0.00V", "0.00A", "  0.00W", "0.00" + ohm, "", QString(QChar(0x00BB))} << false << true;
        // 500 V times 10 A is 5000 W, shown as 5.00kW; 500 / 10 gives 50 ohms.
        QTest::newRow("kilowatts") << false << 500.0 << 10.0 << 0x2000 << 0 << 0
            << QStringList{"500.00V", "10.0000A", "  5.00kW", "50.000" + ohm, "", QString(QChar(0x25A0))} << true << false;
    }
    void displayDecoding()
    {
        QFETCH(bool, shortForm);
        QFETCH(double, v);
        QFETCH(double, i);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, inputs);
        QFETCH(QStringList, texts);
        QFETCH(bool, outputShown);
        QFETCH(bool, trigger);
        // A 15 kW rating, so the kilowatt row fits.
        Identify(100, 45, 15000, false);
        // Applied before the reading, so this reading is formatted in the row's form.
        action("ShortDisplayMN")->setChecked(shortForm);
        Poll(v, i, a, b, inputs);
        QCOMPARE(text("statv"), texts[0]);
        QCOMPARE(text("stata"), texts[1]);
        QCOMPARE(text("statp"), texts[2]);
        QCOMPARE(text("statr"), texts[3]);
        QCOMPARE(text("statuslabel"), texts[4]);
        QCOMPARE(text("seqstl"), texts[5]);
        QCOMPARE(action("OutputMN")->text(), outputShown ? QStringLiteral("&OUTPUT !") : QStringLiteral("&OUTPUT"));
        QCOMPARE(!child<QPushButton>("trigb")->isHidden(), trigger);
        // Inputs bit k against outsgb(8+k) for all eight inputs.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(child<QCheckBox>(QStringLiteral("outsgb%1").arg(8 + k))->isChecked(), bool((inputs >> k) & 1));
        // Displaying a reading never posts a request.
        QVERIFY(spy->requests.isEmpty());   // readings never send anything
        // The line on the Info page is written when the page shows, from the last reading.
        auto *tabs = child<QTabWidget>("tabInfo");
        tabs->setCurrentWidget(child<QWidget>("Tabcurve"));
        // An intermediate reading with other status words, so the Info line is proved to come from
        // the last reading.
        Poll(v, i, 0x7FFF, 0x7FFF, inputs);
        Poll(v, i, a, b, inputs);
        tabs->setCurrentWidget(child<QWidget>("infisheet"));
        // Status words in upper-case hex; for example a = 0x2000 and b = 0 give "2000 0 HEX;".
        QVERIFY(text("psustatusl").startsWith(QString::number(a, 16).toUpper() + ' ' + QString::number(b, 16).toUpper() + " HEX;"));
    }

    void badReadingsAreSkipped()
    {
        Identify(60, 50, 3000, false);
        // A valid reading first, so there are a count and a text to keep.
        Poll(12.5, 2.5, 0x2000, 0, 0x3);
        const qint64 counted = MeasStatistics.StatCount;
        const QString shown = text("statv");
        // Each bad value is tried once as voltage and once as current: eight readings, none
        // counted or shown.
        for (double bad : {double(NoValue), std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
            Poll(bad, 1, 0x2000);
            Poll(1, bad, 0x2000);
        }
        QCOMPARE(MeasStatistics.StatCount, counted);
        QCOMPARE(text("statv"), shown);
        // The busy flag is clear again after the skipped readings.
        QVERIFY(!DisplayBusy);
        // A status word and inputs that did not parse: no alarms, no output, inputs as they were.
        Poll(3, 0.5, 0, 0, 0x3);
        QCOMPARE(action("OutputMN")->text(), QStringLiteral("&output"));
        // All three words unparsed: the status label reads UNKNOWN and the output display stays
        // off.
        Poll(3, 0.5, 0xFFFFFFF, 0xFFFFFFF, 0xFFFFFFF);
        QCOMPARE(text("statuslabel"), QStringLiteral("UNKNOWN"));
        QCOMPARE(action("OutputMN")->text(), QStringLiteral("&output"));
        QVERIFY(!text("statr").contains(QStringLiteral("RSD")));
        // The inputs keep 0x3: outsgb8 stays ticked and outsgb10 stays clear.
        QVERIFY(child<QCheckBox>("outsgb8")->isChecked());
        QVERIFY(!child<QCheckBox>("outsgb10")->isChecked());
        // Both readings with valid numbers are counted, whatever their status words.
        QCOMPARE(MeasStatistics.StatCount, counted + 2);
    }

    void deviceErrorAndNumbersOnlyOnCodeZero()
    {
        Identify(60, 50, 3000, false);
        Poll(5, 1, 0x2000);
        QCOMPARE(text("statv"), QStringLiteral("5.00V"));
        // Code 102 is counted but the 7 V is not shown.
        Poll(7, 1, 0x2000, 0, 0, 102);
        QCOMPARE(text("statv"), QStringLiteral("5.00V"));   // polls count, only code 0 shows numbers
        QCOMPARE(MeasStatistics.StatCount, qint64(2));
        // Code 103 reports a device error in lParam, shown with the next reading.
        PostMessage(MainHandle, FrontpCommand, 103, -222);
        // With error -222 and status bits 0x900 the resistance label reads "Limit! ".
        Poll(7, 1, 0x2000 | 0x900);
        QCOMPARE(text("statr"), QStringLiteral("Limit! "));
        // Error -113 is shown as ERR-113 in place of the resistance.
        PostMessage(MainHandle, FrontpCommand, 103, -113);
        Poll(7, 1, 0x2000);
        QCOMPARE(text("statr"), QStringLiteral("ERR-113"));
        // Error 0 clears it, and the resistance with its ohm sign returns.
        PostMessage(MainHandle, FrontpCommand, 103, 0);
        Poll(7, 1, 0x2000);
        QVERIFY(text("statr").endsWith(QChar(0x03A9)));
    }

    // ---- statistics -------------------------------------------------------------------------

    void statisticsTab()
    {
        Identify(60, 50, 3000, false);
        // The statistics page is shown first, so the grid is written as the readings come in.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabstatistic"));
        {
            QMutexLocker l(&LinkLock);
            // Energy is shared state written under LinkLock, as the link worker would write it.
            EnergyWhPos = 2.0;
            EnergyWhNeg = -0.5;
        }
        // Two readings of 10 V and 12 V, both at -2 A.
        Poll(10, -2, 0x2000);
        Poll(12, -2, 0x2000);
        auto *grid = child<QTableWidget>("StatSG");
        auto cell = [grid](int r, int c) { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); };
        // Row 1 is voltage: minimum 10, average 11, maximum 12, peak-to-peak 2.
        QCOMPARE(cell(1, 1), QStringLiteral("10.0000 "));
        QCOMPARE(cell(1, 2), QStringLiteral("11.000 "));
        QCOMPARE(cell(1, 3), QStringLiteral("12.000 "));
        QCOMPARE(cell(1, 4), QStringLiteral("2.0000 "));
        // Power is 10 times -2 = -20 and 12 times -2 = -24, so the maximum is -20.
        QCOMPARE(cell(4, 3), QStringLiteral("-20.000 "));   // power maximum from the readings
        // The resistance average is 5.5, the mean of 5 and 6, the magnitudes of 10 / -2 and 12 /
        // -2.
        QCOMPARE(cell(3, 2), QStringLiteral("5.5000 "));
        QCOMPARE(cell(5, 0), QStringLiteral("Energy Wh"));
        // The last energy column holds 2.0 + (-0.5) = 1.5 Wh.
        QCOMPARE(cell(5, 4), QStringLiteral("1.5000 "));
        QCOMPARE(text("spointsl"), QStringLiteral("2"));

        // A click on the count pauses the statistics, so the 50 V reading is not taken.
        QTest::mouseClick(child<QLabel>("spointsl"), Qt::LeftButton);
        Poll(50, 1, 0x2000);
        QCOMPARE(text("spointsl"), QStringLiteral("2 Points. Paused!"));
        QCOMPARE(cell(1, 3), QStringLiteral("12.000 "));
        // A second click resumes counting.
        QTest::mouseClick(child<QLabel>("spointsl"), Qt::LeftButton);

        // Readings while another page shows: the grid has them as soon as its
        // page shows again, with no reading after (the link may be down).
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabcurve"));
        // Read while the curve page shows; the grid keeps its old maximum until its page shows
        // again.
        Poll(14, -2, 0x2000);
        QCOMPARE(cell(1, 3), QStringLiteral("12.000 "));
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabstatistic"));
        // Showing the page writes the last maximum, 14, with no further reading.
        QCOMPARE(cell(1, 3), QStringLiteral("14.000 "));
        QCOMPARE(text("spointsl"), QStringLiteral("3"));

        spy->requests.clear();
        // A double click on the run time clears the statistics with request 121.
        QTest::mouseDClick(child<QLabel>("sruntime"), Qt::LeftButton);
        QCOMPARE(spy->codes(), QList<int>{121});
        QCOMPARE(MeasStatistics.StatCount, qint64(0));
        // Energy switches to amp-hours, as the row label shows below.
        action("whahmn")->setChecked(true);
        // A skipped reading does not rewrite the grid, which still holds the cleared values.
        Poll(NoValue, 0, 0x2000);   // skipped: the grid is not rewritten by it
        QCOMPARE(cell(1, 1), QStringLiteral("10.0000 "));
        Poll(3, 1, 0);
        // The first reading after the clear is the minimum.
        QCOMPARE(cell(1, 1), QStringLiteral("3.0000 "));
        QCOMPARE(cell(3, 1), QString());   // no resistance yet since the clear
        QCOMPARE(cell(5, 0), QStringLiteral("Energy Ah"));
    }

    // ---- option cards and sink ---------------------------------------------------------------

    void optionCards()
    {
        // Cards in slots 2 and 3 and sink bits 1|4|16; the identification sends nothing.
        Identify(15, 100, 1500, false, 2, 3, 1 | 4 | 16);
        QVERIFY(spy->requests.isEmpty());
        QVERIFY(child<QGroupBox>("outsgb")->isEnabled());
        QVERIFY(child<QGroupBox>("relaygb")->isEnabled());
        QVERIFY(child<QGroupBox>("powersinkgb")->isEnabled());
        // The sink items show the unit's settings without sending.
        QCOMPARE(child<QCheckBox>("powersinkgb0")->isChecked(), false);
        QCOMPARE(child<QCheckBox>("powersinkgb1")->isChecked(), true);
        QCOMPARE(child<QCheckBox>("powersinkgb3")->isChecked(), true);

        // The card page must show, or the clicks below land on hidden items.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("TabSheet1"));
        Settle();
        Click(QStringLiteral("relaygb2"));
        Click(QStringLiteral("outsgb0"));
        Click(QStringLiteral("outsgb7"));
        // An input item refuses the click, so it adds no request.
        Click(QStringLiteral("outsgb12"));   // an input: not clickable
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabmanual"));
        Settle();
        Click(QStringLiteral("powersinkgb0"));
        // One relay request 104, two output requests 102 and one sink request 105, in click order.
        QCOMPARE(spy->codes(), (QList<int>{104, 102, 102, 105}));
        // relaygb2 alone is bit 2, that is 4.
        QCOMPARE(spy->requests[0].relays, 4);
        // outsgb0 and outsgb7 are bits 0 and 7, that is 0x81.
        QCOMPARE(spy->requests[2].channels, 0x81);
        // Unticking powersinkgb0 sends the sink word 1|2|8.
        QCOMPARE(spy->requests[3].sink, 1 | 2 | 8);

        // The inputs are shown, without running the group's handler.
        spy->requests.clear();
        // 0xA5 sets input bit 0 and clears bit 1; showing the inputs sends no request.
        Poll(1, 0, 0, 0, 0xA5);
        QVERIFY(child<QCheckBox>("outsgb8")->isChecked());
        QVERIFY(!child<QCheckBox>("outsgb9")->isChecked());
        QVERIFY(spy->requests.isEmpty());

        // A unit without cards.
        Identify(15, 100, 1500, false);
        QVERIFY(!child<QGroupBox>("outsgb")->isEnabled());
        QVERIFY(!child<QGroupBox>("relaygb")->isEnabled());
        QVERIFY(!child<QGroupBox>("powersinkgb")->isEnabled());
    }

    void cpUnitControls()
    {
        // With this value the power set-point starts at the 15000 W rating.
        DefaultWatt = -1;
        // A cp unit with a card in slot 1 and sink bits 1|8.
        Identify(500, 90, 15000, true, 1, 0, 1 | 8);
        QVERIFY(!child<QLineEdit>("watted")->isHidden());
        QVERIFY(!child<QGroupBox>("NegGB")->isHidden());
        // On a cp unit the sink card group is hidden.
        QVERIFY(child<QGroupBox>("powersinkgb")->isHidden());
        // Bar maxima: 5050 for 500 V, 909 for 90 A and 15285 for 15000 W.
        QCOMPARE(child<QScrollBar>("voltsb")->maximum(), 5050);
        QCOMPARE(child<QScrollBar>("ampssb")->maximum(), 909);
        QCOMPARE(child<QScrollBar>("wattsb")->maximum(), 15285);
        QCOMPARE(child<QScrollBar>("negwattsb")->minimum(), -15285);
        QCOMPARE(child<QScrollBar>("negampssb")->minimum(), -909);
        QCOMPARE(SetPower.load(), 15000.0);
        // The sink current starts at -1 A and the sink power at the -15000 W rating.
        QCOMPARE(SetNegCurrent.load(), -1.0);
        QCOMPARE(SetNegPower.load(), -15000.0);
        QVERIFY(child<QCheckBox>("interPsCb")->isChecked());
        // The negative set-points go out after a few passes of the queue.
        QTRY_COMPARE_WITH_TIMEOUT(spy->codes(), QList<int>{110}, SoonMs);
        spy->requests.clear();
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("Tabmanual"));
        Settle();
        // The item sits on the manual page, which must show before the click.
        Click(QStringLiteral("rsdPsCb"));
        QCOMPARE(spy->codes(), QList<int>{105});
        // The sink word becomes 2|4 after the click.
        QCOMPARE(spy->requests.first().sink, 2 | 4);
    }

    // ---- keyboard -----------------------------------------------------------------------------

    void shortcutsFire()
    {
        // A cp unit so every Alt letter has its edit.
        Identify(500, 90, 15000, true);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *tabs = child<QTabWidget>("tabInfo");
        struct Key { Qt::Key key; const char *focus; };
        // On the curve page "&Append" and "I&nsert" and the tab "U/I curv&e" use the same letters.
        tabs->setCurrentWidget(child<QWidget>("Tabcurve"));
        for (const Key k : {Key{Qt::Key_V, "volted"}, Key{Qt::Key_A, "amped"}, Key{Qt::Key_W, "watted"},
                            Key{Qt::Key_N, "negamped"}, Key{Qt::Key_E, "negwatted"}}) {
            // Cleared each time, so the focus can only come from the Alt key.
            child<QWidget>("volted")->clearFocus();
            QTest::keyClick(w, k.key, Qt::AltModifier);
            Settle();
            QCOMPARE(QApplication::focusWidget(), child<QWidget>(k.focus));
        }
        tabs->setCurrentWidget(child<QWidget>("Tabcurve"));
        // Alt+M brings the manual page forward.
        QTest::keyClick(w, Qt::Key_M, Qt::AltModifier);
        QCOMPARE(tabs->currentWidget(), child<QWidget>("Tabmanual"));

        spy->requests.clear();
        // Shift+F9 switches the output on and sends the set-points with code 101.
        QTest::keyClick(w, Qt::Key_F9, Qt::ShiftModifier);
        Settle();
        QVERIFY(child<QPushButton>("output")->isChecked());
        QCOMPARE(spy->codes(), QList<int>{101});
        QCOMPARE(action("aboutmn")->shortcut(), QKeySequence(Qt::Key_F1));
        // Shift+Enter in an edit sends at once even with slow change on.
        action("animateMN")->setChecked(true);
        spy->requests.clear();
        // Shift+Return still sends 40 at once.
        Enter(QStringLiteral("volted"), QStringLiteral("40"), Qt::ShiftModifier);
        QCOMPARE(spy->requests.last().volt, 40.0);
    }

    // On a unit without power and sink set-points their keys reach the menus.
    void unofferedSetpointKeysReachTheMenus_data()
    {
        QTest::addColumn<bool>("identified");
        // Row "at start" has no unit identified; row "unit without power set-point" identifies one
        // without the power edit.
        QTest::newRow("at start") << false;
        QTest::newRow("unit without power set-point") << true;
    }
    void unofferedSetpointKeysReachTheMenus()
    {
        QFETCH(bool, identified);
        if (identified)
            Identify(60, 50, 3000, false);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The focus sits in an edit, so a key the window does not take goes on to the menus.
        child<QWidget>("volted")->setFocus();
        // Alt+W has no power edit to reach, so the menu with that letter opens.
        QTest::keyClick(w, Qt::Key_W, Qt::AltModifier);
        // The popup opens asynchronously; waits up to SoonMs for it.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() != nullptr, SoonMs);
        QCOMPARE(QApplication::activePopupWidget(), child<QWidget>("MenuItem8"));
        // Closed so the popup does not catch the keys of later slots.
        QApplication::activePopupWidget()->close();
    }

    // ---- messages -------------------------------------------------------------------------------

    // A library that switches the C numeric locale (a file dialog, a plug-in)
    // is noticed by the next reading, and "." comes back.
    void decimalSeparatorRestoredByTheDisplay()
    {
        // setlocale returns null when the locale is not installed.
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            QSKIP("no locale with a decimal comma here");
        // The C library now uses a comma.
        QCOMPARE(nl_langinfo(RADIXCHAR)[0], ',');
        // Cleared, so the status check below can only see text from this reading.
        w->SetStatusText(QString());
        Poll(12.5, 1, 0x2000);
        Settle();
        // The reading put back the point.
        QCOMPARE(nl_langinfo(RADIXCHAR)[0], '.');
        QVERIFY(w->StatusText().startsWith(QStringLiteral(" DecimalSeparator updated on ")));
    }

    void messages()
    {
        // Code 1 with lParam 2: connected, so the item offers Disconnect and the control menu
        // opens.
        PostMessage(MainHandle, FrontpCommand, 1, 2);
        Settle();
        QCOMPARE(action("connectmi")->text(), QStringLiteral("&Disconnect!"));
        QVERIFY(child<QMenu>("contrlm")->menuAction()->isEnabled());
        QCOMPARE(action("timerinf")->text(), QStringLiteral("Connected"));
        // Code 4 with lParam 1 shows a TCP error.
        PostMessage(MainHandle, FrontpCommand, 4, 1);
        Settle();
        QCOMPARE(action("timerinf")->text(), QStringLiteral("TCP Error"));
        // Code 2 with lParam 2: disconnected.
        PostMessage(MainHandle, FrontpCommand, 2, 2);
        Settle();
        QCOMPARE(action("connectmi")->text(), QStringLiteral("&Connect!"));
        QCOMPARE(action("timerinf")->text(), QStringLiteral("Not Connected"));

        // 9 with 5: the negative set-points after six passes; 8192 with 1: one poll after two.
        spy->requests.clear();
        // Code 9 with lParam 5 posts the sink set-points after six passes of the queue.
        PostMessage(MainHandle, FrontpCommand, 9, 5);
        // Five passes: nothing sent yet.
        for (int k = 0; k < 5; ++k)
            QCoreApplication::sendPostedEvents();
        QVERIFY(spy->requests.isEmpty());
        // The sixth pass sends code 110.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(spy->codes(), QList<int>{110});
        spy->requests.clear();
        // Code 8192 with lParam 1 sends one poll request, code 0; Settle(4) gives it the passes it
        // needs.
        PostMessage(MainHandle, FrontpCommand, 8192, 1);
        Settle(4);
        QCOMPARE(spy->codes(), QList<int>{0});

        // A list of two sequence names, with the second one chosen.
        SequenceList.set(QStringLiteral("alpha\nbeta\n"));
        SelectedSequence.set(QStringLiteral("beta"));
        // Code 112 fills the sequence box; code 111 puts step 7 in the Run button's tip.
        PostMessage(MainHandle, FrontpCommand, 112, 0);
        PostMessage(MainHandle, FrontpCommand, 111, 7);
        // Code 4096 checks the decimal separator, which reports in the status text.
        PostMessage(MainHandle, FrontpCommand, 4096, 0);
        // The macro result read by codes 502 and 503.
        MacroResult.set(QStringLiteral("DELTA"));
        PostMessage(MainHandle, FrontpCommand, 502, 1);
        PostMessage(MainHandle, FrontpCommand, 503, 1);
        // Codes outside the handled ones must be harmless.
        PostMessage(MainHandle, FrontpCommand, 3, 0);      // not in the table
        PostMessage(MainHandle, FrontpCommand, 1026, 0);   // ignored
        Settle();
        auto *seq = child<QComboBox>("SeqCB");
        QCOMPARE(seq->count(), 2);
        QCOMPARE(seq->currentText(), QStringLiteral("beta"));
        QCOMPARE(child<QPushButton>("seqrunb")->toolTip(), QStringLiteral("Step: 7"));
        QVERIFY(w->StatusText().startsWith(QStringLiteral(" DecimalSeparator updated on ")));
        QCOMPARE(child<QPlainTextEdit>("MacroMe")->toPlainText(), QStringLiteral("DELTA\nDone."));
        // Code 1024 gives the peer window's left edge, 300.
        PostMessage(MainHandle, FrontpCommand, 1024, 300);
        Settle();
        QCOMPARE(PeerWindowLeft.load(), 300);
        // Beside the peer, as far as the screen takes the whole window.
        const QRect area = w->screen()->availableGeometry();
        // x is 300 plus the window's width plus 30, and y is 1. Each is clamped so the frame stays
        // on the available screen.
        QCOMPARE(w->pos(), QPoint(std::min(300 + w->width() + 30, area.right() + 1 - w->frameGeometry().width()),
                                  std::min(1, area.bottom() + 1 - w->frameGeometry().height())));
        QVERIFY(area.contains(w->frameGeometry()));
        w->setWindowTitle(QStringLiteral("Some PUD title"));
        // Code 105 with lParam 0 puts back the default caption over a title set by hand.
        PostMessage(MainHandle, FrontpCommand, 105, 0);
        Settle();
        QCOMPARE(w->windowTitle(), QStringLiteral("Zenvold Controller"));
        // Showing the macro page explains where macros are edited.
        child<QTabWidget>("tabInfo")->setCurrentWidget(child<QWidget>("TabMacro"));
        QCOMPARE(w->StatusText(), QStringLiteral("For Macro editing, look into configuration file please..."));
    }

    void connectItem()
    {
        // The real communication window holds the address; the stand-in takes the requests.
        const HWND spyHandle = CommHandle;
        // Creating the communication window writes its own handle into CommHandle, as the next
        // line reads.
        auto *comm = new Tpsucomf;
        const HWND commHandle = CommHandle;
        // The spy's handle is put back, so the connect item's requests are recorded.
        CommHandle = spyHandle;
        // With an empty address the item sends nothing.
        action("connectmi")->trigger();   // no address: nothing to connect to
        Settle();
        QVERIFY(spy->requests.isEmpty());
        comm->hoste()->setText(QStringLiteral("10.0.0.5"));
        action("connectmi")->trigger();
        // With an address the item sends code 1, then code 2.
        QCOMPARE(spy->codes(), (QList<int>{1, 2}));
        spy->requests.clear();
        // A connected link, then code 50: the discovery button sends code 3.
        PostMessage(MainHandle, FrontpCommand, 1, 2);
        PostMessage(MainHandle, FrontpCommand, 50, 0);   // the discovery window's button
        Settle();
        QCOMPARE(spy->codes(), QList<int>{3});
        // The window's own handle is back in place before it is deleted, then the spy's handle
        // again for cleanup.
        CommHandle = commHandle;
        delete comm;
        CommHandle = spyHandle;
    }

    // The link's end gives the plain caption back, whatever title the option
    // or the unit's user data had set.
    void linkEndCaption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("before");
        // Row "-t, after the disconnect" takes its title from the -t option; row "title from the
        // user data" has no option and a caption of its own.
        QTest::newRow("-t, after the disconnect") << "Bench 3" << "Bench 3 Disconnected";
        QTest::newRow("title from the user data") << "" << "Bench A";
    }
    void linkEndCaption()
    {
        QFETCH(QString, option);
        QFETCH(QString, before);
        // Set before the caption, as it would stand when the window was given it.
        TitleOption.set(option);
        w->SetCaption(before);
        QCOMPARE(w->windowTitle(), before);
        PostMessage(MainHandle, FrontpCommand, 105, 0);
        Settle();
        // The end of the link gives back the default caption, both as title and as stored caption.
        QCOMPARE(w->windowTitle(), QStringLiteral("Zenvold Controller"));
        QCOMPARE(w->Caption(), QStringLiteral("Zenvold Controller"));
    }

    // ---- the start-up pointer ---------------------------------------------------------------------

    // What the window shows at p (window coordinates), as a colour $BBGGRR.
    TColor Shown(const QPoint &p) const
    {
        // Reads the backing store's image directly, so the colour is what was drawn, without a
        // repaint in between.
        const QRgb c = static_cast<QImage *>(w->backingStore()->paintDevice())->pixel(p);
        // Red goes in the low byte: red 0x3E, green 0x2A and blue 0x71 give 0x712A3E.
        return TColor(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
    }

    void startPointer()
    {
        // The main timer is stopped, so only the explicit calls below step the animation.
        child<QTimer>("HlavnyCasovac")->stop();   // the test ticks
        auto *pointer = child<QWidget>("startpointer");
        // These points are converted into window coordinates, the coordinates Shown reads.
        const QPoint inside = pointer->mapTo(w, QPoint(20, 4));   // in the triangle
        const QPoint beside = pointer->mapTo(w, QPoint(4, 20));   // in its square, not in the triangle
        // The first tick shows the pointer.
        w->HlavnyCasovacTimer();
        Settle();
        QVERIFY(pointer->isVisible());
        const TColor besideBefore = Shown(beside);
        QVector<TColor> shown{Shown(inside)};
        // 100 ticks, each colour read at once.
        for (int k = 0; k < 100; ++k) {
            w->HlavnyCasovacTimer();
            shown << Shown(inside);   // on the screen with no event handled in between
        }
        // Outside the triangle the colour never changed, so only the triangle is redrawn.
        QCOMPARE(Shown(beside), besideBefore);
        // One step of $030303 a tick; it turns only at the ends, 41 steps apart.
        QVector<int> turns;
        for (int k = 1; k < shown.size(); ++k) {
            // Differences are taken as qint64 so falling steps come out negative.
            const qint64 step = qint64(shown[k]) - qint64(shown[k - 1]);
            // Each tick moves all three channels by 3, up or down.
            QVERIFY2(step == 0x030303 || step == -0x030303, qPrintable(QString::number(k)));
            // A change of direction marks an end; the colour before it must be the top or the
            // bottom colour.
            if (k >= 2 && step != qint64(shown[k - 1]) - qint64(shown[k - 2])) {
                // 0xECA5B9 - 0x712A3E = 0x7B7B7B, and 0x7B7B7B / 0x030303 = 41 steps between the
                // ends.
                QCOMPARE(shown[k - 1], step < 0 ? TColor(0xECA5B9) : TColor(0x712A3E));
                turns << k;
            }
        }
        // At least two turns in 100 ticks, so a distance between turns exists to check.
        QVERIFY(turns.size() >= 2);
        for (int k = 1; k < turns.size(); ++k)
            QCOMPARE(turns[k] - turns[k - 1], 41);
        // A repaint of the whole window shows the same colour.
        w->repaint();
        QCOMPARE(Shown(inside), shown.last());
        // The graph ends the animation for good.
        PostMessage(MainHandle, FrontpCommand, 80, 0);
        Settle();
        QVERIFY(!pointer->isVisible());
        const TColor after = Shown(inside);
        QVERIFY(after != shown.last());
        // Further ticks do not bring the animation back.
        for (int k = 0; k < 3; ++k)
            w->HlavnyCasovacTimer();
        Settle();
        QCOMPARE(Shown(inside), after);
    }

    // ---- narrow layout ----------------------------------------------------------------------------

    void narrowLayout()
    {
        // Created here and deleted at the end of the slot.
        auto *graph = new TNgrafF;
        // The first tick draws the splash; the identification of a unit shows the graph in its place.
        QTRY_VERIFY_WITH_TIMEOUT(w->SplashGeometry().isValid(), SoonMs);
        // Code 80 puts the graph in the splash's place inside the central widget.
        PostMessage(MainHandle, FrontpCommand, 80, 0);
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        QCOMPARE(graph->parentWidget(), child<QWidget>("centralwidget"));
        QCOMPARE(graph->geometry(), QRect(17, 212, 486, 204));
        // The heights are read once and used to predict each layout below.
        const int menu = child<QMenuBar>("frontmenu")->height();
        const int stb = child<QStatusBar>("frontstb")->height();
        const int panel = child<QLabel>("outindpan")->height();
        // Heights on both sides of 496 and 320, where the layout and the graph change, plus one
        // tall case.
        for (int client : {495, 496, 319, 320, 792}) {
            // The menu bar's height is added, so client is the height below it.
            w->resize(520, menu + client);
            Settle();
            // The central widget and the status bar fill the client height exactly.
            QCOMPARE(child<QWidget>("centralwidget")->height() + stb, client);
            // Below 496 the panels sit 8 pixels above the status bar; for example client 495 puts
            // them at 495 - stb - panel - 8. From 496 on they stay at 424.
            const int top = client < 496 ? client - stb - panel - 8 : 424;
            QCOMPARE(child<QLabel>("outindpan")->y(), top);
            QCOMPARE(child<QLabel>("runpan")->y(), top);
            QCOMPARE(child<QLabel>("freezel")->y(), top);
            // The sequence sign sits 6 pixels below the other panels.
            QCOMPARE(child<QLabel>("seqstl")->y(), top + 6);
            // Below 320 there is no room for the graph, so it is hidden.
            QCOMPARE(graph->isVisible(), client >= 320);
        }
        delete graph;
    }

    // ---- closing ---------------------------------------------------------------------------------

    void closing()
    {
        // Connected: the question; No keeps the window and sends nothing.
        PostMessage(MainHandle, FrontpCommand, 1, 2);
        Settle();
        QString question;
        // The next message box is answered with No and its text is stored in question.
        AnswerNextBox(QMessageBox::No, &question);
        // close() returns false when the window stays open.
        QVERIFY(!w->close());
        QCOMPARE(question, QStringLiteral("Do you want to close?"));
        QVERIFY(w->isVisible());
        QVERIFY(spy->requests.isEmpty());
        // Disconnected: no question, the disconnect request, at least 200 ms of waiting.
        PostMessage(MainHandle, FrontpCommand, 2, 2);
        Settle();
        QElapsedTimer t;
        // WorkTimer is read beside the wall clock below.
        WorkTimer work;
        t.start();
        work.start();
        QVERIFY(w->close());
        // The close takes at least 200 ms by the wall clock.
        QVERIFY(t.elapsed() >= 200);
        // Far from the longest wait for the link's end (3 s): no link is left.
        QVERIFY2(work.elapsed() < 1500, qPrintable(QString::number(work.elapsed())));
        // Closing sends only the disconnect request, code 3.
        QCOMPARE(spy->codes(), QList<int>{3});
    }
};

// Creates the application and runs every private slot, with init and cleanup around each.
QTEST_MAIN(TestFrontPanel)
#include "tst_frontpanel.moc"
