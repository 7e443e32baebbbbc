// The main window's manual controls: set-point edits and scroll bars, slow
// change, the output toggle, sink options, relays and IO outputs.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

#include "displayformat.h"
#include "frontp.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "inputhold.h"
#include "linkproto.h"
#include "ngrafu.h"
#include "numtext.h"
#include "outputhold.h"
#include "startup.h"
#include "statistics.h"
#include "textutilu.h"
#include "ui_PsuFrontpF.h"

namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Shift, Ctrl, Alt or a lock key alone (as Shift+F9 begins) does nothing in the edit.
bool IsModifierKey(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_AltGr || key == Qt::Key_Super_L
           || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

} // namespace

TPsuFrontpF::SetpointControls TPsuFrontpF::Controls(SetpointKind kind) const
{
    switch (kind) {
    case SetpointKind::Voltage:
        return {ui->volted, ui->voltsb, nullptr, nullptr};
    case SetpointKind::Current:
        return {ui->amped, ui->ampssb, ui->negamped, ui->negampssb};
    case SetpointKind::Power:
    default:
        return {ui->watted, ui->wattsb, ui->negwatted, ui->negwattsb};
    }
}

double TPsuFrontpF::Setpoint(SetpointKind kind, bool negative) const
{
    switch (kind) {
    case SetpointKind::Voltage: return SetVoltage;
    case SetpointKind::Current: return negative ? SetNegCurrent.load() : SetCurrent.load();
    case SetpointKind::Power:
    default: return negative ? SetNegPower.load() : SetPower.load();
    }
}

void TPsuFrontpF::SetSetpoint(SetpointKind kind, double value)
{
    switch (kind) {
    case SetpointKind::Voltage: SetVoltage = value; break;
    case SetpointKind::Current: SetCurrent = value; break;
    case SetpointKind::Power: SetPower = value; break;
    }
}

// ---- scroll bars ------------------------------------------------------------------------

bool TPsuFrontpF::OperatorMovesBar(QScrollBar *bar) const
{
    // A bar moved by the program never sends, even while it has the focus.
    return m_programMove == 0 && bar->hasFocus();
}

void TPsuFrontpF::SetBarPosition(QScrollBar *bar, int position)
{
    ++m_programMove;
    bar->setValue(position);
    --m_programMove;
}

void TPsuFrontpF::BarChanged(SetpointKind kind)
{
    if (!FormShown)
        return;
    const SetpointControls c = Controls(kind);
    const double value = PositionValue(c.bar->value(), kind);
    SetSetpoint(kind, value);
    ShowSetpointText(c.edit, value, kind);
    if (OperatorMovesBar(c.bar))
        SendSetpoints(false);
}

void TPsuFrontpF::NegBarChanged(SetpointKind kind)
{
    const SetpointControls c = Controls(kind);
    const double value = PositionValue(c.negBar->value(), kind) + 0.0;
    if (kind == SetpointKind::Current)
        SetNegCurrent = value;
    else
        SetNegPower = value;
    ShowSetpointText(c.negEdit, value, kind);
    if (OperatorMovesBar(c.negBar))
        SendMessage(CommHandle, LinkCommand, 110, 0);
}

void TPsuFrontpF::ShowSetpoint(SetpointKind kind, double value)
{
    // The bar shows the value as well as its steps allow; the set-point keeps
    // the exact value (a ramp must not jump back and forth by the bar's rounding).
    const SetpointControls c = Controls(kind);
    SetBarPosition(c.bar, BarPosition(value, kind));
    SetSetpoint(kind, value);
    ShowSetpointText(c.edit, value, kind);
}

// ---- edits ------------------------------------------------------------------------------------

void TPsuFrontpF::ShowSetpointText(QLineEdit *edit, double value, SetpointKind kind)
{
    // The operator types here: a pass, a poll or a bar must not replace the
    // text or the selection under the keys.
    if (edit == m_typingIn && edit->hasFocus())
        return;
    edit->setText(SetpointText(value, kind));
}

void TPsuFrontpF::SetpointEditLeft(QLineEdit *edit)
{
    // What was typed and not entered is dropped; the edit shows what the unit is to get.
    if (!edit)
        return;
    if (edit == m_typingIn)
        m_typingIn = nullptr;
    for (SetpointKind kind : {SetpointKind::Voltage, SetpointKind::Current, SetpointKind::Power}) {
        const SetpointControls c = Controls(kind);
        if (edit == c.edit || edit == c.negEdit)
            edit->setText(SetpointText(Setpoint(kind, edit == c.negEdit), kind));
    }
}

void TPsuFrontpF::EditFocus(SetpointKind kind, bool in)
{
    // While the edit has the focus it has the desktop's colours, else the panel's black.
    m_editTag[size_t(kind)] = in ? clDefault : 0x000000;
    QLineEdit *edit = Controls(kind).edit;
    if (BackColour(edit) != DisplayColour::Yellow)
        SetBackColour(edit, m_editTag[size_t(kind)]);
}

bool TPsuFrontpF::EditKeyPress(SetpointKind kind, bool negative, QKeyEvent *event)
{
    if (!IsModifierKey(event->key()))
        m_typingIn = negative ? Controls(kind).negEdit : Controls(kind).edit;
    if (IsEnter(event->key())) {
        const bool shift = ShiftDown || (event->modifiers() & Qt::ShiftModifier);
        if (negative)
            NegativeEntered(kind);
        else
            PositiveEntered(kind, !shift);
        return true;
    }
    // Characters go through the numeric key filter; editing keys pass.
    const QString text = event->text();
    if (text.size() != 1 || text.at(0).unicode() < 32 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const QChar key = NumericKeyFilter(text.at(0));
    if (key.isNull())
        return true;
    if (key != text.at(0)) {
        QLineEdit *edit = negative ? Controls(kind).negEdit : Controls(kind).edit;
        edit->insert(QString(key));
        return true;
    }
    return false;
}

void TPsuFrontpF::PositiveEntered(SetpointKind kind, bool allowSlow)
{
    const SetpointControls c = Controls(kind);
    const double rating = kind == SetpointKind::Voltage ? MaxVoltage.load()
                          : kind == SetpointKind::Current ? MaxCurrent.load()
                                                          : MaxPower.load();
    const PositiveEntry e = ParsePositiveEntry(c.edit->text(), kind, rating);
    if (!e.valid) {
        QMessageBox::critical(this, ApplicationTitle(), InvalidFloatText(c.edit->text()));
        return;
    }
    // Taken: the edit shows what becomes of it (the bar's step, a slow change).
    m_typingIn = nullptr;
    if (e.negative) {
        // A negative current or power is the sink's set-point.
        SetBarPosition(c.negBar, e.position);
        SendMessage(CommHandle, LinkCommand, 110, 0);
        const double previous = PositionValue(c.bar->value(), kind);
        SetSetpoint(kind, previous);
        c.edit->setText(SetpointText(previous, kind));
        ui->tabInfo->setCurrentWidget(ui->Tabmanual);
        return;
    }
    SetSetpoint(kind, e.value);
    SetBarPosition(c.bar, e.position);
    SendSetpoints(allowSlow);
}

void TPsuFrontpF::NegativeEntered(SetpointKind kind)
{
    const SetpointControls c = Controls(kind);
    const double rating = kind == SetpointKind::Current ? MaxNegCurrent.load() : MaxNegPower.load();
    const NegativeEntry e = ParseNegativeEntry(c.negEdit->text(), kind, rating);
    if (!e.valid) {
        QMessageBox::critical(this, ApplicationTitle(), InvalidFloatText(c.negEdit->text()));
        return;
    }
    m_typingIn = nullptr;
    if (kind == SetpointKind::Current)
        SetNegCurrent = e.value;
    else
        SetNegPower = e.value;
    c.negEdit->setText(SetpointText(e.value, kind));
    SetBarPosition(c.negBar, e.position);
    SendMessage(CommHandle, LinkCommand, 110, 0);
}

void TPsuFrontpF::EditWheel(SetpointKind kind, int steps)
{
    // The wheel enters a value as Enter does: the edit shows the bar's.
    const SetpointControls c = Controls(kind);
    if (m_typingIn == c.edit)
        m_typingIn = nullptr;
    SetBarPosition(c.bar, c.bar->value() + steps);
    SendMessage(CommHandle, LinkCommand, 101, 0);
}

// ---- sending ------------------------------------------------------------------------------------

void TPsuFrontpF::SendSetpoints(bool allowSlow)
{
    // A program step has begun a slow change: the output's own send continues it.
    if (m_keepRamp && m_slow.Ramping())
        allowSlow = true;
    const SetpointSet now{SetCurrent, SetVoltage, SetPower};
    const SetpointSet out = m_slow.Next(now, allowSlow, ui->animateMN->isChecked());
    if (out.Current != now.Current || out.Voltage != now.Voltage || out.Power != now.Power) {
        ShowSetpoint(SetpointKind::Current, out.Current);
        ShowSetpoint(SetpointKind::Voltage, out.Voltage);
        ShowSetpoint(SetpointKind::Power, out.Power);
    }
    SendMessage(CommHandle, LinkCommand, 101, 0);
}

void TPsuFrontpF::animateMNClick()
{
    // The item has ticked or unticked itself; unticked ends a running change on its targets.
    if (!ui->animateMN->isChecked())
        SendSetpoints(true);
}

void TPsuFrontpF::OutputToggled()
{
    // Whoever switched: the operator's keys queued behind the switch run on
    // the state it leaves, not inside its event handling below.
    const UserInputHold hold;
    const bool on = ui->output->isChecked();
    if (on && !LinkIdentified) {
        // Switched on now, the output would go on with the first set-point send
        // after the next identification, without the operator there and
        // without the output check.
        const QSignalBlocker block(ui->output);
        ui->output->setChecked(false);
        OutputRequested = false;
        SetStatusText(QStringLiteral(" Output not switched on: the PSU is not connected"));
        return;
    }
    // Before the queue runs below: a slow-change step handled there must not
    // switch the output on ahead of the check.
    if (on && OutputCheck)
        OutputCheckAsked();
    OutputRequested = on;
    if (ui->OnOutpuClearStatMN->isChecked()) {
        if (on) {
            ClearStatPending = true;
            MeasStatistics.Paused = false;
        } else {
            MeasStatistics.Paused = true;
        }
        ProcessMessages();
        QThread::msleep(3);
        ProcessMessages();
        // Switched meanwhile (the link has ended): that change has told the unit.
        if (ui->output->isChecked() != on)
            return;
    }
    SendOutputRequest(on);
    if (ProgramRunning && !on)
        ProgramRunning = false;
    if (ManualMeasure)
        PostMessage(MainHandle, FrontpCommand, 8192, 10);
}

bool TPsuFrontpF::SendOutputRequest(bool on)
{
    if (on && OutputCheck) {
        SendMessage(CommHandle, LinkCommand, 120, 0);
        if (LastOutputCheckRefused()) {
            // No check, no output: the toggle goes back rather than show an
            // output that nothing will switch on.
            const QSignalBlocker block(ui->output);
            ui->output->setChecked(false);
            OutputRequested = false;
            SetStatusText(QStringLiteral(" Output not switched on: the output check was not sent"));
            return false;
        }
    } else if (SequenceRunning(StatusB)) {
        SendMessage(CommHandle, LinkCommand, 109, 0);
    } else {
        SendSetpoints(false);
    }
    return true;
}

void TPsuFrontpF::RestoreOutput()
{
    const bool on = ui->output->isChecked();
    OutputRequested = on;
    if (on && OutputCheck)
        OutputCheckAsked();
    // A check that could not be sent leaves the toggle off, so the output goes off too.
    if (!SendOutputRequest(on))
        SendOutputRequest(false);
}

void TPsuFrontpF::OutputMNClick() { ui->output->setChecked(!ui->output->isChecked()); }

// ---- check groups and single measurement -----------------------------------------------------------

void TPsuFrontpF::powersinkgbItemClick(int index)
{
    Q_UNUSED(index);
    qint32 word = 0;
    for (int k = 0; k < 4; ++k) {
        if (m_sinkItems[size_t(k)]->isChecked())
            word |= 1 << k;
    }
    SinkConfig = word;
    SendMessage(CommHandle, LinkCommand, 105, 0);
}

void TPsuFrontpF::relaygbItemClick(int index)
{
    RelayBits ^= 1 << index;
    SendMessage(CommHandle, LinkCommand, 104, 0);
}

void TPsuFrontpF::outsgbItemClick(int index)
{
    // Items 8..15 show the inputs; they cannot be clicked.
    if (index < 0 || index > 7)
        return;
    ChannelOutputs ^= 1 << index;
    SendMessage(CommHandle, LinkCommand, 102, 0);
}

void TPsuFrontpF::singlemeasuremnClick() { PostMessage(CommHandle, LinkCommand, 0, 0); }

// ---- keyboard actions ----------------------------------------------------------------------------

void TPsuFrontpF::SelectOnKeyboardFocus(QObject *watched, Qt::FocusReason reason)
{
    const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                          || reason == Qt::ShortcutFocusReason;
    if (!keyboard && reason != Qt::MouseFocusReason)
        return;
    if (QLineEdit *e = SetpointEdit(watched)) {
        m_typingIn = e;
        if (keyboard)
            e->selectAll();
    }
}

QLineEdit *TPsuFrontpF::SetpointEdit(QObject *o) const
{
    for (QLineEdit *e : {ui->volted, ui->amped, ui->watted, ui->negamped, ui->negwatted}) {
        if (o == e)
            return e;
    }
    return nullptr;
}

void TPsuFrontpF::FocusSetpointEdit(QLineEdit *edit)
{
    // Also when the edit has the focus already: no focus event comes then.
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
    m_typingIn = edit;
}

void TPsuFrontpF::nastvoltExecute() { FocusSetpointEdit(ui->volted); }

void TPsuFrontpF::nastprudExecute() { FocusSetpointEdit(ui->amped); }

void TPsuFrontpF::nastwattExecute()
{
    if (!ui->watted->isHidden())
        FocusSetpointEdit(ui->watted);
}

void TPsuFrontpF::manualmodeaExecute() { ui->tabInfo->setCurrentWidget(ui->Tabmanual); }

void TPsuFrontpF::nastavnegiExecute()
{
    if (ui->NegGB->isHidden())
        return;
    ui->tabInfo->setCurrentWidget(ui->Tabmanual);
    FocusSetpointEdit(ui->negamped);
}

void TPsuFrontpF::nastavnegwExecute()
{
    if (ui->NegGB->isHidden())
        return;
    ui->tabInfo->setCurrentWidget(ui->Tabmanual);
    FocusSetpointEdit(ui->negwatted);
}
