// The main window's device information, the controls of the unit's stored
// sequencer, the macro buttons, the About box and a few small handlers. The
// decisions are made by the plain functions of deviceinfo, sequencerui and
// macros; this file only applies them to the widgets.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>

#include "abouttext.h"
#include "deviceinfo.h"
#include "emnet.h"
#include "frontp.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "macros.h"
#include "measrecording.h"
#include "ngrafu.h"
#include "sequencerui.h"
#include "setpointinput.h"
#include "startup.h"
#include "ui_PsuFrontpF.h"

#ifndef VPQ_MAKER_URL
#define VPQ_MAKER_URL ""
#endif

namespace {

// The maker's web page: fixed at build time; nothing else is ever opened.
QUrl MakerUrl()
{
    const QUrl url(QStringLiteral(VPQ_MAKER_URL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

void ApplyLimitMark(QLabel *mark, const LimitMark &m)
{
    mark->setVisible(m.Visible);
    mark->setText(m.Caption);
    mark->setToolTip(m.Hint);
}

// The module's start: the About box's last line begins with the warning sign.
void FrontpUnitInit() { SplashText = QStringLiteral("\u26A0\n"); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(FrontpUnitInit)

void TPsuFrontpF::ConnectDeviceSignals()
{
    connect(ui->aboutmn, &QAction::triggered, this, &TPsuFrontpF::aboutmnClick);
    // Only the operator's choice runs the handler; the program's updates do not.
    connect(ui->SeqCB, QOverload<int>::of(&QComboBox::activated), this, [this] { SeqCBChange(); });
    connect(ui->seqrunb, &QPushButton::clicked, this, &TPsuFrontpF::seqrunbClick);
    connect(ui->seqpauseb, &QPushButton::clicked, this, &TPsuFrontpF::seqpausebClick);
    connect(ui->seqstopb, &QPushButton::clicked, this, &TPsuFrontpF::seqstopbClick);
    connect(ui->trigb, &QPushButton::clicked, this, &TPsuFrontpF::trigbClick);
    for (QCheckBox *cb : {ui->rsdPsCb, ui->interPsCb, ui->outPsCb})
        connect(cb, &QAbstractButton::toggled, this, &TPsuFrontpF::rsdPsCbChange);
    connect(ui->Button1, &QPushButton::clicked, this, &TPsuFrontpF::Button1Click);

    const QUrl maker = MakerUrl();
    if (maker.isValid())
        ui->varnikMN->setText(maker.toString().replace(QLatin1Char('&'), QStringLiteral("&&")));
    ui->varnikMN->setEnabled(maker.isValid());
    connect(ui->varnikMN, &QAction::triggered, this, &TPsuFrontpF::varnikMNClick);
    // The Info tab's labels are clicked through the window's application-wide event filter.
}

// ---- device information --------------------------------------------------------------------

void TPsuFrontpF::DeviceInfo()
{
    // Built from copies of the identification values: the link worker may write them again.
    const DeviceView v = DeviceInfoView(
        CurrentDeviceIdentity(),
        CurrentDeviceOptions(psucomf ? psucomf->hoste()->text() : QString(), Caption()));

    // Bar ranges: a bar clamped to its new range runs its handler, which never sends here.
    ++m_programMove;
    ui->voltsb->setMaximum(v.VoltBarMax);
    ui->ampssb->setMaximum(v.AmpBarMax);
    if (v.PowerBars) {
        ui->wattsb->setMaximum(v.WattBarMax);
        ui->negampssb->setMinimum(v.NegAmpBarMin);
        ui->negwattsb->setMinimum(v.NegWattBarMin);
    }
    --m_programMove;
    ApplyColourBar();
    // The first batch goes to the file 66 s from now; records still held stay
    // (those of another unit go to that unit's file).
    MeasRecorder.Identified();

    ui->outsgb->setEnabled(v.OutsEnabled);
    ui->relaygb->setEnabled(v.RelaysEnabled);
    ui->powersinkgb->setEnabled(v.PowerSinkEnabled);
    ShowSequenceList(v.Sequences, v.SelectedSequence);
    if (v.DisableSequencer)
        ui->SequencerGB->setEnabled(false);

    ui->watted->setVisible(v.CpControlsVisible);
    ui->wattsb->setVisible(v.CpControlsVisible);
    ui->NegGB->setVisible(v.CpControlsVisible);
    // Keys of edits the unit does not offer are left to the menus and tabs.
    ui->nastwatt->setEnabled(v.CpControlsVisible);
    ui->nastavnegi->setEnabled(v.CpControlsVisible);
    ui->nastavnegw->setEnabled(v.CpControlsVisible);
    ui->powersinkgb->setVisible(v.PowerSinkVisible);
    if (v.PowerPanelAsSetpoint) {
        SetBackColour(ui->panelp, BackColour(ui->panelv));
        SetBackColour(ui->statp, BackColour(ui->panelv));
        ui->panelp->resize(ui->panelp->width(), ui->panelv->height());
    } else {
        SetBackColour(ui->panelp, BackColour(ui->panelr));
        SetBackColour(ui->statp, BackColour(ui->panelr));
        ui->panelp->resize(ui->panelp->width(), 60);
    }

    // The unit's sink settings are shown; nothing is sent for them.
    if (v.CpControlsVisible) {
        SinkBoxesUpdating = true;
        QCheckBox *const boxes[3] = {ui->rsdPsCb, ui->interPsCb, ui->outPsCb};
        for (int k = 0; k < 3; ++k) {
            const QSignalBlocker block(boxes[k]);
            boxes[k]->setChecked(v.NegSinkBoxes[size_t(k)]);
        }
        SinkBoxesUpdating = false;
    } else {
        for (int k = 0; k < 4; ++k) {
            const QSignalBlocker block(m_sinkItems[size_t(k)]);
            m_sinkItems[size_t(k)]->setChecked(v.PowerSinkItems[size_t(k)]);
        }
    }

    ui->psuinfost->setText(v.InfoText);
    if (v.ShowInfoPage)
        ui->tabInfo->setCurrentWidget(ui->infisheet);
    ApplyLimitMark(ui->vliml, v.VoltLimit);
    ApplyLimitMark(ui->aliml, v.AmpLimit);
    ApplyLimitMark(ui->wliml, v.WattLimit);

    if (v.StartSetpoints) {
        // The bars' handlers store position / scale; the exact values come after them.
        SetBarPosition(ui->wattsb, v.WattBarPos);
        SetBarPosition(ui->negampssb, v.NegAmpBarPos);
        SetBarPosition(ui->negwattsb, v.NegWattBarPos);
        SetPower = v.SetPower;
        SetNegCurrent = v.SetNegCurrent;
        SetNegPower = v.SetNegPower;
        ShowSetpointText(ui->watted, v.SetPower, SetpointKind::Power);
        ShowSetpointText(ui->negamped, v.SetNegCurrent, SetpointKind::Current);
        ShowSetpointText(ui->negwatted, v.SetNegPower, SetpointKind::Power);
    }
    // The negative set-points reach the unit after a few passes of the queue (case 9).
    if (v.SendNegSetpoints)
        PostMessage(MainHandle, FrontpCommand, 9, v.NegSendPasses);

    if (psucomf) {
        for (QAction *a : {psucomf->pulsingmi(), psucomf->GeneratePulsesMN(), psucomf->highlightum(),
                           psucomf->GetInterfaceCardsMN()})
            a->setEnabled(v.CommItemsEnabled);
    }
    ui->psuwebinfl->setText(v.WebStatusCaption);
    if (v.ChangeTitle) {
        SetCaption(v.Title);
        SetApplicationTitle(v.Title);
    }
    if (psucomf)
        psucomf->setWindowTitle(v.CommCaption);
    if (!NgrafF || !NgrafF->isVisible())
        PostMessage(MainHandle, FrontpCommand, 80, 0);
    SequencerButtons();

    if (v.RefuseSlave) {
        SendMessage(CommHandle, LinkCommand, 3, 0);
        // Modal to this window but not blocking: the message loop (and the link's end) goes on.
        if (m_slaveBox)
            m_slaveBox->close();
        auto *box = new QMessageBox(QMessageBox::Warning, ApplicationTitle(), SlaveRefusalText, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_slaveBox = box;
        box->open();
    }
}

// ---- sequencer ------------------------------------------------------------------------------

void TPsuFrontpF::SequencerButtons()
{
    const SequencerButtonState s = SequencerButtonsFor(SequencerState);
    if (s.RunEnabled)
        ui->seqrunb->setEnabled(*s.RunEnabled);
    if (s.PauseEnabled)
        ui->seqpauseb->setEnabled(*s.PauseEnabled);
    if (s.StopEnabled)
        ui->seqstopb->setEnabled(*s.StopEnabled);
    if (!s.RunCaption.isEmpty())
        ui->seqrunb->setText(s.RunCaption);
    if (!s.PauseCaption.isEmpty())
        ui->seqpauseb->setText(s.PauseCaption);
    if (!s.StopCaption.isEmpty())
        ui->seqstopb->setText(s.StopCaption);
    if (const std::optional<QRect> r = SequencerFrameRect(s.Frame, ui->seqrunb->geometry(), ui->seqpauseb->geometry(),
                                                          ui->seqstopb->geometry()))
        ui->seqbpan->setGeometry(*r);
}

void TPsuFrontpF::ShowSequenceList(const QStringList &items, const QString &selected)
{
    const QSignalBlocker block(ui->SeqCB);
    ui->SeqCB->clear();
    ui->SeqCB->addItems(items);
    ui->SeqCB->setCurrentText(selected);
}

void TPsuFrontpF::SeqCBChange()
{
    const SequenceChoice c = ChooseSequence(ui->seqrunb->isEnabled(), Connected(), LinkIdentified);
    if (c.Select) {
        SelectedSequence.set(ui->SeqCB->currentText());
        SendMessage(CommHandle, LinkCommand, 107, 1);
        return;
    }
    // While the unit's sequence runs (or nothing can be sent) the choice is undone.
    ShowSequenceList(SequenceItems(SequenceList.get()), SelectedSequence.get());
    if (!c.StatusText.isEmpty())
        SetStatusText(c.StatusText);
}

void TPsuFrontpF::SequencerControl(int control)
{
    const SequencerRequest r = SequencerClick(SeqControl(control), SequencerState, Connected(), LinkIdentified);
    if (r.OutputOff) {
        // The toggle's handler sends the output-off; it is queued before the sequencer request.
        if (ui->output->isChecked())
            ui->output->setChecked(false);
        OutputRequested = false;
    }
    if (r.Send)
        SendMessage(CommHandle, LinkCommand, r.LinkCode, r.Param);
    else
        SetStatusText(r.StatusText);
}

void TPsuFrontpF::seqrunbClick() { SequencerControl(int(SeqControl::Run)); }
void TPsuFrontpF::seqpausebClick() { SequencerControl(int(SeqControl::Pause)); }
void TPsuFrontpF::seqstopbClick() { SequencerControl(int(SeqControl::Stop)); }
void TPsuFrontpF::trigbClick() { SequencerControl(int(SeqControl::Trigger)); }

// ---- macros ----------------------------------------------------------------------------------

void TPsuFrontpF::CreateMacroButtons()
{
    // Made once; a later change of the configuration does not rebuild them.
    if (m_macroButtons[0])
        return;
    ApplyMacroDefaults(MacroCaptions, MacroCommands);
    for (const MacroButtonInfo &b : MacroButtonsFor(MacroCaptions, MacroCommands)) {
        auto *button = new QPushButton(b.Caption, ui->TabMacro);
        button->setObjectName(QStringLiteral("macro%1").arg(b.Tag));
        button->setGeometry(b.Bounds);
        button->setToolTip(b.Hint);
        button->setEnabled(b.Enabled);
        button->setProperty("Tag", b.Tag);
        button->show();
        connect(button, &QPushButton::clicked, this, [this, button] { MacroButtonClick(button); });
        m_macroButtons[size_t(b.Tag - 1)] = button;
    }
}

void TPsuFrontpF::MacroButtonClick(QPushButton *button)
{
    if (!button)
        return;
    const int tag = button->property("Tag").toInt();
    // The memo names the button as the operator sees it.
    MacroTexts captions = MacroCaptions;
    if (tag >= 1 && tag <= MacroCount)
        captions[size_t(tag)] = button->text();
    const MacroRunRequest r = MacroButtonRun(tag, captions, MacroCommands, Connected(), LinkIdentified);
    if (!r.Send) {
        SetStatusText(r.StatusText);
        return;
    }
    ui->MacroMe->setPlainText(r.MemoText);
    MacroCommand.set(r.Command);
    SendMessage(CommHandle, LinkCommand, 30, 0);
}

// ---- About box --------------------------------------------------------------------------------

void TPsuFrontpF::aboutmnClick() { PostMessage(MainHandle, FrontpCommand, 4099, 0); }

void TPsuFrontpF::ShowAboutBox()
{
    QMessageBox::information(this, ApplicationTitle(), AboutText(), QMessageBox::Ok);
}

// ---- small handlers ------------------------------------------------------------------------------

void TPsuFrontpF::rsdPsCbChange()
{
    if (SinkBoxesUpdating)
        return;
    SinkConfig = NegSinkConfig(ui->rsdPsCb->isChecked(), ui->interPsCb->isChecked(), ui->outPsCb->isChecked());
    SendMessage(CommHandle, LinkCommand, 105, 0);
}

void TPsuFrontpF::varnikMNClick()
{
    const QUrl maker = MakerUrl();
    if (maker.isValid())
        QDesktopServices::openUrl(maker);
}

void TPsuFrontpF::psuwebinflClick()
{
    if (LinkReady)
        PostMessage(CommHandle, LinkCommand, 310, 0);
}

void TPsuFrontpF::psuwebinflDblClick()
{
    PostMessage(CommHandle, LinkCommand, 310, 0);
    QApplication::clipboard()->setText(ui->psuwebinfl->text());
}

void TPsuFrontpF::psuinfostDblClick()
{
    QApplication::clipboard()->setText(InfoClipboardText(ui->psuinfost->text()));
}

void TPsuFrontpF::Button1Click()
{
    const SerialStep s = StepSerialNumber();
    BarColour = s.Colour;
    ApplyColourBar();
}

bool TPsuFrontpF::InfoMouseEvent(QObject *watched, QEvent *event)
{
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    const bool webLine = watched == ui->psuwebinfl || watched == ui->psustatusl;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == ui->psuinfost) {
            psuinfostDblClick();
            return true;
        }
        if (webLine) {
            psuwebinflDblClick();
            return true;
        }
        return false;
    }
    auto *w = qobject_cast<QWidget *>(watched);
    if (webLine && w && w->rect().contains(me->pos())) {
        psuwebinflClick();
        return true;
    }
    return false;
}
