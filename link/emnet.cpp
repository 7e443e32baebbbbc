/*
 * Drives the network link to a power-supply unit and the window that controls it. Connecting
 * checks the host and port, then starts a TClntTcpTh worker. Clicks, keys and LinkCommand messages
 * all end in Request, which queues work for that worker only after LinkTakesRequests, and for
 * set-points LinkPolls, allow it. The window shares its settings with the rest of the program
 * through globals: measurement intervals, output-check bounds, poll timing and the link flags. The
 * global psucomf pointer and CommHandle are set at the end of the constructor and cleared in the
 * destructor. On the adjustment page, eventFilter commits an edit when it loses focus or gets
 * Enter, and filters typed characters.
 */
#include "emnet.h"

#include <QAbstractSocket>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>
#include <limits>

#include "clnttcpth.h"
#include "commlog.h"
#include "durationu.h"
#include "frontp.h"
#include "globalsu.h"
#include "inifile.h"
#include "linkmailbox.h"
#include "numtext.h"
#include "outputchecksettings.h"
#include "outputhold.h"
#include "requestbuilders.h"
#include "screenfit.h"
#include "startup.h"
#include "textutilu.h"
#include "udp_net.h"
#include "ui_psucomf.h"
#include "windowteardown.h"

// The one live window, published at the end of the constructor; the destructor clears it only if
// it still points at that instance.
Tpsucomf *psucomf = nullptr;

namespace {

// Used when the port field does not hold a number from 1 to 65535.
constexpr quint16 DefaultPort = 8462;
// %1 takes the reason. NotSent puts this before the refused text in the log.
const QString NotSentPrefix = QStringLiteral("NOT SENT (%1)> ");

// Both the main Return key and the keypad Enter key count.
bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

// Tries an IPv4 or IPv6 literal first, then a dotted host name whose labels are 1 to 63 characters
// long, start and end with a letter or digit, and may end with one trailing dot. For example,
// "psu-1.lab" passes, while "-psu" and "a..b" fail.
bool IsValidHostText(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    // A host name: labels of letters, digits and inner dashes.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

// 0 means no usable port, e.g. for "abc", "0" or "70000"; the caller then falls back to
// DefaultPort.
quint16 PortFromText(const QString &text)
{
    qint64 v = 0;
    if (!TryParseInt(text, v) || v < 1 || v > 65535)
        return 0;
    return quint16(v);
}

// Keeps the leading characters that IntegerKeyFilter accepts and stops at the first one it
// rejects.
qint32 GraphIntervalFromText(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (IntegerKeyFilter(c) == QChar(0))
            break;
        digits += c;
    }
    qint64 v = 0;
    // 8 ms stays when nothing readable is left, when the kept text starts with a blank, or when
    // the value does not fit 32 bits.
    qint32 ms = 8;
    if (!digits.isEmpty() && digits.at(0) != QLatin1Char(' ') && TryParseInt(digits, v) &&
        v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
        ms = qint32(v);
    // A floor of 5 ms, so a typed 2 or a negative value gives 5.
    return ms < 5 ? 5 : ms;
}

Tpsucomf::Tpsucomf(QWidget *parent) : QMainWindow(parent), ui(new Ui::psucomf)
{
    // Creates every ui control, so it must run before any ui-> access below.
    ui->setupUi(this);
    // CustomizeWindowHint with only title, system menu and close hints leaves out the minimise and
    // maximise buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    KeepOnScreenWhenShown(this);
    WebError = 0;

    // The TypeWriter hint lets Qt choose another fixed-pitch font when this one is not installed.
    QFont mono(QStringLiteral("Lucida Console"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(11);
    ui->LogMemo->setFont(mono);
    // The log only grows, so no undo stack is kept for it.
    ui->LogMemo->setUndoRedoEnabled(false);
    ui->ScpiCmdCB->setCurrentText(QStringLiteral("*idn?"));
    // The adjustment tab stays disabled until FormShow sees ShiftDown.
    ui->compc->setTabEnabled(ui->compc->indexOf(ui->SetTS), false);
    ui->compc->setCurrentWidget(ui->commTS);
    ui->netstb->showMessage(QStringLiteral("No one"));
    // The hints of the controls under the mouse come and go; the text stays.
    connect(ui->netstb, &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            ui->netstb->showMessage(QStringLiteral("No one"));
    });

    // FormCreate
    ManualMeasure = false;
    ui->LogMemo->clear();

    connect(ui->connectb, &QPushButton::clicked, this, &Tpsucomf::connectbClick);
    connect(ui->disconnectb, &QPushButton::clicked, this, &Tpsucomf::disconnectbClick);
    connect(ui->sendb, &QPushButton::clicked, this, &Tpsucomf::sendbClick);
    connect(ui->clearlogmn, &QAction::triggered, this, &Tpsucomf::clearlogmnClick);
    connect(ui->openpsuwebpMN, &QAction::triggered, this, &Tpsucomf::openpsuwebpMNClick);
    connect(ui->saveccfgmn, &QAction::triggered, this, &Tpsucomf::saveccfgmnClick);
    connect(ui->MenuItem2, &QAction::triggered, this, &Tpsucomf::MenuItem2Click);
    connect(ui->measautomn, &QAction::triggered, this, &Tpsucomf::measautomnClick);
    connect(ui->logingmi, &QAction::triggered, this, &Tpsucomf::logingmiClick);
    connect(ui->pulsingmi, &QAction::triggered, this, &Tpsucomf::pulsingmiClick);
    connect(ui->GeneratePulsesMN, &QAction::triggered, this, &Tpsucomf::GeneratePulsesMNClick);
    connect(ui->getdata, &QAction::triggered, this, &Tpsucomf::getdataClick);
    connect(ui->highlightum, &QAction::triggered, this, &Tpsucomf::highlightumClick);
    connect(ui->GetInterfaceCardsMN, &QAction::triggered, this, &Tpsucomf::GetInterfaceCardsMNClick);
    connect(ui->MenuItem8, &QAction::triggered, this, &Tpsucomf::MenuItem8Click);
    connect(ui->readdatemn, &QAction::triggered, this, &Tpsucomf::readdatemnClick);
    connect(ui->setdatemn, &QAction::triggered, this, &Tpsucomf::setdatemnClick);
    connect(ui->AllowB_PUDmn, &QAction::triggered, this, &Tpsucomf::AllowB_PUDmnClick);
    // The menu toggles the tick itself; LinkCommand 40 goes through fastmodecbClick.
    connect(ui->fastmodecb, &QAction::triggered, this, &Tpsucomf::ApplyFastModeTick);
    connect(ui->lasterr_mn, &QAction::triggered, this, &Tpsucomf::lasterr_mnClick);

    // Each returned lambda holds a reference to its atomic flag, so the flag must outlive these
    // connections. PartiallyChecked counts as off.
    const auto store = [](std::atomic<bool> &target) {
        return [&target](int state) { target = state == Qt::Checked; };
    };
    connect(ui->OutputCheckCB, &QCheckBox::stateChanged, this, store(OutputCheck));
    connect(ui->oc_rescb, &QCheckBox::stateChanged, this, store(CheckRES));
    connect(ui->oc_powcb, &QCheckBox::stateChanged, this, store(CheckPOW));
    connect(ui->oc_voltcb, &QCheckBox::stateChanged, this, store(CheckVOLT));
    connect(ui->oc_ampcb, &QCheckBox::stateChanged, this, store(CheckAMP));

    // eventFilter commits these edits on focus-out or Enter and filters the characters typed into
    // them.
    for (QLineEdit *e : {ui->saveveryed, ui->AddGraphDelay, ui->oc_rmine, ui->oc_rmaxe, ui->oc_pmine,
                         ui->oc_pmaxe, ui->oc_vmine, ui->oc_vmaxe, ui->oc_amine, ui->oc_amaxe,
                         ui->checkdelayLE, ui->CheckVoltLE, ui->CheckAmpLE})
        e->installEventFilter(this);
    // The line edit of the combo box forwards its focus to the box, which gets the keys.
    ui->ScpiCmdCB->installEventFilter(this);
    // A QPlainTextEdit receives its mouse events on the viewport, so the double-click filter has
    // to sit there.
    ui->LogMemo->viewport()->installEventFilter(this);

    psucomf = this;
    // Other code sends LinkCommand messages to this handle, and UserMessage handles them.
    CommHandle = RegisterMessageWindow(this, this);
}

Tpsucomf::~Tpsucomf()
{
    DetachWindowHandlers(this);
    // FormDestroy. A worker still running could no longer ask this window for
    // anything; let it run its orderly end.
    if (!LinkWorker.isNull())
        LinkWorker->requestTerminate();
    // Only asks the web fetch to stop; it is not waited for here.
    if (!m_webFetch.isNull())
        m_webFetch->requestInterruption();
    // exchange(0) empties CommHandle before the handle is unregistered, so later readers see 0
    // rather than a stale handle.
    UnregisterMessageWindow(CommHandle.exchange(0));
    if (psucomf == this)
        psucomf = nullptr;
}

// These accessors give other code the controls it reads or ticks: the host and port fields and the
// menu actions.
QLineEdit *Tpsucomf::hoste() const { return ui->hoste; }
QLineEdit *Tpsucomf::porte() const { return ui->porte; }
QAction *Tpsucomf::autoconnectmn() const { return ui->autoconnectmn; }
QAction *Tpsucomf::prgrestartmn() const { return ui->prgrestartmn; }
QAction *Tpsucomf::psuwebstmn() const { return ui->psuwebstmn; }
QAction *Tpsucomf::measautomn() const { return ui->measautomn; }
QAction *Tpsucomf::fastmodecb() const { return ui->fastmodecb; }
QAction *Tpsucomf::AllowB_PUDmn() const { return ui->AllowB_PUDmn; }
QAction *Tpsucomf::pulsingmi() const { return ui->pulsingmi; }
QAction *Tpsucomf::GeneratePulsesMN() const { return ui->GeneratePulsesMN; }
QAction *Tpsucomf::highlightum() const { return ui->highlightum; }
QAction *Tpsucomf::GetInterfaceCardsMN() const { return ui->GetInterfaceCardsMN; }

// ---- log -------------------------------------------------------------------------

void Tpsucomf::LogLine(const QString &text)
{
    // Every line gets the current local time.
    AppendLogEntry(ui->LogMemo, QDateTime::currentDateTime(), text);
}

// Goes both to the log and, for 10 s, to the status bar. For example, NotSent("*idn?", "link
// busy") logs "NOT SENT (link busy)> *idn?".
void Tpsucomf::NotSent(const QString &what, const QString &why)
{
    LogLine(NotSentPrefix.arg(why) + what);
    ui->netstb->showMessage(QStringLiteral("Not sent (%1): ").arg(why) + what, 10000);
}

// ---- requests --------------------------------------------------------------------------

bool Tpsucomf::LinkTakesRequests(const QString &what)
{
    // Before identification the worker drops whatever waits; after disconnect
    // no worker takes anything. Either way the request would vanish.
    if (LinkWorker.isNull()) {
        NotSent(what, QStringLiteral("not connected"));
        return false;
    }
    // Checked after the worker test, so a missing worker is always reported as "not connected".
    if (!LinkIdentified) {
        NotSent(what, QStringLiteral("link not ready"));
        return false;
    }
    return true;
}

bool Tpsucomf::LinkPolls(const QString &what)
{
    // Set-points go only to a unit that is identified and polled: a slave
    // kept with Shift takes its set-points from its master.
    if (!LinkTakesRequests(what))
        return false;
    // LinkReady is asked only after the worker and identification checks have passed.
    if (!LinkReady) {
        NotSent(what, QStringLiteral("link not ready"));
        return false;
    }
    return true;
}

// Returns true only when the request was queued. The checks run in order: worker present, unit
// identified, queue below LinkQueueLimit. logText is logged only when it is not empty, and what
// names the request in a refusal.
bool Tpsucomf::Request(qint32 code, const QString &param, int builder, const QString &logText,
                       const QString &what)
{
    if (!LinkTakesRequests(what))
        return false;
    if (PendingLinkRequests() >= LinkQueueLimit) {
        NotSent(what, QStringLiteral("link busy"));
        return false;
    }
    PutLinkRequest(code, param, builder);
    if (!logText.isEmpty())
        LogLine(logText);
    // Any request other than a poll overtakes earlier set-points, so case 103 must not repeat them
    // after it.
    if (code != LinkReq::Poll)
        m_lastWasSetpoint = false;
    return true;
}

void Tpsucomf::ApplySetpoints()
{
    // A single snapshot, so the text, the finiteness check and the queued request all describe the
    // same values.
    const RequestValues v = CurrentRequestValues();
    const QString text = SetpointText(v);
    // A NaN or infinite value is refused before the link state is looked at.
    if (!FiniteSetpoints(v)) {
        NotSent(text, QStringLiteral("set-point is not a number"));
        return;
    }
    if (!LinkPolls(text) || !Request(LinkReq::SendAndCheck, text, BuildSetpoints, SendLogText(text), text))
        return;
    // Set after Request, because Request has just cleared the flag for this non-poll code.
    m_lastWasSetpoint = true;
    m_lastSetpointText = text;
    // In manual measuring, the main window is told with FrontpCommand 8192.
    if (ManualMeasure)
        PostMessage(MainHandle, FrontpCommand, 8192, 1);
}

void Tpsucomf::SendNegSetpoints()
{
    // Because Request clears m_lastWasSetpoint and this method never sets it again, a case 103
    // after negative set-points is skipped.
    if (!IsCpModel)
        return;   // only "-CP-" units have negative set-points
    const RequestValues v = CurrentRequestValues();
    const QString text = NegSetpointText(v);
    if (!FiniteSetpoints(v)) {
        NotSent(text, QStringLiteral("set-point is not a number"));
        return;
    }
    if (LinkPolls(text))
        Request(LinkReq::SendAndCheck, text, BuildNegSetpoints, SendLogText(text), text);
}

void Tpsucomf::SendDioOutputs()
{
    // Only the general request checks apply here, not LinkPolls. LinkOutputs follows the snapshot
    // only when the request was queued.
    const RequestValues v = CurrentRequestValues();
    const QString text = DioOutputsText(v);
    if (Request(LinkReq::SendAndCheck, text, BuildDioOutputs, SendLogText(text), text))
        LinkOutputs = v.channelOutputs;
}

void Tpsucomf::SendRelays()
{
    const QString text = RelaysText(CurrentRequestValues());
    Request(LinkReq::SendAndCheck, text, BuildRelays, SendLogText(text), text);
}

void Tpsucomf::SendSinkSettings()
{
    const QString text = SinkSettingsText(CurrentRequestValues());
    Request(LinkReq::SendAndCheck, text, BuildSinkSettings, SendLogText(text), text);
}

void Tpsucomf::SelectSequence(qint32 action)
{
    // Only action 1 sends a selection; any other action does nothing.
    if (action != 1)
        return;
    const QString text = SequenceSelectText(SelectedSequence.get());
    Request(LinkReq::Send, text, BuildSequenceSelect, SendLogText(text), text);
}

void Tpsucomf::SetSequencerRequest(qint32 action)
{
    // The mailbox takes the action along with the request, so a later report
    // of the worker into LinkSeqState cannot change a request still waiting.
    if (!LinkTakesRequests(QStringLiteral("sequencer action %1").arg(action)))
        return;
    LinkSeqState = action;
    Request(LinkReq::Sequencer, QString(), BuildSequencer, QString(), QString());
}

// lParam is cut to 32 bits for arg. Cases 300 and 51 read it differently: 300 uses the full value,
// 51 uses arg. Codes not listed here are ignored.
void Tpsucomf::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    if (msg != LinkCommand)
        return;
    const qint32 arg = qint32(lParam);
    switch (wParam) {
    case 0:
        // One poll, queued like any other request.
        Request(LinkReq::Poll, QString(), BuildPoll, QString(), QStringLiteral("measure once"));
        break;
    case 1:
        connectbClick();
        break;
    case 2:
        // setChecked does not emit triggered, so the tick goes off without a request being sent.
        ui->logingmi->setChecked(false);
        break;
    case 3:
        disconnectbClick();
        break;
    case 5:
        // Forces fast polling on, whatever its state before.
        SetFastMode(true);
        break;
    case 30: {
        // The request carries its own copy: a later macro may replace
        // MacroCommand before the link takes this one.
        const QString macro = MacroCommand.get();
        if (macro.isEmpty())
            NotSent(QStringLiteral("macro"), QStringLiteral("empty command"));
        else
            Request(LinkReq::Macro, macro, NoBuilder, QString(), QStringLiteral("macro ") + macro);
        break;
    }
    case 40:
        // Toggles the tick, unlike case 5.
        fastmodecbClick();
        break;
    case 50:
        SecondsCounter = 0;
        break;
    case 51:
        SecondsCounter = arg;
        break;
    case 101:
        ApplySetpoints();
        break;
    case 102:
        SendDioOutputs();
        break;
    case 103:
        // Only a set-point text goes again, and only while nothing else was
        // requested after it: an older command, or set-points that a later
        // output command has overtaken, must not be repeated.
        if (!m_lastWasSetpoint) {
            LogLine(QStringLiteral("Send again skipped: the last request was not a set-point"));
            break;
        }
        // Repeats the checks of Request without clearing m_lastWasSetpoint and without logging, so
        // a further 103 may send the same text again.
        if (LinkTakesRequests(m_lastSetpointText)) {
            if (PendingLinkRequests() >= LinkQueueLimit)
                NotSent(m_lastSetpointText, QStringLiteral("link busy"));
            else
                PutLinkRequest(LinkReq::SendAndCheck, m_lastSetpointText, BuildSetpoints);
        }
        break;
    case 104:
        SendRelays();
        break;
    case 105:
        SendSinkSettings();
        break;
    case 107:
        SelectSequence(arg);
        break;
    case 108:
        SetSequencerRequest(arg);
        break;
    case 109: {
        // The output on or off command follows the requested state of the current values.
        const QString text = OutputText(CurrentRequestValues().outputRequested);
        Request(LinkReq::Send, text, BuildOutput, SendLogText(text), text);
        break;
    }
    case 110:
        SendNegSetpoints();
        break;
    case 111: {
        const QString text = TriggerText();
        Request(LinkReq::Send, text, NoBuilder, QStringLiteral("SEQ Trigger:Immediate") + text, text);
        break;
    }
    case 120: {
        // Exactly one of OutputCheckQueued and OutputCheckRefused follows each OutputCheckAsked.
        OutputCheckAsked();
        // The output is on during the check: never beyond the unit's ratings,
        // never long enough for the watchdog to cut in.
        const qint32 delay = MeasDelay;
        if (delay < CheckDelayMinMs || delay > CheckDelayMaxMs) {
            // The delay in force is clamped and the change is logged, so the shared value itself
            // changes, not just this check.
            MeasDelay = qBound(CheckDelayMinMs, delay, CheckDelayMaxMs);
            LogLine(QStringLiteral("Output check delay %1 ms is held to %2 ms").arg(delay).arg(qint32(MeasDelay)));
        }
        // An empty text means the settings allow the check.
        const QString fault = CheckSettingsFault(SetVolt, SetAMP, MeasDelay, MaxVoltage, MaxCurrent);
        bool queued = false;
        if (!fault.isEmpty())
            NotSent(QStringLiteral("output check"), fault);
        else
            queued = Request(LinkReq::OutputCheck, QString(), NoBuilder, QString(), QStringLiteral("output check"));
        if (queued)
            OutputCheckQueued();
        else
            OutputCheckRefused();
        break;
    }
    case 121:
        Request(LinkReq::ClearEnergy, QString(), NoBuilder, QString(),
                QStringLiteral("clear energy counters"));
        break;
    case 124:
        // Re-enables the date items that SetConnectedControls disabled on connect.
        ui->readdatemn->setEnabled(true);
        ui->setdatemn->setEnabled(true);
        break;
    case 125:
        Request(LinkReq::ReadDateTime, QString(), NoBuilder, QString(),
                QStringLiteral("read PSU date and time"));
        break;
    case 126:
        Request(LinkReq::SetDateTime, QString(), NoBuilder, QString(),
                QStringLiteral("set PSU date and time"));
        break;
    case 130:
        // Forwarded to the main window as FrontpCommand 129.
        PostMessage(MainHandle, FrontpCommand, 129, 0);
        break;
    case 201: {
        // Text the worker left for this window; it is logged only when there is any.
        const QString text = LinkLogText.take();
        if (!text.isEmpty())
            LogLine(text);
        break;
    }
    case 300:
        // Shows the full 64-bit lParam between blanks.
        ui->infomen1->setText(QStringLiteral(" %1 ").arg(qint64(lParam)));
        break;
    case 310:
        StartWebStatus();
        break;
    default:
        break;
    }
}

// ---- connection ---------------------------------------------------------------------

void Tpsucomf::SetConnectedControls(bool connected)
{
    // With false, only connect, send and the web page item change. The disconnect button and the
    // date items keep their state.
    ui->connectb->setEnabled(!connected);
    ui->sendb->setEnabled(connected);
    ui->openpsuwebpMN->setEnabled(connected);
    if (connected) {
        ui->disconnectb->setEnabled(true);
        ui->readdatemn->setEnabled(false);
        ui->setdatemn->setEnabled(false);
    }
}

void Tpsucomf::SetMainCaption(const QString &caption)
{
    // The caption of the main window is set only when that window exists.
    if (PsuFrontpF)
        PsuFrontpF->SetCaption(caption);
}

// Connecting is refused while the program is ending or while a worker exists. Each refusal leaves
// a log line.
void Tpsucomf::connectbClick()
{
    // Every connect (menu, this window, discovery, start-up) comes here.
    if (ProgramEnding) {
        LogLine(QStringLiteral("Connect ignored: the program is closing"));
        return;
    }
    if (!LinkWorker.isNull()) {
        // Two workers would talk to the same unit at once.
        LogLine(QStringLiteral("Connect ignored: already connected"));
        return;
    }
    QString host = ui->hoste->text();
    host.replace(QLatin1Char(','), QLatin1Char('.'));
    host = host.trimmed();
    ui->hoste->setText(host);
    if (!IsValidHostText(host)) {
        LogLine(QStringLiteral("Connect: \"") + host + QStringLiteral("\" is not an IP address or host name"));
        ui->netstb->showMessage(QStringLiteral("Not connected: invalid address"), 10000);
        return;
    }
    quint16 port = PortFromText(ui->porte->text());
    if (port == 0) {
        LogLine(QStringLiteral("Port \"") + ui->porte->text() +
                QStringLiteral("\" is not a port number, using 8462"));
        port = DefaultPort;
    }

    // Reset on each connect, before the worker starts.
    RecvTimeout = 1000;
    WebPollThreshold = 90;
    // The buttons switch before the worker starts, so a second click on connect is already
    // disabled.
    SetConnectedControls(true);
    // A new worker starts with detailed logging and pulsing off.
    ui->logingmi->setChecked(false);
    ui->pulsingmi->setChecked(false);

    UseCNumbers();
    // Set before the worker exists, so it sees '.' as the decimal character from its first
    // exchange.
    DecimalChar = QLatin1Char('.');

    PsuPort = port;
    auto *worker = new TClntTcpTh;
    worker->SetTarget(host, port);
    // LinkWorker is set before start, so the guards in connectbClick and LinkTakesRequests see the
    // worker at once.
    LinkWorker = worker;
    worker->start(QThread::NormalPriority);

    const QString title = TitleOption.get();
    if (!title.isEmpty()) {
        SetApplicationTitle(title);
        SetMainCaption(title);
    }
    ui->openpsuwebpMN->setEnabled(true);
    // Tells the main window that a link was started; disconnectbClick posts 2 in the same place.
    PostMessage(MainHandle, FrontpCommand, 1, 2);
}

void Tpsucomf::disconnectbClick()
{
    // The worker is only asked to end. Dropping the pointer right away lets connectbClick start a
    // new worker without waiting.
    if (!LinkWorker.isNull()) {
        LinkWorker->requestTerminate();
        LinkWorker = nullptr;
    }
    // Runs even when nothing was connected, so the titles and controls always show the
    // disconnected state.
    const QString title = TitleOption.get();
    if (!title.isEmpty()) {
        SetApplicationTitle(title + QStringLiteral(" Disconnected"));
        SetMainCaption(title + QStringLiteral(" Disconnected"));
    } else {
        SetApplicationTitle(AppTitleDefault);
    }
    DiscardWebSocket();
    PostMessage(MainHandle, FrontpCommand, 2, 2);
    // A send-again must not reach a later link with set-points from this one.
    m_lastWasSetpoint = false;
    SetConnectedControls(false);
}

// ---- console and menu items ---------------------------------------------------------

void Tpsucomf::sendbClick()
{
    // The combo text is sent as it stands, with no check of its content here.
    const QString text = ui->ScpiCmdCB->currentText();
    Request(LinkReq::SendAndRead, text, NoBuilder, SendLogText(text), text);
}

void Tpsucomf::ScpiCmdCBKeyPress(int key)
{
    // sendb is enabled only while connected, so Enter sends nothing otherwise.
    if (IsEnterKey(key) && ui->sendb->isEnabled())
        sendbClick();
}

void Tpsucomf::LogMemoDblClick() { ui->LogMemo->clear(); }

void Tpsucomf::clearlogmnClick() { ui->LogMemo->clear(); }

// Opens http on the default port of the host, not on the link port.
void Tpsucomf::openpsuwebpMNClick()
{
    const QString host = ui->hoste->text().trimmed();
    if (!IsValidHostText(host)) {
        LogLine(QStringLiteral("Web page: \"") + host + QStringLiteral("\" is not an IP address or host name"));
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    QDesktopServices::openUrl(url);
}

// The save is looked up by name at run time. DirectConnection runs it now on this thread, and
// false means the main window has no such invokable method.
void Tpsucomf::saveccfgmnClick()
{
    if (!PsuFrontpF ||
        !QMetaObject::invokeMethod(PsuFrontpF, "SaveConfiguration", Qt::DirectConnection))
        LogLine(QStringLiteral("Configuration not saved: the main window cannot save it"));
}

// Only hides the window; the link keeps running.
void Tpsucomf::MenuItem2Click() { hide(); }

void Tpsucomf::measautomnClick()
{
    // A ticked menu item means automatic measuring, so ManualMeasure is its inverse.
    ManualMeasure = !ui->measautomn->isChecked();
    // The mailbox rests at 0 (poll) or 99 (idle) while nothing waits.
    if (PendingLinkRequests() == 0)
        LinkMailbox = ManualMeasure ? LinkReq::Idle : LinkReq::Poll;
}

// When the request is refused, the tick is taken off so the menu matches the link.
void Tpsucomf::logingmiClick()
{
    const bool on = ui->logingmi->isChecked();
    if (!Request(on ? LinkReq::DetailedLogOn : LinkReq::DetailedLogOff, QString(), BuildDetailedLogging,
                 QString(), on ? QStringLiteral("detailed logging on") : QStringLiteral("detailed logging off")))
        ui->logingmi->setChecked(false);   // a new link starts without it
}

// Turning pulsing off queues an output restore behind it; turning it on does not.
void Tpsucomf::pulsingmiClick()
{
    const bool on = ui->pulsingmi->isChecked();
    if (!Request(on ? LinkReq::PulsingOn : LinkReq::PulsingOff, QString(), BuildPulsing, QString(),
                 on ? QStringLiteral("pulsating on") : QStringLiteral("pulsating off")))
        ui->pulsingmi->setChecked(false);
    else if (!on)
        RestoreOutputAfterPulses();
}

void Tpsucomf::GeneratePulsesMNClick()
{
    if (Request(LinkReq::Pulses, QString(), NoBuilder, QString(), QStringLiteral("generate pulses")))
        RestoreOutputAfterPulses();
}

void Tpsucomf::RestoreOutputAfterPulses()
{
    // Queued behind the pulses: the last pulse may have left the output
    // either way, whatever the output toggle says.
    if (PsuFrontpF)
        PsuFrontpF->RestoreOutput();
}

void Tpsucomf::getdataClick()
{
    Request(LinkReq::ReadUntilQuiet, QString(), NoBuilder, QString(), QStringLiteral("receive data"));
}

void Tpsucomf::highlightumClick()
{
    const QString text = QStringLiteral("SYSTem:FROntpanel:HIGhlight");
    Request(LinkReq::SendAndRead, text, NoBuilder, SendLogText(text), text);
}

void Tpsucomf::GetInterfaceCardsMNClick()
{
    const QString text = QStringLiteral("system:interface:type all?");
    Request(LinkReq::SendAndRead, text, NoBuilder, SendLogText(text), text);
}

void Tpsucomf::MenuItem8Click()
{
    AppendLogLineRaw(ui->LogMemo, QStringLiteral("Local machine IP addresses: ") + LocalIPv4List());
}

// Goes through CommHandle into UserMessage case 125, the same path other senders use.
void Tpsucomf::readdatemnClick() { SendMessage(CommHandle, LinkCommand, 125, 1); }

void Tpsucomf::setdatemnClick() { SendMessage(CommHandle, LinkCommand, 126, 1); }

void Tpsucomf::AllowB_PUDmnClick() { AllowPudColour = ui->AllowB_PUDmn->isChecked(); }

void Tpsucomf::lasterr_mnClick()
{
    const QString text = QStringLiteral("Syst:Err?");
    // No log text is passed, so the command is logged only when it is refused.
    Request(LinkReq::SendAndRead, text, NoBuilder, QString(), text);
}

// ---- fast mode -------------------------------------------------------------------------

void Tpsucomf::SetFastMode(bool on)
{
    // setChecked does not emit triggered, so the poll timing is applied directly.
    ui->fastmodecb->setChecked(on);
    ApplyFastModeTick();
}

// Only these two shared values change; the worker reads them.
void Tpsucomf::ApplyFastModeTick()
{
    if (ui->fastmodecb->isChecked()) {
        PollInterval = 7;
        PollIdleSleep = 4;
    } else {
        PollInterval = 92;
        PollIdleSleep = 10;
    }
}

void Tpsucomf::fastmodecbClick() { SetFastMode(!ui->fastmodecb->isChecked()); }

// ---- adjustment page ------------------------------------------------------------------

void Tpsucomf::MarkInvalid(QLineEdit *edit, bool invalid)
{
    // An empty style sheet brings back the normal background.
    edit->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffc0c0; }") : QString());
}

void Tpsucomf::saveveryedKeyPress(int key)
{
    if (!IsEnterKey(key))
        return;
    const QString text = ui->saveveryed->text();
    // Any '-' in the text turns recording off, stored as -1.
    if (text.contains(QLatin1Char('-'))) {
        SaveMeasEvery = -1;
        ui->saveveryed->setText(QStringLiteral("Disabled"));
        MarkInvalid(ui->saveveryed, false);
        return;
    }
    // ParseDuration gives -3 for an invalid text, so every negative result is a refusal. For
    // example, "1h 30m" gives 5400, which FormatDuration then shows.
    const qint32 seconds = ParseDuration(text);
    if (seconds < 0) {
        // Keep the interval in force and say so, rather than show a value
        // that recording does not follow.
        const qint32 kept = SaveMeasEvery;
        const QString keptText = kept < 0 ? QStringLiteral("Disabled") : FormatDuration(kept);
        MarkInvalid(ui->saveveryed, true);
        LogLine(QStringLiteral("Measurement interval \"") + text + QStringLiteral("\" is not valid, still ") +
                keptText);
        ui->netstb->showMessage(QStringLiteral("Invalid interval, still ") + keptText, 10000);
        return;
    }
    // The field is rewritten in the canonical form of the value in force.
    SaveMeasEvery = seconds;
    ui->saveveryed->setText(FormatDuration(seconds));
    MarkInvalid(ui->saveveryed, false);
}

void Tpsucomf::AddGraphDelayKeyPress(int key)
{
    if (!IsEnterKey(key))
        return;
    // For example, "2" is stored and shown as "5 ms".
    const qint32 ms = GraphIntervalFromText(ui->AddGraphDelay->text());
    GraphAddEvery = ms;
    ui->AddGraphDelay->setText(QString::number(ms) + QStringLiteral(" ms"));
}

void Tpsucomf::BoundEditExit(QLineEdit *edit)
{
    const QString typed = edit->text();
    double v = 0.0;
    // An unreadable text counts as 0.
    if (!TryParseDouble(typed, v))
        v = 0.0;
    // The configuration file keeps the bounds in thousandths of 32 bits: a
    // larger one would come back smaller after a restart, without a word.
    const double held = std::clamp(v, -MaxThousandthsValue, MaxThousandthsValue);
    // Only a clamped value is logged. The log uses 3 decimals, while the field shows 2.
    if (held != v) {
        v = held;
        LogLine(QStringLiteral("Output check bound ") + typed + QStringLiteral(" is held to ") + FormatFixed(v, 3));
    }
    // The shared bound is chosen by which edit it is. Any other line edit returns here with its
    // text untouched.
    if (edit == ui->oc_rmine) ResMIN = v;
    else if (edit == ui->oc_rmaxe) ResMAX = v;
    else if (edit == ui->oc_pmine) PowMIN = v;
    else if (edit == ui->oc_pmaxe) PowMAX = v;
    else if (edit == ui->oc_vmine) VoltMIN = v;
    else if (edit == ui->oc_vmaxe) VoltMAX = v;
    else if (edit == ui->oc_amine) AmpMIN = v;
    else if (edit == ui->oc_amaxe) AmpMAX = v;
    else return;
    edit->setText(FormatFixed(v, 2));
}

// The field always shows the value in force. The log tells apart an unreadable text and a value
// that was held to a limit.
void Tpsucomf::CheckEntryTaken(QLineEdit *edit, const QString &what, const QString &typed,
                               const CheckEntry &e, const QString &shown)
{
    edit->setText(shown);
    if (!e.readable)
        LogLine(what + QStringLiteral(" \"") + typed + QStringLiteral("\" is not a number, still ") + shown);
    else if (e.held)
        LogLine(what + QStringLiteral(" ") + typed + QStringLiteral(" is held to ") + shown);
}

void Tpsucomf::checkdelayLEExit()
{
    const QString typed = ui->checkdelayLE->text();
    // The current delay is passed in as the value to keep when the text cannot be used.
    const CheckEntry e = CheckDelayEntry(typed, MeasDelay);
    MeasDelay = qint32(e.value);
    CheckEntryTaken(ui->checkdelayLE, QStringLiteral("Output check delay (ms)"), typed, e,
                    QString::number(qint32(MeasDelay)));
}

void Tpsucomf::CheckVoltLEExit()
{
    const QString typed = ui->CheckVoltLE->text();
    // The value is checked against the unit rating; the current set value stays when the text
    // cannot be used.
    const CheckEntry e = CheckLevelEntry(typed, MaxVoltage, SetVolt);
    SetVolt = e.value;
    CheckEntryTaken(ui->CheckVoltLE, QStringLiteral("Output check voltage (V)"), typed, e, FormatFixed(e.value, 2));
}

void Tpsucomf::CheckAmpLEExit()
{
    const QString typed = ui->CheckAmpLE->text();
    const CheckEntry e = CheckLevelEntry(typed, MaxCurrent, SetAMP);
    SetAMP = e.value;
    CheckEntryTaken(ui->CheckAmpLE, QStringLiteral("Output check current (A)"), typed, e, FormatFixed(e.value, 2));
}

// Refreshes every field and tick from the shared values. The adjustment tab is only ever enabled
// here, never disabled again.
void Tpsucomf::FormShow()
{
    const qint32 every = SaveMeasEvery;
    ui->saveveryed->setText(every < 0 ? QStringLiteral("Disabled") : FormatDuration(every));
    MarkInvalid(ui->saveveryed, false);
    ui->AddGraphDelay->setText(QString::number(qint32(GraphAddEvery)) + QStringLiteral(" ms"));
    ui->checkdelayLE->setText(QString::number(qint32(MeasDelay)));
    ui->CheckVoltLE->setText(FormatFixed(SetVolt, 2));
    ui->CheckAmpLE->setText(FormatFixed(SetAMP, 2));
    ui->oc_rmine->setText(FormatFixed(ResMIN, 2));
    ui->oc_rmaxe->setText(FormatFixed(ResMAX, 2));
    ui->oc_pmine->setText(FormatFixed(PowMIN, 2));
    ui->oc_pmaxe->setText(FormatFixed(PowMAX, 2));
    ui->oc_vmine->setText(FormatFixed(VoltMIN, 2));
    ui->oc_vmaxe->setText(FormatFixed(VoltMAX, 2));
    ui->oc_amine->setText(FormatFixed(AmpMIN, 2));
    ui->oc_amaxe->setText(FormatFixed(AmpMAX, 2));
    ui->OutputCheckCB->setChecked(OutputCheck);
    ui->oc_rescb->setChecked(CheckRES);
    ui->oc_powcb->setChecked(CheckPOW);
    ui->oc_voltcb->setChecked(CheckVOLT);
    ui->oc_ampcb->setChecked(CheckAMP);
    if (ShiftDown)
        ui->compc->setTabEnabled(ui->compc->indexOf(ui->SetTS), true);
    ui->compc->setCurrentWidget(ui->commTS);
}

void Tpsucomf::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once per showing of the window, not again when the window manager
    // restores it.
    if (!event->spontaneous())
        FormShow();
}

bool Tpsucomf::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the log clears it and is consumed.
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui->LogMemo->viewport()) {
        LogMemoDblClick();
        return true;
    }
    // Returns false so the edit still handles its own focus-out.
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->checkdelayLE)
            checkdelayLEExit();
        else if (watched == ui->CheckVoltLE)
            CheckVoltLEExit();
        else if (watched == ui->CheckAmpLE)
            CheckAmpLEExit();
        else if (auto *edit = qobject_cast<QLineEdit *>(watched))
            BoundEditExit(edit);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter and the other keys still reach these widgets, because false is returned.
    if (watched == ui->saveveryed) {
        saveveryedKeyPress(key->key());
        return false;
    }
    if (watched == ui->AddGraphDelay) {
        AddGraphDelayKeyPress(key->key());
        return false;
    }
    if (watched == ui->ScpiCmdCB) {
        ScpiCmdCBKeyPress(key->key());
        return false;
    }
    // Numeric edits of the output check: the key filter on typed characters;
    // editing keys and shortcuts pass.
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Control characters, empty texts, keys on disabled edits and keys with Ctrl, Alt or Meta pass
    // unfiltered.
    if (!edit || !edit->isEnabled() || key->text().isEmpty() || key->text().at(0).unicode() < 32 ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QChar typed = key->text().at(0);
    // QChar(0) drops the key. A different character is inserted instead of the typed one. The same
    // character goes through normally.
    const QChar passed = NumericKeyFilter(typed);
    if (passed == QChar(0))
        return true;
    if (passed != typed) {
        edit->insert(QString(passed));
        return true;
    }
    return false;
}
