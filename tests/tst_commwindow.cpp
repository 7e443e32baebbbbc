// The communication window without a power supply: its message codes, the
// order in which its requests reach the link, the console, the log and the
// adjustment page.
#include <QtTest>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>

#include "clnttcpth.h"
#include "commlog.h"
#include "emnet.h"
#include "globalsu.h"
#include "inifile.h"
#include "linkmailbox.h"
#include "outputhold.h"
#include "winmsg.h"
#include "waits.h"

namespace {

// One request as the worker would receive it: its code, its parameter text and the sequencer
// action that TakeLinkRequest writes through the pointer it is given.
struct Taken {
    qint32 code;
    QString param;
    qint32 seqAction;
};

// Everything waiting in the mailbox, in the order the worker would take it.
QVector<Taken> TakeAll()
{
    // Drained in take order, so index 0 is what the worker would handle first; init and cleanup
    // also call this to empty the mailbox between tests.
    QVector<Taken> out;
    while (PendingLinkRequests() > 0) {
        // Starts every entry from the same zero values, so a field the take leaves untouched
        // compares as 0 or empty.
        Taken t{0, QString(), 0};
        TakeLinkRequest(t.code, t.param, &t.seqAction);
        out.append(t);
    }
    return out;
}

// SendMessage is handled before it returns, so each test can check the window's reaction on the
// very next line; postedCodesArriveLater shows that PostMessage is not.
void Send(qintptr code, qintptr lParam = 0) { SendMessage(CommHandle, LinkCommand, code, lParam); }

// The stamp LogTimeStamp puts in front of an entry: yyMMdd-hhmmss and a blank, e.g. "261213-214500
// ".
const QRegularExpression StampedLine(QStringLiteral("^\\d{6}-\\d{6} "));

} // namespace

// Each test gets a new window and freshly reset shared state from init; cleanup removes any fake
// link and empties the mailbox, so no request or flag carries over to the next test.
class TestCommWindow : public QObject {
    Q_OBJECT

    Tpsucomf *w = nullptr;
    // Owned by the test: created by fakeLink, deleted only by dropLink.
    TClntTcpTh *idleWorker = nullptr;

    template <typename T> T *child(const char *name) { return w->findChild<T *>(QLatin1String(name)); }
    // Splitting an empty log gives one empty string, so line counts are taken with LogLineCount
    // instead.
    QStringList logLines() { return child<QPlainTextEdit>("LogMemo")->toPlainText().split(QLatin1Char('\n')); }
    QString logText() { return child<QPlainTextEdit>("LogMemo")->toPlainText(); }
    // Used before a check that searches the log, so an older message cannot satisfy it.
    void clearLog() { child<QPlainTextEdit>("LogMemo")->clear(); }

    // A worker that exists but never runs: the window then sees a link, and
    // what it hands over stays in the mailbox for the test to look at.
    // identified: the unit is identified (a slave kept with Shift is, and is
    // never ready).
    void fakeLink(bool ready, bool identified)
    {
        // Constructed but never started, so nothing ever takes the requests the window queues.
        idleWorker = new TClntTcpTh;
        // A non-null LinkWorker is what the window takes as connected; without it requests are
        // refused as "not connected".
        LinkWorker = idleWorker;
        LinkReady = ready;
        // Ready and identified are set apart: fakeLink(false) gives a link that exists but refuses
        // with "link not ready".
        LinkIdentified = identified;
    }
    // The usual case: identified exactly when ready.
    void fakeLink(bool ready) { fakeLink(ready, ready); }
    // The adjustment page as the operator reaches it: shown with Shift held.
    void openAdjustment()
    {
        // ShiftDown is read while the window is shown; with it set the SetTS tab becomes enabled
        // (see showFillsAdjustmentPage), so it is reset right after.
        ShiftDown = true;
        w->show();
        ShiftDown = false;
        QTabWidget *pc = child<QTabWidget>("compc");
        pc->setCurrentWidget(child<QWidget>("SetTS"));
        QVERIFY(child<QWidget>("SetTS")->isEnabled());
    }
    void dropLink()
    {
        // LinkWorker is cleared before the worker is deleted, so it never refers to a freed
        // object; safe to call when no fake link exists.
        LinkReady = false;
        LinkIdentified = false;
        LinkWorker = nullptr;
        delete idleWorker;
        idleWorker = nullptr;
    }

private slots:
    // The message layer is set up once for the whole process, before any window registers its
    // handle.
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        // Resets the globals the window reads; must run before the window is built, which reads
        // them at construction.
        InitSharedState();
        w = new Tpsucomf;
        // Drains whatever construction queued, then puts the mailbox at 0 (its resting poll value)
        // and empties LinkParam, so each test counts only its own requests.
        TakeAll();
        LinkMailbox = 0;
        LinkParam.clear();
    }

    void cleanup()
    {
        // The fake link goes before the window, and the mailbox is drained once the window is
        // gone.
        dropLink();
        delete w;
        w = nullptr;
        TakeAll();
    }

    // Checks the state a fresh window starts in: only Connect enabled, automatic measurement on,
    // 55 preset console commands with "*idn?" current, port 8462 and an empty log.
    void startsDisconnected()
    {
        QVERIFY(CommHandle != 0);
        QCOMPARE(w->windowTitle(), QStringLiteral("PSU  Communication"));
        QVERIFY(child<QPushButton>("connectb")->isEnabled());
        QVERIFY(!child<QPushButton>("disconnectb")->isEnabled());
        QVERIFY(!child<QPushButton>("sendb")->isEnabled());
        QVERIFY(!child<QAction>("openpsuwebpMN")->isEnabled());
        QVERIFY(!child<QAction>("readdatemn")->isEnabled());
        QVERIFY(!child<QAction>("setdatemn")->isEnabled());
        QVERIFY(child<QAction>("measautomn")->isChecked());
        QVERIFY(child<QAction>("AllowB_PUDmn")->isChecked());
        QCOMPARE(child<QComboBox>("ScpiCmdCB")->count(), 55);
        QCOMPARE(child<QComboBox>("ScpiCmdCB")->currentText(), QStringLiteral("*idn?"));
        QCOMPARE(w->porte()->text(), QStringLiteral("8462"));
        QCOMPARE(LogLineCount(child<QPlainTextEdit>("LogMemo")), 0);
        QVERIFY(!ManualMeasure);
    }

    // Wherever it would open, the window ends up wholly on the screen, at
    // every showing.
    void opensWhollyOnTheScreen()
    {
        // Two starting points near opposite screen corners; the window must be moved back inside
        // the available area each time it is shown.
        const QRect area = w->screen()->availableGeometry();
        for (const QPoint &at : {QPoint(area.right() - 100, area.top() + 20), QPoint(area.left() + 40, area.bottom() - 50)}) {
            w->move(at);
            w->show();
            // Waited for, because placing and decorating the window happens through the event
            // loop; frameGeometry includes the title bar.
            QTRY_VERIFY_WITH_TIMEOUT(area.contains(w->frameGeometry()), SoonMs);
            w->hide();
        }
    }

    // Code 5 switches fast mode on rather than toggling it: sent twice it stays on with the 7 / 4
    // timing, starting from the 86 InitSharedState leaves.
    void fastModeSentTwiceStaysOn()
    {
        QCOMPARE(int(PollInterval), 86);
        Send(5);
        Send(5);
        QVERIFY(w->fastmodecb()->isChecked());
        QCOMPARE(int(PollInterval), 7);
        QCOMPARE(int(PollIdleSleep), 4);
    }

    // Code 40 toggles: on gives 7 / 4, off gives 92 / 10 rather than the initial 86.
    void fastModeToggledTwiceReturns()
    {
        Send(40);
        QVERIFY(w->fastmodecb()->isChecked());
        QCOMPARE(int(PollInterval), 7);
        QCOMPARE(int(PollIdleSleep), 4);
        Send(40);
        QVERIFY(!w->fastmodecb()->isChecked());
        QCOMPARE(int(PollInterval), 92);
        QCOMPARE(int(PollIdleSleep), 10);

        // From the menu: chosen twice, unticked again with the slower timing.
        w->fastmodecb()->trigger();
        QCOMPARE(int(PollInterval), 7);
        w->fastmodecb()->trigger();
        QVERIFY(!w->fastmodecb()->isChecked());
        QCOMPARE(int(PollInterval), 92);
        QCOMPARE(int(PollIdleSleep), 10);
    }

    void setpointsWithoutLinkAreNotSent()
    {
        // A preset parameter proves that a refused request leaves LinkParam untouched.
        LinkParam.set(QStringLiteral("older"));
        SetVoltage = 3;
        // Code 101 builds the set-point text; with no worker it is logged as NOT SENT with the
        // full text, and nothing reaches the mailbox.
        Send(101);
        QCOMPARE(PendingLinkRequests(), 0);
        QCOMPARE(int(LinkMailbox), 0);
        QCOMPARE(LinkParam.get(), QStringLiteral("older"));
        QVERIFY(!logText().contains(QStringLiteral("SEND> ")));
        QVERIFY(logText().contains(
            QStringLiteral("NOT SENT (not connected)> SYST:COM:WAT SET,5000;sour:volt 3.000")));

        // A worker that exists but is not ready refuses differently; RelayBits is 0 and the slot
        // is 0 after init, giving "REL 0,1,0".
        fakeLink(false);
        Send(104);
        QCOMPARE(PendingLinkRequests(), 0);
        QVERIFY(!logText().contains(QStringLiteral("SEND> ")));
        QVERIFY(logLines().last().contains(QStringLiteral("NOT SENT (link not ready)> SYST:INT:ICO:REL 0,1,0;")));
    }

    // Two set-point requests while the first still waits collapse into one entry (code 9) holding
    // the later values: volt 2.000, curr 0.500, output 0 because OutputRequested is false.
    void sameBuilderReplacesNewerValuesWin()
    {
        fakeLink(true);
        SetVoltage = 1;
        SetCurrent = 0.5;
        Send(101);
        SetVoltage = 2;
        Send(101);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].code, 9);
        QCOMPARE(t[0].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 2.000;sour:curr 0.500;output 0"));
        QVERIFY(logLines().last().endsWith(QStringLiteral("SEND> ") + t[0].param));
    }

    // Trace: output 1, relays, set-points 4, check, output 0, code 121, set-points 6 leave five
    // entries. A repeat from the same builder drops the waiting one and joins at the tail, so
    // output 0 lands after the check and set-points 6 come last.
    void differentBuildersQueueInOrder()
    {
        fakeLink(true);
        OutputRequested = true;
        Send(109);                       // output on
        RelayBits = 5;
        IcoSlot = 4;
        Send(104);
        SetVoltage = 4;
        Send(101);
        Send(120);                       // output check
        OutputRequested = false;
        Send(109);                       // output off replaces the waiting "output 1"
        Send(121);
        SetVoltage = 6;
        Send(101);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 5);
        QCOMPARE(t[0].code, 9);
        // RelayBits 5 is binary 0101, so on slot 4 relays 1 and 3 are on and relays 2 and 4 are
        // off.
        QCOMPARE(t[0].param, QStringLiteral("SYST:INT:ICO:REL 4,1,1;SYST:INT:ICO:REL 4,2,0;"
                                            "SYST:INT:ICO:REL 4,3,1;SYST:INT:ICO:REL 4,4,0;"));
        QCOMPARE(t[1].code, 20);
        QCOMPARE(t[2].code, 1);
        QCOMPARE(t[2].param, QStringLiteral("output 0"));
        QCOMPARE(t[3].code, 21);
        QCOMPARE(t[4].code, 9);
        QCOMPARE(t[4].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 6.000;sour:curr 0.000;output 0"));
        // Afterwards the mailbox rests at the poll again.
        QCOMPARE(int(LinkMailbox), 0);
    }

    // Console commands (code 3) and code 111 do not replace one another: two identical trig:imm
    // requests both queue.
    void eventRequestsAllQueue()
    {
        fakeLink(true);
        // Send is enabled by hand, since no real connection enabled it.
        w->findChild<QPushButton *>(QStringLiteral("sendb"))->setEnabled(true);
        QComboBox *cb = child<QComboBox>("ScpiCmdCB");
        cb->setCurrentText(QStringLiteral("output 0"));
        child<QPushButton>("sendb")->click();
        cb->setCurrentText(QStringLiteral("syst:err?"));
        child<QPushButton>("sendb")->click();
        Send(111);
        Send(111);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 4);
        QCOMPARE(t[0].code, 3);
        QCOMPARE(t[0].param, QStringLiteral("output 0"));
        QCOMPARE(t[1].param, QStringLiteral("syst:err?"));
        QCOMPARE(t[2].code, 1);
        QCOMPARE(t[2].param, QStringLiteral("trig:imm"));
        QCOMPARE(t[3].param, QStringLiteral("trig:imm"));
        // The log names the sequencer action and the command it sends.
        QVERIFY(logLines().last().endsWith(QStringLiteral(" SEQ Trigger:Immediatetrig:imm")));
    }

    // Code 121 requests never merge, so LinkQueueLimit of them fill the mailbox; one more request
    // is then refused with a log line and the count stays at the limit.
    void fullLineRefusesVisibly()
    {
        fakeLink(true);
        for (int i = 0; i < LinkQueueLimit; ++i)
            Send(121);
        QCOMPARE(PendingLinkRequests(), LinkQueueLimit);
        OutputRequested = false;
        Send(109);
        QCOMPARE(PendingLinkRequests(), LinkQueueLimit);
        QVERIFY(logLines().last().endsWith(QStringLiteral("NOT SENT (link busy)> output 0")));
        QVERIFY(!logText().contains(QStringLiteral("SEND> output 0")));
        TakeAll();
    }

    // Code 108 queues code 10 carrying lParam as its action, taken when it is queued: a later
    // LinkSeqState does not alter it, and no SEND line is logged.
    void sequencerActionTravelsWithItsRequest()
    {
        fakeLink(true);
        Send(108, 3);
        Send(121);
        LinkSeqState = 2;                // the worker reports a state meanwhile
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 2);
        QCOMPARE(t[0].code, 10);
        QCOMPARE(t[0].seqAction, 3);
        QVERIFY(!logText().contains(QStringLiteral("SEND>")));

        // Two action requests merge; the later action (4) wins.
        Send(108, 1);
        Send(108, 4);
        const QVector<Taken> u = TakeAll();
        QCOMPARE(u.size(), 1);
        QCOMPARE(u[0].seqAction, 4);
    }

    // Code 107 queues nothing with lParam 2; with 1 it sends the selected sequence's name.
    void sequenceSelection()
    {
        fakeLink(true);
        SelectedSequence.set(QStringLiteral("CHARGE"));
        Send(107, 2);
        QCOMPARE(PendingLinkRequests(), 0);
        Send(107, 1);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].code, 1);
        QCOMPARE(t[0].param, QStringLiteral("prog:sel:nam CHARGE"));
        QVERIFY(logLines().last().endsWith(QStringLiteral("SEND> prog:sel:nam CHARGE")));
    }

    // Code 110 queues nothing until IsCpModel is set; current is written with three decimals,
    // power as a whole number.
    void negativeSetpointsOnlyForCpUnits()
    {
        fakeLink(true);
        SetNegCurrent = -2.5;
        SetNegPower = -100;
        Send(110);
        QCOMPARE(PendingLinkRequests(), 0);
        IsCpModel = true;
        Send(110);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:curr:neg -2.500;sour:pow:neg -100;output 0"));
    }

    // Code 102 copies ChannelOutputs into LinkOutputs when the request is made, and the command
    // carries DioSlot and the value: "2,6".
    void dioOutputsUpdateWorkerCopy()
    {
        fakeLink(true);
        DioSlot = 2;
        ChannelOutputs = 6;
        Send(102);
        QCOMPARE(int(LinkOutputs), 6);
        QCOMPARE(TakeAll().value(0).param, QStringLiteral("SYST:INT:DIO:OUT 2,6"));
    }

    // Code 103 requeues the last set-point text unchanged and writes no log line; a measurement
    // (code 0) in between does not count as another request.
    void sendAgainRepeatsOnlySetpoints()
    {
        fakeLink(true);
        SetVoltage = 5;
        OutputRequested = true;
        Send(101);
        const QString text = TakeAll().value(0).param;
        Send(0);                          // a single measurement in between does not count
        TakeAll();
        const int lines = LogLineCount(child<QPlainTextEdit>("LogMemo"));
        Send(103);
        QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].code, 9);
        QCOMPARE(t[0].param, text);
        QCOMPARE(LogLineCount(child<QPlainTextEdit>("LogMemo")), lines);

        // After the output was switched off the old text would switch it on again.
        OutputRequested = false;
        Send(109);
        TakeAll();
        Send(103);
        QCOMPARE(PendingLinkRequests(), 0);
        QVERIFY(logLines().last().contains(QStringLiteral("Send again skipped")));

        // Nor an unrelated older command that LinkParam still holds.
        Send(101);
        Send(104);
        TakeAll();
        Send(103);
        QCOMPARE(PendingLinkRequests(), 0);
    }

    // Enter with Send disabled does nothing at all, not even a log line.
    void consoleEnterFollowsSendButton()
    {
        fakeLink(true);
        QComboBox *cb = child<QComboBox>("ScpiCmdCB");
        cb->setFocus();
        QTest::keyClick(cb, Qt::Key_Return);
        QCOMPARE(PendingLinkRequests(), 0);
        QCOMPARE(LogLineCount(child<QPlainTextEdit>("LogMemo")), 0);

        // Once Send is enabled, Enter sends the console text as code 3 and stores it in LinkParam;
        // the preset list does not grow.
        child<QPushButton>("sendb")->setEnabled(true);
        QTest::keyClick(cb, Qt::Key_Return);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].code, 3);
        QCOMPARE(t[0].param, QStringLiteral("*idn?"));
        QCOMPARE(LinkParam.get(), QStringLiteral("*idn?"));
        QVERIFY(logLines().last().endsWith(QStringLiteral("SEND> *idn?")));
        QCOMPARE(cb->count(), 55);      // sending adds nothing to the list
    }

    // The keypad Enter key acts like Return; with no worker the text is logged as NOT SENT.
    void consoleWithoutLinkSaysNotSent()
    {
        child<QPushButton>("sendb")->setEnabled(true);
        QTest::keyClick(child<QComboBox>("ScpiCmdCB"), Qt::Key_Enter);
        QCOMPARE(PendingLinkRequests(), 0);
        QVERIFY(!logText().contains(QStringLiteral("SEND>")));
        QVERIFY(logLines().last().endsWith(QStringLiteral("NOT SENT (not connected)> *idn?")));
    }

    // Eight triggers give seven entries: the second logging trigger replaces the first. Only the
    // highlight and interface queries write SEND lines to the log.
    void menuRequests()
    {
        fakeLink(true);
        child<QAction>("highlightum")->trigger();
        child<QAction>("GetInterfaceCardsMN")->trigger();
        child<QAction>("lasterr_mn")->trigger();
        child<QAction>("getdata")->trigger();
        child<QAction>("GeneratePulsesMN")->trigger();
        child<QAction>("pulsingmi")->trigger();
        child<QAction>("logingmi")->trigger();
        child<QAction>("logingmi")->trigger();
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 7);
        QCOMPARE(t[0].param, QStringLiteral("SYSTem:FROntpanel:HIGhlight"));
        QCOMPARE(t[1].param, QStringLiteral("system:interface:type all?"));
        QCOMPARE(t[2].param, QStringLiteral("Syst:Err?"));
        QCOMPARE(t[3].code, 2);
        QCOMPARE(t[4].code, 6);
        QCOMPARE(t[5].code, 7);
        QCOMPARE(t[6].code, 5);          // detailed logging off replaced "on"
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("SEND> SYSTem:FROntpanel:HIGhlight")));
        QVERIFY(lines[1].endsWith(QStringLiteral("SEND> system:interface:type all?")));
    }

    // With no link, the logging switch cannot stay ticked and the refusal is logged; code 2 also
    // leaves it unticked.
    void switchesNotSentUntickAgain()
    {
        child<QAction>("logingmi")->trigger();
        QVERIFY(!child<QAction>("logingmi")->isChecked());
        QVERIFY(logLines().last().endsWith(QStringLiteral("NOT SENT (not connected)> detailed logging on")));
        child<QAction>("logingmi")->setChecked(true);
        Send(2);
        QVERIFY(!child<QAction>("logingmi")->isChecked());
    }

    // Unticking automatic measurement sets ManualMeasure and parks the mailbox at 99; taking the
    // request reads 99 but leaves the mailbox at 99, until ticking it again returns it to 0.
    void automaticMeasurement()
    {
        QAction *a = child<QAction>("measautomn");
        a->trigger();
        QVERIFY(!a->isChecked());
        QVERIFY(ManualMeasure);
        QCOMPARE(int(LinkMailbox), 99);
        qint32 code = -5;
        QString param;
        TakeLinkRequest(code, param);
        QCOMPARE(code, 99);
        QCOMPARE(int(LinkMailbox), 99);
        a->trigger();
        QVERIFY(!ManualMeasure);
        QCOMPARE(int(LinkMailbox), 0);
    }

    // Code 51 sets SecondsCounter to lParam and 50 resets it; 300 shows lParam padded with blanks;
    // 124 with 1 enables the date actions.
    void smallCodes()
    {
        Send(51, 3600);
        QCOMPARE(int(SecondsCounter), 3600);
        Send(50);
        QCOMPARE(int(SecondsCounter), 0);
        Send(300, 7);
        QCOMPARE(child<QAction>("infomen1")->text(), QStringLiteral(" 7 "));
        Send(124, 1);
        QVERIFY(child<QAction>("readdatemn")->isEnabled());
        QVERIFY(child<QAction>("setdatemn")->isEnabled());
        // Unknown codes and a status fetch for a unit without a page leave no request and no log
        // line.
        Send(-3);
        Send(999);
        IsPscEth = true;   // a unit without a status page: no fetch
        Send(310);
        QVERIFY(!WebBusy);
        QCOMPARE(PendingLinkRequests(), 0);
        QCOMPARE(LogLineCount(child<QPlainTextEdit>("LogMemo")), 0);

        // Code 201 moves the worker's text into the log and empties it: CRLF splits it into lines,
        // and only the first line gets a stamp.
        LinkLogText.set(QStringLiteral("Starting ...\r\nConnected ..."));
        Send(201);
        QVERIFY(LinkLogText.isEmpty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(StampedLine));
        QVERIFY(lines[0].endsWith(QStringLiteral(" Starting ...")));
        QCOMPARE(lines[1], QStringLiteral("Connected ..."));
    }

    // A posted code waits in the queue until the posted events are delivered.
    void postedCodesArriveLater()
    {
        PostMessage(CommHandle, LinkCommand, 40, 0);
        QVERIFY(!w->fastmodecb()->isChecked());
        QCoreApplication::sendPostedEvents();
        QVERIFY(w->fastmodecb()->isChecked());
    }

    void logFormatAndLimit()
    {
        // A separate editor tests the log helpers apart from the window; it is shown so the scroll
        // bar gets a range.
        QPlainTextEdit memo;
        memo.resize(300, 200);
        memo.show();
        const QDateTime t(QDate(2026, 12, 13), QTime(21, 45, 0));
        // Two-digit year, then time, then a blank: 13 Dec 2026 21:45:00 gives "261213-214500 ".
        QCOMPARE(LogTimeStamp(t), QStringLiteral("261213-214500 "));
        QCOMPARE(LogTimeStamp(QDateTime(QDate(2005, 1, 2), QTime(3, 4, 5))), QStringLiteral("050102-030405 "));

        for (int i = 1; i <= 200; ++i)
            AppendLogEntry(&memo, t, QStringLiteral("e%1").arg(i));
        QCOMPARE(LogLineCount(&memo), 200);
        QCOMPARE(memo.document()->firstBlock().text(), QStringLiteral("261213-214500 e1"));
        // The 201st entry is kept; the 202nd removes the oldest, so 201 lines remain and e2 is
        // first.
        AppendLogEntry(&memo, t, QStringLiteral("e201"));
        QCOMPARE(LogLineCount(&memo), 201);
        AppendLogEntry(&memo, t, QStringLiteral("e202"));
        QCOMPARE(LogLineCount(&memo), 201);
        QCOMPARE(memo.document()->firstBlock().text(), QStringLiteral("261213-214500 e2"));
        QCOMPARE(memo.document()->lastBlock().text(), QStringLiteral("261213-214500 e202"));

        // Entries of several lines cannot make the log grow without end.
        for (int i = 0; i < 50; ++i)
            AppendLogEntry(&memo, t, QStringLiteral("a\r\nb\nc"));
        QVERIFY(LogLineCount(&memo) <= 203);
        QCOMPARE(memo.document()->lastBlock().text(), QStringLiteral("c"));

        // Lets the layout update the scroll bar; the view must end scrolled to the bottom.
        QCoreApplication::processEvents();
        QScrollBar *bar = memo.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // After clearing, counting starts again from 0.
        memo.clear();
        QCOMPARE(LogLineCount(&memo), 0);
        AppendLogEntry(&memo, t, QStringLiteral("first"));
        QCOMPARE(LogLineCount(&memo), 1);
    }

    void logLineStamp()
    {
        w->LogLine(QStringLiteral("hello"));
        const QString line = logLines().last();
        QVERIFY(line.contains(QRegularExpression(QStringLiteral("^\\d{6}-\\d{6} hello$"))));
        // The stamp carries today's date.
        QCOMPARE(line.left(6), QDate::currentDate().toString(QStringLiteral("yyMMdd")));
        child<QAction>("MenuItem8")->trigger();
        // The address list ends in a comma.
        QVERIFY(logLines().last().startsWith(QStringLiteral("Local machine IP addresses: ")));
        QVERIFY(logLines().last().endsWith(QLatin1Char(',')));
        child<QAction>("clearlogmn")->trigger();
        QCOMPARE(LogLineCount(child<QPlainTextEdit>("LogMemo")), 0);
    }

    // Values set before show must appear on the page: -1 shows as Disabled, 25 as "25 ms", levels
    // with two decimals (0.125 shows as 0.12).
    void showFillsAdjustmentPage()
    {
        SaveMeasEvery = -1;
        GraphAddEvery = 25;
        MeasDelay = 250;
        SetVolt = 5;
        SetAMP = 0.125;
        ResMIN = 0.4;
        AmpMAX = 12;
        CheckPOW = true;
        w->show();
        QTabWidget *pc = child<QTabWidget>("compc");
        QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("commTS"));
        // Without Shift the adjustment tab stays disabled.
        QVERIFY(!pc->isTabEnabled(pc->indexOf(child<QWidget>("SetTS"))));
        QCOMPARE(child<QLineEdit>("saveveryed")->text(), QStringLiteral("Disabled"));
        QCOMPARE(child<QLineEdit>("AddGraphDelay")->text(), QStringLiteral("25 ms"));
        QCOMPARE(child<QLineEdit>("checkdelayLE")->text(), QStringLiteral("250"));
        QCOMPARE(child<QLineEdit>("CheckVoltLE")->text(), QStringLiteral("5.00"));
        QCOMPARE(child<QLineEdit>("CheckAmpLE")->text(), QStringLiteral("0.12"));
        QCOMPARE(child<QLineEdit>("oc_rmine")->text(), QStringLiteral("0.40"));
        QCOMPARE(child<QLineEdit>("oc_amaxe")->text(), QStringLiteral("12.00"));
        QVERIFY(child<QCheckBox>("oc_powcb")->isChecked());
        QVERIFY(!child<QCheckBox>("OutputCheckCB")->isChecked());

        w->hide();
        // Once opened with Shift, the tab stays enabled at later shows without it.
        ShiftDown = true;
        w->show();
        QVERIFY(pc->isTabEnabled(pc->indexOf(child<QWidget>("SetTS"))));
        ShiftDown = false;
        w->hide();
        w->show();
        QVERIFY(pc->isTabEnabled(pc->indexOf(child<QWidget>("SetTS"))));   // stays usable
    }

    // Any dash disables (-1). Valid input is shown normalised: 90 as "1m 30s", 2h as "2h 0m".
    void measurementInterval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("-1") << "-1" << -1 << "Disabled";
        QTest::newRow("dash anywhere") << "5-" << -1 << "Disabled";
        QTest::newRow("minutes and seconds") << "5m 30s" << 330 << "5m 30s";
        QTest::newRow("zero") << "0" << 0 << "0s";
        QTest::newRow("plain seconds") << "90" << 90 << "1m 30s";
        QTest::newRow("hours") << "2h" << 7200 << "2h 0m";
    }
    void measurementInterval()
    {
        openAdjustment();
        QFETCH(QString, typed);
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        SaveMeasEvery = 10;
        QLineEdit *e = child<QLineEdit>("saveveryed");
        e->setText(typed);
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(int(SaveMeasEvery), seconds);
        QCOMPARE(e->text(), shown);
        // An empty style sheet means the edit is not marked invalid.
        QVERIFY(e->styleSheet().isEmpty());
    }

    void invalidMeasurementIntervalShownInvalid()
    {
        openAdjustment();
        SaveMeasEvery = 10;
        QLineEdit *e = child<QLineEdit>("saveveryed");
        // Text, a lone unit and a value too large all keep the current 10 s. The text stays as
        // typed, marked, and the log shows the value still in force.
        for (const QString &typed : {QStringLiteral("abc"), QStringLiteral("m"), QStringLiteral("99999999999")}) {
            e->setText(typed);
            QTest::keyClick(e, Qt::Key_Return);
            QCOMPARE(int(SaveMeasEvery), 10);
            QCOMPARE(e->text(), typed);
            QVERIFY(!e->styleSheet().isEmpty());
            QVERIFY(logLines().last().contains(QStringLiteral("is not valid, still 0m 10s")));
        }
        // A valid entry afterwards removes the marking.
        e->setText(QStringLiteral("20"));
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(int(SaveMeasEvery), 20);
        QVERIFY(e->styleSheet().isEmpty());
    }

    void graphIntervalOnEnter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ms");
        // 3 is raised to 5; text that does not parse, including a leading blank, gives 8; a
        // trailing " ms" is accepted.
        QTest::newRow("3") << "3" << 5;
        QTest::newRow("abc") << "abc" << 8;
        QTest::newRow("10 ms") << "10 ms" << 10;
        QTest::newRow("leading blank") << " 10" << 8;
    }
    void graphIntervalOnEnter()
    {
        openAdjustment();
        QFETCH(QString, typed);
        QFETCH(int, ms);
        QLineEdit *e = child<QLineEdit>("AddGraphDelay");
        e->setText(typed);
        // Tab leaves the edit without applying it, so the 10 from InitSharedState stays; only
        // Enter applies.
        QTest::keyClick(e, Qt::Key_Tab);        // only Enter confirms
        QCOMPARE(int(GraphAddEvery), 10);
        QTest::keyClick(e, Qt::Key_Enter);
        QCOMPARE(int(GraphAddEvery), ms);
        QCOMPARE(e->text(), QString::number(ms) + QStringLiteral(" ms"));
    }

    void outputCheckEditsTakeOverOnExit()
    {
        openAdjustment();
        // A focus-out applies these edits, unlike Enter on the interval edits.
        const auto leave = [](QLineEdit *e) {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(e, &out);
        };
        QLineEdit *vmax = child<QLineEdit>("oc_vmaxe");
        VoltMAX = 3;
        // Unparseable text here gives 0.00; the check-level edits below keep the value in force
        // instead.
        vmax->setText(QStringLiteral("e"));
        leave(vmax);
        QCOMPARE(double(VoltMAX), 0.0);
        QCOMPARE(vmax->text(), QStringLiteral("0.00"));

        // Each edit paired with the bound it writes.
        const struct { const char *edit; std::atomic<double> *var; } bounds[] = {
            {"oc_rmine", &ResMIN}, {"oc_rmaxe", &ResMAX}, {"oc_pmine", &PowMIN}, {"oc_pmaxe", &PowMAX},
            {"oc_vmine", &VoltMIN}, {"oc_vmaxe", &VoltMAX}, {"oc_amine", &AmpMIN}, {"oc_amaxe", &AmpMAX}};
        // Values 1.5, 2.75, 4.0 … are each stored and shown with two decimals.
        double v = 1.5;
        for (const auto &b : bounds) {
            QLineEdit *e = child<QLineEdit>(b.edit);
            e->setText(QString::number(v));
            leave(e);
            QCOMPARE(double(*b.var), v);
            QCOMPARE(e->text(), QString::asprintf("%.2f", v));
            v += 1.25;
        }

        // Beyond what the configuration file holds: held to it, and said so,
        // so that the bound in force is the one a restart reads back.
        for (const double typed : {1e7, -5e9}) {
            clearLog();
            QLineEdit *rmax = child<QLineEdit>("oc_rmaxe");
            rmax->setText(QString::number(typed));
            leave(rmax);
            // The bound is stored as qint32 thousandths: 2147483647 / 1000 up, -2147483.647 down.
            const double held = typed > 0 ? 2147483.647 : -2147483.647;
            QCOMPARE(double(ResMAX), held);
            // The held value survives the round trip, so a restart reads back the same bound.
            QCOMPARE(FromThousandths(ToThousandths(ResMAX)), held);
            QVERIFY2(logText().contains(QStringLiteral("Output check bound ") + QString::number(typed) +
                                        QStringLiteral(" is held to ") + QString::asprintf("%.3f", held)),
                     qPrintable(logText()));
        }
    }

    // The output is on at these values for the whole delay: the delay is held
    // to 10..5000 ms (the unit's watchdog runs 5 s), voltage and current to
    // 0..the rating; text that is no finite number keeps the value in force.
    void outputCheckDelayAndLevelsHeld_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("logged");
        QTest::newRow("delay") << "checkdelayLE" << "250" << 250.0 << "250" << false;
        QTest::newRow("delay below 10") << "checkdelayLE" << "-5" << 10.0 << "10" << true;
        QTest::newRow("delay above 5000") << "checkdelayLE" << "6000" << 5000.0 << "5000" << true;
        // Text that is no number keeps 300 but is still logged.
        QTest::newRow("delay no number") << "checkdelayLE" << "x" << 300.0 << "300" << true;
        QTest::newRow("voltage") << "CheckVoltLE" << "12.5" << 12.5 << "12.50" << false;
        QTest::newRow("voltage above the rating") << "CheckVoltLE" << "70" << 60.0 << "60.00" << true;
        QTest::newRow("negative voltage") << "CheckVoltLE" << "-1" << 0.0 << "0.00" << true;
        QTest::newRow("voltage nan") << "CheckVoltLE" << "nan" << 5.0 << "5.00" << true;
        QTest::newRow("current") << "CheckAmpLE" << "2.5" << 2.5 << "2.50" << false;
        QTest::newRow("current above the rating") << "CheckAmpLE" << "51" << 50.0 << "50.00" << true;
        QTest::newRow("current inf") << "CheckAmpLE" << "inf" << 0.5 << "0.50" << true;
    }
    void outputCheckDelayAndLevelsHeld()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(bool, logged);
        // Ratings and values are set before the page opens, so the edits start from them.
        MaxVoltage = 60;
        MaxCurrent = 50;
        MeasDelay = 300;
        SetVolt = 5;
        SetAMP = 0.5;
        openAdjustment();
        // Only the message from this edit may match the log check.
        clearLog();
        QLineEdit *e = child<QLineEdit>(qPrintable(edit));
        e->setText(typed);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(e, &out);
        // Reads back the variable the edited field writes.
        const double value = edit == QLatin1String("checkdelayLE") ? double(MeasDelay)
                             : edit == QLatin1String("CheckVoltLE") ? double(SetVolt)
                                                                    : double(SetAMP);
        QTEST(value, "value");
        QTEST(e->text(), "shown");
        QCOMPARE(logText().contains(QStringLiteral("Output check")), logged);
    }

    // A check is not asked for with a voltage or current beyond the unit's
    // ratings (from the configuration, or typed before the ratings were known).
    void outputCheckRefusedBeyondTheRatings_data()
    {
        QTest::addColumn<double>("volt");
        QTest::addColumn<double>("amp");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("delayAfter");
        // Voltage 61 or current 50.5 above the 60 / 50 ratings, or negative current, refuse the
        // check; the delay is held to 10..5000 only when it is queued.
        QTest::newRow("within") << 5.0 << 0.5 << 100 << true << 100;
        QTest::newRow("voltage above") << 61.0 << 0.5 << 100 << false << 100;
        QTest::newRow("current above") << 5.0 << 50.5 << 100 << false << 100;
        QTest::newRow("negative current") << 5.0 << -0.1 << 100 << false << 100;
        QTest::newRow("delay 0 is held to 10") << 5.0 << 0.5 << 0 << true << 10;
        QTest::newRow("delay 60 s is held to 5 s") << 5.0 << 0.5 << 60000 << true << 5000;
    }
    void outputCheckRefusedBeyondTheRatings()
    {
        QFETCH(double, volt);
        QFETCH(double, amp);
        QFETCH(int, delay);
        QFETCH(bool, queued);
        fakeLink(true);
        MaxVoltage = 60;
        MaxCurrent = 50;
        SetVolt = volt;
        SetAMP = amp;
        MeasDelay = delay;
        // Within the ratings, code 120 queues code 20; beyond them it is logged as NOT SENT.
        Send(120);
        const QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), queued ? 1 : 0);
        if (queued)
            QCOMPARE(t[0].code, 20);
        else
            QVERIFY(logLines().last().contains(QStringLiteral("NOT SENT (check ")));
        QTEST(int(MeasDelay), "delayAfter");
    }

    // From the moment a check is asked for until it has passed, requests carry
    // the output as off; the link's own request after the pass switches it on.
    void outputHeldWhileTheCheckRuns()
    {
        fakeLink(true);
        SetVoltage = 3;
        SetCurrent = 1;
        OutputRequested = true;
        // Check, set-points and output on while the check waits: both carry output 0.
        Send(120);
        Send(101);
        Send(109);
        QVector<Taken> t = TakeAll();
        QCOMPARE(t.size(), 3);
        QCOMPARE(t[1].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 3.000;sour:curr 1.000;output 0"));
        QCOMPARE(t[2].param, QStringLiteral("output 0"));
        // Once the check passes, the same set-points carry output 1.
        OutputCheckEnded();   // the check passed
        Send(101);
        t = TakeAll();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 3.000;sour:curr 1.000;output 1"));

        // Two checks waiting: the first one's pass does not let the output on
        // ahead of the second.
        Send(120);
        Send(120);
        OutputCheckEnded();
        Send(101);
        OutputCheckEnded();
        Send(109);
        t = TakeAll();
        QCOMPARE(t.size(), 4);
        QCOMPARE(t[2].param, QStringLiteral("SYST:COM:WAT SET,5000;sour:volt 3.000;sour:curr 1.000;output 0"));
        QCOMPARE(t[3].param, QStringLiteral("output 1"));
    }

    void numericKeysOnly()
    {
        openAdjustment();
        QLineEdit *e = child<QLineEdit>("oc_amine");
        e->clear();
        // A comma becomes a point, while letters other than e and blanks are dropped, so "1,5x
        // e-3" gives "1.5e-3".
        QTest::keyClicks(e, QStringLiteral("1,5x e-3"));
        QCOMPARE(e->text(), QStringLiteral("1.5e-3"));
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("1.5e-"));
    }

    void checkBoxesStoreTheirState()
    {
        openAdjustment();
        // Each box writes its global at the click; CheckPOW and CheckVOLT stay false as init left
        // them, and a second click clears CheckRES again.
        child<QCheckBox>("OutputCheckCB")->click();
        child<QCheckBox>("oc_rescb")->click();
        child<QCheckBox>("oc_ampcb")->click();
        QVERIFY(OutputCheck);
        QVERIFY(CheckRES);
        QVERIFY(!CheckPOW);
        QVERIFY(!CheckVOLT);
        QVERIFY(CheckAMP);
        child<QCheckBox>("oc_rescb")->click();
        QVERIFY(!CheckRES);
        child<QAction>("AllowB_PUDmn")->trigger();
        QVERIFY(!AllowPudColour);
    }

    void connectRefusesWhatIsNoAddress()
    {
        // A command suffix, a leading dash and empty text are all refused before any worker is
        // made.
        for (const QString &typed : {QStringLiteral("10.0.0.5;reboot"), QStringLiteral("-x"), QString()}) {
            w->hoste()->setText(typed);
            child<QPushButton>("connectb")->click();
            QVERIFY(LinkWorker.isNull());
            QVERIFY(child<QPushButton>("connectb")->isEnabled());
            QVERIFY(!child<QPushButton>("sendb")->isEnabled());
            QVERIFY(logLines().last().contains(QStringLiteral("is not an IP address or host name")));
        }
        QCOMPARE(TClntTcpTh::RunningWorkers(), 0);
    }

    // Code 3 resets the buttons and the web page action to the disconnected state even when no
    // link exists.
    void disconnectWithoutLink()
    {
        child<QPushButton>("sendb")->setEnabled(true);
        Send(3);
        QVERIFY(child<QPushButton>("connectb")->isEnabled());
        QVERIFY(!child<QPushButton>("sendb")->isEnabled());
        QVERIFY(!child<QAction>("openpsuwebpMN")->isEnabled());
    }
};

// Builds the QApplication the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestCommWindow)
#include "tst_commwindow.moc"
