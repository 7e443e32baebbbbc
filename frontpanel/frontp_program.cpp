// The main window's own programs: the channel and curve grids, the program
// runner's passes and the Control menu, and the program files. The rules live
// in programrunner.* and programfile.*; this file shows and wires them.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "colorsu.h"
#include "durationu.h"
#include "emnet.h"
#include "frontp.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "inputhold.h"
#include "numtext.h"
#include "programfile.h"
#include "programlog.h"
#include "setpointinput.h"
#include "textutilu.h"
#include "ui_PsuFrontpF.h"


namespace {

const QString FileFilter = QStringLiteral("timing (*.time);;all files (*)");

enum ChannelColumn { ChanCol = 0, StatusCol, OnCol, OffCol, BlinkCol, ActiveCol, TotalCol, ChannelColumns };
enum CurveColumn { StepCol = 0, RuntimeCol, DurationCol, VoltCol, AmpCol, CurveColumns };

QString StepNumberText(int row) { return QLatin1Char(' ') + QString::number(row); }

// Pick lists of the channel grid and the numeric key filter of the curve's V and A columns.
class ProgramGridDelegate : public QStyledItemDelegate {
public:
    ProgramGridDelegate(QObject *parent, bool curve) : QStyledItemDelegate(parent), m_curve(curve) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_curve && (index.column() == BlinkCol || index.column() == ActiveCol)) {
            auto *box = new QComboBox(parent);
            if (index.column() == BlinkCol)
                box->addItems({QStringLiteral("Light"), QStringLiteral("Blink")});
            else
                box->addItems({QStringLiteral("ON"), QStringLiteral("off")});
            return box;
        }
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The view filters every editor's events through this delegate;
            // only the V and A cells take numbers alone ("1m 5s" is a duration).
            edit->setProperty(NumericCell, m_curve && (index.column() == VoltCol || index.column() == AmpCol));
        }
        return w;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            box->setCurrentText(index.data().toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
        // An edit entered from the keyboard selects its whole text.
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->selectAll();
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, box->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && edit->property(NumericCell).toBool() && event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const QString text = ke->text();
            if (text.size() == 1 && text.at(0).unicode() >= 32
                && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                const QChar key = NumericKeyFilter(text.at(0));
                if (key.isNull())
                    return true;
                if (key != text.at(0)) {
                    edit->insert(QString(key));
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    static constexpr const char *NumericCell = "numericCell";
    bool m_curve;
};

class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject *parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

QTableWidgetItem *Cell(QTableWidget *grid, int row, int col)
{
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    return item;
}

void SetCellText(QTableWidget *grid, int row, int col, const QString &text)
{
    QTableWidgetItem *item = Cell(grid, row, col);
    if (item->text() != text)
        item->setText(text);
}

QString CellText(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

} // namespace

// ---- grids --------------------------------------------------------------------------------

void TPsuFrontpF::SetupProgramGrids()
{
    ProgramFileName = DataDir + QStringLiteral("Default.time");
    QTableWidget *pg = ui->programsgrid;
    pg->setColumnCount(ChannelColumns);
    pg->setHorizontalHeaderLabels({QStringLiteral("Chan."), QStringLiteral("Status"), QStringLiteral("ON"),
                                   QStringLiteral("OFF"), QStringLiteral("Blink"), QStringLiteral("Active"),
                                   QStringLiteral("Total")});
    pg->setRowCount(ProgramChannels);
    pg->verticalHeader()->hide();
    pg->setItemDelegate(new ProgramGridDelegate(pg, false));
    pg->setSelectionMode(QAbstractItemView::SingleSelection);
    pg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);

    QTableWidget *cg = ui->vacurvesg;
    cg->setColumnCount(CurveColumns);
    cg->setHorizontalHeaderLabels({QStringLiteral("Step"), QStringLiteral("Runtime"), QStringLiteral("Duration"),
                                   QStringLiteral(" V"), QStringLiteral(" A")});
    cg->verticalHeader()->hide();
    cg->setItemDelegate(new ProgramGridDelegate(cg, true));
    cg->setSelectionMode(QAbstractItemView::SingleSelection);
    cg->setEditTriggers(pg->editTriggers());
    cg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cg->setToolTip(QStringLiteral(" [Shift] + Double Click on Runtime to set Voltage and Current "));
    const int curveWidths[CurveColumns] = {44, 82, 82, 82, 82};
    const int channelWidths[ChannelColumns] = {50, 122, 58, 58, 50, 50, 70};
    for (int c = 0; c < CurveColumns; ++c)
        cg->setColumnWidth(c, curveWidths[c]);
    for (int c = 0; c < ChannelColumns; ++c)
        pg->setColumnWidth(c, channelWidths[c]);
    // A compact font: the texts fit their columns, all eight channels the grid's height.
    for (QTableWidget *g : {pg, cg}) {
        QFont f = g->font();
        f.setPointSize(9);
        g->setFont(f);
        g->horizontalHeader()->setFont(f);
    }
    QFont small = ui->vacurla->font();
    small.setPointSize(8);
    ui->vacurla->setFont(small);
    for (QTableWidget *g : {pg, cg}) {
        g->verticalHeader()->setMinimumSectionSize(16);
        g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        g->verticalHeader()->setDefaultSectionSize(20);
    }

    ui->statstopmenu->setToolTip(QStringLiteral(" Start (Continue) / Stop (pause) Program "));
    ui->restartm->setToolTip(QStringLiteral(" Restart program from First Row "));
    ui->savetimesmn->setToolTip(QStringLiteral(" write actual program to last opened file - overwrites existing data "));
    ui->saveasmn->setToolTip(QStringLiteral("save actual program with different name "));
    ui->selprgmn->setToolTip(QStringLiteral(" Loaded program file "));
    ui->restimel->setToolTip(QStringLiteral(" time to test end "));
    ui->tottimel->setToolTip(QStringLiteral(" total test time "));
    ui->selprgl->installEventFilter(new DoubleClickFilter(ui->selprgl, [this] { selprglDblClick(); }));

    connect(ui->statstopmenu, &QAction::triggered, this, &TPsuFrontpF::statstopmenuClick);
    connect(ui->restartm, &QAction::triggered, this, &TPsuFrontpF::restartmClick);
    connect(ui->setactualmn, &QAction::triggered, this, &TPsuFrontpF::setactualmnClick);
    connect(ui->readtimingmn, &QAction::triggered, this, &TPsuFrontpF::readtimingmnClick);
    connect(ui->savetimesmn, &QAction::triggered, this, &TPsuFrontpF::savetimesmnClick);
    connect(ui->saveasmn, &QAction::triggered, this, &TPsuFrontpF::saveasmnClick);
    connect(ui->insertva, &QPushButton::clicked, this, &TPsuFrontpF::insertvaClick);
    connect(ui->appendva, &QPushButton::clicked, this, &TPsuFrontpF::appendvaClick);
    connect(ui->deleteva, &QPushButton::clicked, this, &TPsuFrontpF::deletevaClick);
    connect(pg, &QTableWidget::currentCellChanged, this,
            [this](int row, int col) { programsgridSelectCell(col, row + 1); });
    connect(cg, &QTableWidget::currentCellChanged, this,
            [this](int row, int col) { vacurvesgSelectCell(col, row + 1); });
    connect(pg, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_programGridFilling)
            programsgridValidateEntry(item->column(), item->row() + 1);
    });
    connect(cg, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_programGridFilling)
            vacurvesgValidateEntry(item->column(), item->row() + 1);
    });
    connect(cg, &QTableWidget::cellDoubleClicked, this, [this] { vacurvesgDblClick(); });

    for (int r = 0; r < ProgramChannels; ++r) {
        for (int col : {ChanCol, StatusCol})
            Cell(pg, r, col)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (int col : {OnCol, OffCol, TotalCol})
            Cell(pg, r, col)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Cell(pg, r, ActiveCol)->setTextAlignment(Qt::AlignCenter);
    }

    // Start-up: all records zero until a program is loaded.
    m_program.SetProgram(ProgramData{{}, std::vector<CurveStepRecord>(1)});
    m_program.LastSentStep = 0;
    ShowProgram();
}

void TPsuFrontpF::ShowProgram()
{
    m_programGridFilling = true;
    QTableWidget *pg = ui->programsgrid;
    for (int k = 1; k <= ProgramChannels; ++k) {
        const ChannelRecord &c = m_program.Program.Channels[size_t(k - 1)];
        const int r = k - 1;
        SetCellText(pg, r, ChanCol, StepNumberText(k));
        SetCellText(pg, r, StatusCol, TProgramRunner::ChannelStatusText(c));
        SetCellText(pg, r, OnCol, FormatDuration(c.OnTime));
        SetCellText(pg, r, OffCol, FormatDuration(c.OffTime));
        SetCellText(pg, r, BlinkCol, TProgramRunner::BlinkText(c));
        SetCellText(pg, r, ActiveCol, TProgramRunner::ActiveText(c));
        SetCellText(pg, r, TotalCol, TProgramRunner::ChannelTotalText(c));
    }

    QTableWidget *cg = ui->vacurvesg;
    const int n = m_program.StepCount();
    if (cg->rowCount() != n) {
        const int old = cg->rowCount();
        cg->setRowCount(n);
        m_curveShown.resize(size_t(n));
        for (int r = 0; r < n; ++r)
            m_curveShown[size_t(r)].Valid = false;
        for (int r = old; r < n; ++r) {
            for (int col : {StepCol, RuntimeCol})
                Cell(cg, r, col)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            for (int col : {DurationCol, VoltCol, AmpCol})
                Cell(cg, r, col)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        for (int r = 0; r < n; ++r)
            SetCellText(cg, r, StepCol, StepNumberText(r + 1));
    }
    // Only rows between the old and the new active step change colour.
    const int oldStep = m_shownCurrentStep, newStep = m_program.CurrentStep;
    const int recolourFrom = oldStep == -2 ? 1 : std::min(oldStep, newStep);
    const int recolourTo = oldStep == -2 ? n : std::max(oldStep, newStep);
    for (int r = 0; r < n; ++r) {
        const CurveStepRecord &s = m_program.Program.Steps[size_t(r)];
        ShownStep &shown = m_curveShown[size_t(r)];
        SetCellText(cg, r, RuntimeCol, m_program.RuntimeText(r + 1));
        if (!shown.Valid || shown.Duration != s.Duration || shown.Volt != s.Volt || shown.Amp != s.Amp) {
            SetCellText(cg, r, DurationCol, FormatDuration(s.Duration));
            SetCellText(cg, r, VoltCol, TProgramRunner::CurveNumberText(s.Volt));
            SetCellText(cg, r, AmpCol, TProgramRunner::CurveNumberText(s.Amp));
            shown = ShownStep{true, s.Duration, s.Volt, s.Amp};
        }
        const int row = r + 1;
        if (!shown.Coloured || (oldStep != newStep && row >= recolourFrom && row <= recolourTo)) {
            // Rows before the active step grey, the active step green.
            const QBrush brush = row < m_program.CurrentStep ? QBrush(TColorToQColor(0x808080))
                                 : row == m_program.CurrentStep ? QBrush(TColorToQColor(0x008000))
                                                                : QBrush();
            for (int col = RuntimeCol; col < CurveColumns; ++col)
                Cell(cg, r, col)->setForeground(brush);
            shown.Coloured = true;
        }
    }
    m_shownCurrentStep = m_program.CurrentStep;
    m_programGridFilling = false;

    SetTextIfChanged(ui->restimel, FormatDuration(qint32(qBound<qint64>(0, m_program.RestTime, 2147483647))));
    SetTextIfChanged(ui->tottimel, FormatDuration(qint32(qBound<qint64>(0, m_program.TotalTime, 2147483647))));
    if (!m_program.ActiveLine.isEmpty()) {
        SetTextIfChanged(ui->vacurla, m_program.ActiveCaption);
        ui->vacurla->setToolTip(m_program.ActiveLine);
        SetTextIfChanged(ui->curveposmn, m_program.ActiveLine);
    }
    // The channel outputs on the Modules page's first eight boxes; no request goes out.
    const qint32 outputs = ChannelOutputs;
    for (int k = 0; k < ProgramChannels; ++k)
        m_outsItems[size_t(k)]->setChecked((outputs >> k) & 1);
}

// ---- the runner's passes -------------------------------------------------------------------

template <typename F> void TPsuFrontpF::RunProgram(F action)
{
    // A pass can run the output toggle's handler, which may let events in:
    // a timer's pass asked for meanwhile is dropped, the next update brings
    // another; the operator's input waits until this pass is done.
    if (m_programBusy)
        return;
    m_programBusy = true;
    const UserInputHold hold;
    ProgramIo io;
    io.Clock = ProgramClock;
    io.Running = ProgramRunning;
    io.RestartAtEnd = psucomf && psucomf->prgrestartmn()->isChecked();
    io.Outputs = ChannelOutputs;
    io.BlinkMask = ChannelBlinkMask;
    // Running with the output off: only a lost link leaves it so (switching
    // the output off stops the program). The operator's START and Restart switch it on.
    io.OutputLost = ProgramRunning && !ui->output->isChecked() && !m_programByOperator;
    m_outputRefused = false;
    m_outputCheckAsked = false;
    action(io);
    if (m_outputRefused)
        io.Running = false;
    ProgramRunning = io.Running;
    ChannelOutputs = io.Outputs;
    ChannelBlinkMask = io.BlinkMask;
    ProgramDone = m_program.ProgramDone;
    ShowProgram();
    m_programBusy = false;
    if (m_closeAfterPass) {
        m_closeAfterPass = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TPsuFrontpF::ProgramStep()
{
    RunProgram([this](ProgramIo &io) { m_program.Pass(io, *this); });
}

void TPsuFrontpF::ShowActiveStep(int row)
{
    // The grid's cursor follows the active step when it changes; in between
    // the operator may pick another row (for Set position).
    if (row != m_cursorStep) {
        m_cursorStep = row;
        const QSignalBlocker block(ui->vacurvesg);
        ui->vacurvesg->setCurrentCell(row - 1, ui->vacurvesg->currentColumn() < 0 ? RuntimeCol
                                                                                   : ui->vacurvesg->currentColumn());
    }
}

void TPsuFrontpF::ApplyCurveStep(int row, const CurveStepRecord &step, bool send, bool allowSlow)
{
    ShowActiveStep(row);
    // A slow change toward this step's values owns the set-points until it ends.
    if (!send && m_slow.Ramping())
        return;
    SetVoltage = step.Volt;
    if (step.Amp < 0.0)
        SetNegCurrent = step.Amp;
    else
        SetCurrent = step.Amp;
    ShowProgramSetpoints();
    if (!send)
        return;
    if (step.Amp < 0.0)
        SendMessage(CommHandle, LinkCommand, 110, 0);
    m_keepRamp = true;
    SendSetpoints(allowSlow);
    m_keepRamp = false;
}

void TPsuFrontpF::ShowProgramSetpoints()
{
    // The bars show the set-points as their steps allow; the set-points keep
    // their exact values, held to the bars' ranges (a program never sends more
    // than the unit's bars offer).
    const auto show = [this](QScrollBar *bar, SetpointKind kind, double value) {
        const double lo = PositionValue(bar->minimum(), kind);
        const double hi = PositionValue(bar->maximum(), kind);
        const double held = std::max(lo, std::min(hi, value));
        SetBarPosition(bar, BarPosition(held, kind));
        return held;
    };
    SetVoltage = show(ui->voltsb, SetpointKind::Voltage, SetVoltage);
    SetCurrent = show(ui->ampssb, SetpointKind::Current, SetCurrent);
    ShowSetpointText(ui->volted, SetVoltage, SetpointKind::Voltage);
    ShowSetpointText(ui->amped, SetCurrent, SetpointKind::Current);
    const double power = SetPower;
    SetBarPosition(ui->wattsb, BarPosition(power, SetpointKind::Power));
    SetPower = power;
    if (IsCpModel) {
        SetNegCurrent = show(ui->negampssb, SetpointKind::Current, SetNegCurrent);
        ShowSetpointText(ui->negamped, SetNegCurrent, SetpointKind::Current);
        const double negPower = SetNegPower;
        SetBarPosition(ui->negwattsb, BarPosition(negPower, SetpointKind::Power));
        SetNegPower = negPower;
    }
}

void TPsuFrontpF::RestartClock()
{
    m_cursorStep = -1;
    ui->tabInfo->setCurrentWidget(ui->Tabcurve);
    ui->vacurvesg->setFocus();
    SendMessage(CommHandle, LinkCommand, 50, 0);
    ProgramClock = 0;
    ProgramStartTime = NowDateTime();
}

void TPsuFrontpF::RestartDone()
{
    if (OutputCheck) {
        if (!m_outputCheckAsked)
            SendMessage(CommHandle, LinkCommand, 120, 0);
    } else {
        // A slow change the step has begun goes on; a plain send would freeze it part way.
        SendSetpoints(m_slow.Ramping());
    }
}

void TPsuFrontpF::FollowOutput(bool on)
{
    if (on && !ui->output->isChecked() && !m_programByOperator) {
        // The output went off without the program being stopped (the link
        // was lost): a pass never switches it on again by itself.
        m_outputRefused = true;
        OutputRequested = false;
        SetStatusText(QStringLiteral(" Program stopped: the output is off"));
        return;
    }
    if (ui->output->isChecked() != on) {
        // Switched on, the toggle's send carries on a slow change the step
        // has begun; switched off, its plain send ends the change where it stands.
        m_keepRamp = on;
        ui->output->setChecked(on);   // runs the toggle's handler
        m_keepRamp = false;
        if (on && OutputCheck)
            m_outputCheckAsked = true;
    }
    // While the unit runs a sequence of its own the toggle sends the output
    // alone: a change the program began ends with the program all the same.
    if (!on && m_slow.Ramping())
        m_slow.Stop();
    // The toggle refuses to go on without a link: the program does not run then.
    if (on && !ui->output->isChecked())
        m_outputRefused = true;
    OutputRequested = ui->output->isChecked() && on;
}

// ---- Control menu ------------------------------------------------------------------------------

void TPsuFrontpF::statstopmenuClick()
{
    // START and STOP end with a delay that runs the queue: what the operator
    // typed or asked for meanwhile comes once they are done.
    const UserInputHold hold;
    ui->tabInfo->setCurrentWidget(ui->Tabcurve);
    ui->vacurvesg->setFocus();
    ProgramStartTime = NowDateTime();
    m_programByOperator = true;
    RunProgram([this](ProgramIo &io) { m_program.StartStop(io, *this); });
    m_programByOperator = false;
    if (ProgramRunning && OutputCheck) {
        if (!m_outputCheckAsked)
            SendMessage(CommHandle, LinkCommand, 120, 0);
    } else {
        // Starting carries on a slow change the first step has begun; stopping
        // ends it where it stands, or the polls would go on moving the set-points.
        SendSetpoints(ProgramRunning && m_slow.Ramping());
    }
    DelayWithMessages(200);
    PostMessage(CommHandle, LinkCommand, 103, 0);
}

void TPsuFrontpF::restartmClick()
{
    m_programByOperator = true;
    RunProgram([this](ProgramIo &io) { m_program.Restart(io, *this); });
    m_programByOperator = false;
}

void TPsuFrontpF::setactualmnClick()
{
    const int row = ui->vacurvesg->currentRow() + 1;
    if (row < 1)
        return;
    if (!ConfirmProgramQuestion(QStringLiteral("Warning - Reset position!"),
                                QStringLiteral("Do you want to set current line as actual position in the program?")))
        return;
    const qint32 start = m_program.SetPosition(row);
    ui->vacurla->setToolTip(m_program.ActiveLine);
    ui->curveposmn->setText(m_program.ActiveLine);
    SendMessage(CommHandle, LinkCommand, 51, start);
    ShowProgram();
    ui->restimel->setText(FormatDuration(start));
}

// ---- grid editing ------------------------------------------------------------------------------

void TPsuFrontpF::programsgridSelectCell(int col, int row)
{
    if (row < 1 || row > ProgramChannels)
        return;
    const ChannelRecord &c = m_program.Program.Channels[size_t(row - 1)];
    if (col == StatusCol) {
        // The cursor leaves the status column; the label keeps the phase time.
        QMetaObject::invokeMethod(this, [this, row] {
            ui->programsgrid->setCurrentCell(row - 1, OnCol);
            ui->totaltimel->setText(FormatSeconds(m_program.Program.Channels[size_t(row - 1)].Remain));
        }, Qt::QueuedConnection);
    }
    QString text;
    switch (col) {
    case StatusCol: text = FormatSeconds(c.Remain); break;
    case OnCol: text = FormatSeconds(c.OnTime); break;
    case OffCol: text = FormatSeconds(c.OffTime); break;
    case BlinkCol: text = QString::number(c.Blink); break;
    case ActiveCol: text = TProgramRunner::ActiveText(c); break;
    case TotalCol: text = FormatSeconds(c.Total); break;
    default: return;
    }
    ui->totaltimel->setText(text);
}

void TPsuFrontpF::programsgridValidateEntry(int col, int row)
{
    if (row < 1 || row > ProgramChannels)
        return;
    // While the program runs an edit changes nothing; the next pass restores the cell.
    if (ProgramRunning)
        return;
    ChannelRecord &c = m_program.Program.Channels[size_t(row - 1)];
    const QString cell = CellText(ui->programsgrid, row - 1, col);
    switch (col) {
    case OnCol: c.OnTime = ParseDuration(cell); break;
    case OffCol: c.OffTime = ParseDuration(cell); break;
    case BlinkCol: c.Blink = cell == QStringLiteral("Blink") ? 1 : -1; break;
    case ActiveCol: c.Active = cell == QStringLiteral("ON"); break;
    case TotalCol: c.Total = ParseDuration(cell); break;
    default: return;
    }
    ShowProgram();
}

void TPsuFrontpF::vacurvesgSelectCell(int col, int row)
{
    if (row < 1 || row > m_program.StepCount())
        return;
    const CurveStepRecord &s = m_program.Program.Steps[size_t(row - 1)];
    switch (col) {
    case DurationCol: ui->vacurla->setText(FormatDuration(s.Duration)); break;
    case VoltCol: ui->vacurla->setText(FormatPrintf("%6.2f", s.Volt)); break;
    case AmpCol: ui->vacurla->setText(FormatPrintf("%6.2f", s.Amp)); break;
    default: break;
    }
    ui->restimel->setText(FormatDuration(qint32(qBound<qint64>(0, m_program.EndOfRow(row), 2147483647))));
}

void TPsuFrontpF::vacurvesgValidateEntry(int col, int row)
{
    if (row < 1 || row > m_program.StepCount())
        return;
    if (ProgramRunning) {
        m_curveShown[size_t(row - 1)].Valid = false;   // the next pass writes the cell again
        return;
    }
    CurveStepRecord &s = m_program.Program.Steps[size_t(row - 1)];
    const QString cell = CellText(ui->vacurvesg, row - 1, col);
    switch (col) {
    case DurationCol: s.Duration = ParseDuration(cell); break;
    case VoltCol: s.Volt = ParseDoubleOr(cell, 0.0); break;
    case AmpCol: s.Amp = ParseDoubleOr(cell, 0.0); break;
    default: return;
    }
    m_curveShown[size_t(row - 1)].Valid = false;
    m_program.TotalTime = m_program.EndOfRow(m_program.StepCount());
    ShowProgram();
}

void TPsuFrontpF::EndProgramCellEdits()
{
    // The menu takes no focus, so a save can come with an editor still open:
    // it commits as Enter commits it, through the grid's entry check. While
    // the program runs the cell stays the operator's and a save takes the
    // records as they stand.
    if (ProgramRunning)
        return;
    for (QTableWidget *g : {ui->programsgrid, ui->vacurvesg}) {
        const QModelIndex at = g->currentIndex();
        QWidget *editor = at.isValid() ? g->indexWidget(at) : nullptr;
        if (!editor)
            continue;
        QAbstractItemDelegate *delegate = g->itemDelegate(at);
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// ---- curve rows and the double click -------------------------------------------------------------

void TPsuFrontpF::insertvaClick()
{
    if (ProgramRunning) {
        SetStatusText(QStringLiteral(" Disabled while program running..."));
        return;
    }
    const int row = std::max(1, ui->vacurvesg->currentRow() + 1);
    if (m_program.InsertStep(row))
        ShowProgram();
}

void TPsuFrontpF::appendvaClick()
{
    if (ProgramRunning) {
        SetStatusText(QStringLiteral(" Disabled while program running..."));
        return;
    }
    if (m_program.AppendStep())
        ShowProgram();
}

void TPsuFrontpF::deletevaClick()
{
    if (ProgramRunning) {
        SetStatusText(QStringLiteral(" Disabled while program running..."));
        return;
    }
    if (m_program.DeleteStep(ui->vacurvesg->currentRow() + 1))
        ShowProgram();
}

void TPsuFrontpF::vacurvesgDblClick()
{
    if (ProgramRunning) {
        SetStatusText(QStringLiteral(" Disabled while program running..."));
        return;
    }
    if (!Connected()) {
        SetStatusText(QStringLiteral(" Not Connected! "));
        return;
    }
    if (!ShiftDown && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        SetStatusText(QStringLiteral(" What about [Shift]? "));
        return;
    }
    if (ui->vacurvesg->currentColumn() != RuntimeCol)
        return;
    const int row = ui->vacurvesg->currentRow() + 1;
    if (row < 1 || row > m_program.StepCount())
        return;
    const CurveStepRecord &s = m_program.Program.Steps[size_t(row - 1)];
    SetVoltage = s.Volt;
    if (s.Amp > 0) {
        SetCurrent = s.Amp;
        ShowProgramSetpoints();
        SendSetpoints(true);
    } else {
        SetNegCurrent = s.Amp;
        ShowProgramSetpoints();
        SendMessage(CommHandle, LinkCommand, 110, 0);
    }
    SetStatusText(QStringLiteral(" Setting ") + CellText(ui->vacurvesg, row - 1, VoltCol) + QStringLiteral(" V and ") +
                  CellText(ui->vacurvesg, row - 1, AmpCol) + QStringLiteral(" A ..."));
}

// ---- program files ------------------------------------------------------------------------------

QString TPsuFrontpF::ChooseProgramFile(bool save)
{
    if (ProgramFileDialog)
        return ProgramFileDialog(save);
    if (save)
        return QFileDialog::getSaveFileName(this, QString(), DataDir, FileFilter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(this, QString(), DataDir, FileFilter);
}

bool TPsuFrontpF::ConfirmProgramQuestion(const QString &title, const QString &text)
{
    if (ProgramQuestion)
        return ProgramQuestion(title, text);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TPsuFrontpF::ShowProgramError(const QString &text)
{
    if (psucomf)
        psucomf->LogLine(text);
    if (!ProgramFileDialog)   // no boxes while driven by a test
        QMessageBox::warning(this, QStringLiteral("Program"), text);
}

void TPsuFrontpF::ShowProgramFileName()
{
    const QString name = QFileInfo(ProgramFileName).fileName();
    ui->selprgl->setText(name);
    ui->selprgmn->setText(name);
}

void TPsuFrontpF::readtimingmnClick()
{
    const QString path = ChooseProgramFile(false);
    if (path.isEmpty())
        return;
    LoadProgram(path);
}

bool TPsuFrontpF::LoadProgram(const QString &path)
{
    ProgramData data = m_program.Program;
    QStringList problems;
    QString error;
    if (!LoadProgramFile(path, data, &problems, &error)) {
        SetStatusText(QStringLiteral(" Profile not loaded: ") + error);
        ShowProgramError(error);
        return false;
    }
    ProgramFileName = path;
    ui->tabInfo->setCurrentWidget(ui->Tabcurve);
    QDir().mkpath(DataDir);
    ProgramStartTime = NowDateTime();
    ShowProgramFileName();
    SetProgramRecords(data);
    RunProgram([this](ProgramIo &io) {
        io.FileLoaded = true;
        m_program.Pass(io, *this);
    });
    // The status bar names the whole path; the label and the menu item the file alone.
    QString status = QStringLiteral(" Loaded profile: ") + path;
    if (!problems.isEmpty()) {
        status += QStringLiteral(" - %1 bad entries, defaults used: %2").arg(problems.size()).arg(problems.first());
        if (psucomf)
            psucomf->LogLine(QStringLiteral("Program file %1: defaults for %2").arg(path, problems.join(QStringLiteral(", "))));
    }
    SetStatusText(status);
    return true;
}

void TPsuFrontpF::SetProgramRecords(const ProgramData &program)
{
    m_program.SetProgram(program);
    // The rows changed under the runner: the active step goes out again.
    m_program.LastSentStep = -1;
    m_cursorStep = -1;
    m_curveShown.assign(size_t(m_program.StepCount()), ShownStep());
    ShowProgram();
}

const ProgramData &TPsuFrontpF::ProgramRecords() const { return m_program.Program; }

bool TPsuFrontpF::SaveProgram(const QString &path)
{
    // The records, not the grids: every edit of a cell has reached them when
    // it ended, and a pass the grids do not show yet leaves cells behind them.
    EndProgramCellEdits();
    QDir().mkpath(DataDir);
    QString error;
    if (!SaveProgramFile(path, m_program.Program, &error)) {
        SetStatusText(QStringLiteral(" Profile not saved: ") + error);
        ShowProgramError(error);
        return false;
    }
    SetStatusText(QStringLiteral(" Saved profile: ") + path);
    return true;
}

void TPsuFrontpF::savetimesmnClick()
{
    SaveProgram(ProgramFileName);
}

void TPsuFrontpF::saveasmnClick()
{
    SetStatusText(QStringLiteral(" Aborted "));
    const QString chosen = ChooseProgramFile(true);
    if (chosen.isEmpty())
        return;
    const QString path = ProgramFileNameFor(chosen);
    // Declined: the name is not taken, so a later Save cannot write over that file.
    if (QFileInfo::exists(path)
        && !ConfirmProgramQuestion(QStringLiteral("Warning - file exists!"),
                                   QStringLiteral("Do you want to overwrite existing file?\n\n") + path))
        return;
    ProgramFileName = path;
    ProgramStartTime = NowDateTime();
    if (SaveProgram(path))
        ShowProgramFileName();
}

void TPsuFrontpF::selprglDblClick()
{
    // Asks the program log for a line for the current clock at once.
    LastLogClock += 1;
    WriteProgramLog();
}
