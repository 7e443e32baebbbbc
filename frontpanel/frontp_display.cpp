// The main window's display update: numeric displays, load bars, status
// texts and colours, inputs, output indication and the Statistic tab.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <clocale>
#include <langinfo.h>
#include <cmath>

#include "displayformat.h"
#include "frontp.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "startup.h"
#include "ngrafu.h"
#include "statistics.h"
#include "textutilu.h"
#include "ui_PsuFrontpF.h"

namespace {

bool DecimalSeparatorChanged()
{
    // The C library's radix straight from the numeric locale: localeconv()
    // would fill in all its monetary and grouping fields too, on every poll.
    const char *radix = nl_langinfo(RADIXCHAR);
    return QLocale().decimalPoint() != QLatin1Char('.') || !radix || radix[0] != '.';
}

void SetCell(QTableWidget *grid, int row, int col, const QString &text)
{
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    if (item->text() != text)
        item->setText(text);
}

} // namespace

void TPsuFrontpF::DisplayUpdate(bool show, qint32 linkMs)
{
    // 1. Nothing is counted or shown for a reading that did not parse or is absurd.
    if (DisplayBusy)
        return;
    const MeasSnapshot s = ReadMeasSnapshot();
    const double v = s.MeasVoltage;
    const double iRaw = s.MeasCurrent;
    const double i = CurrentFilterOn ? s.MeasCurrentFiltered : iRaw;
    if (!IsUsableReading(v) || !IsUsableReading(iRaw) || !IsUsableReading(i))
        return;
    DisplayBusy = true;

    // 2.
    if (DecimalSeparatorChanged())
        PostMessage(MainHandle, FrontpCommand, 4096, 0);

    // 3., 4. An unparsed status word leaves the output state as last shown.
    const double p = v * i;
    const StatusAView &a = m_displayTexts.StatusA(s.StatusA, WebIndicators);
    const bool outputOn = a.valid ? a.outputOn : OutputShown;
    const double r = ResistanceOf(v, i, MaxPower, outputOn);
    if (!outputOn)
        MeasStatistics.ShowMeanResistance();

    // 5.
    if (!MeasStatistics.Paused) {
        const bool validR = MeasStatistics.Add(v, i, p, r);
        SetFontColour(ui->statr, validR ? DisplayColour::Blue : DisplayColour::Grey);
    }
    QWidget *page = m_shownPage;
    if (page == ui->Tabstatistic)
        ShowPoints();
    else
        m_pointsPending = true;

    // 6.
    if (page == ui->Tabstatistic)
        ShowStatistics(s);
    else
        m_statisticsPending = true;

    // 7.
    LogStatistics.Add(v, i);

    // 8.
    if (show) {
        const bool shortForm = ui->ShortDisplayMN->isChecked();
        SetTextIfChanged(ui->statv, m_displayTexts.Voltage(v, MaxVoltage, shortForm));
        SetTextIfChanged(ui->stata, m_displayTexts.Current(i, MaxCurrent, shortForm));
        SetTextIfChanged(ui->statr, m_displayTexts.Resistance(MeasStatistics.LastResistance, shortForm));
        SetTextIfChanged(ui->statp, m_displayTexts.Power(p, shortForm));
        // Setting a tool tip sends an event even when it is the same text.
        const QString &hint = m_displayTexts.Hint(MeasStatistics.LastResistance, r);
        if (ui->statr->toolTip() != hint)
            ui->statr->setToolTip(hint);
    }

    // 9.
    SetBar(ui->voltbarp, VoltageBar(v, MaxVoltage));
    SetBar(ui->ampbarp, CurrentBar(iRaw, MaxCurrent));
    SetBar(ui->wattbarp, PowerBar(p, MaxPower));

    // 10.
    LogFlag = qint32(quint32(s.BlinkedOutputs) << 16);

    // 11. Setting the items runs no handler.
    if (IsParsedRegister(s.DioInputs)) {
        for (int k = 0; k < 8; ++k) {
            QCheckBox *item = m_outsItems[size_t(8 + k)];
            const bool on = (s.DioInputs >> k) & 1;
            if (item->isChecked() != on)
                item->setChecked(on);
        }
    }

    // 12., 13.
    if (a.valid) {
        ApplyEditColour(SetpointKind::Voltage, a.voltageLimit);
        ApplyEditColour(SetpointKind::Current, a.currentLimit);
        ApplyEditColour(SetpointKind::Power, a.powerLimit);
        SetFontColour(ui->statv, a.statvColour);
        SetFontColour(ui->stata, a.stataColour);
        SetFontColour(ui->statp, a.statpColour);
        if (!a.alarmText.isEmpty()) {
            SetFontColour(ui->statr, DisplayColour::Red);
            SetTextIfChanged(ui->statr, a.alarmText);
        }
    }
    SetTextIfChanged(ui->statuslabel, a.statusText);

    // 14.
    const SequencerView &b = m_displayTexts.StatusB(s.StatusB);
    if (b.valid) {
        if (ui->trigb->isHidden() == b.waitsForTrigger)
            ui->trigb->setVisible(b.waitsForTrigger);
        SetTextIfChanged(ui->seqstl, b.sign);
        SetFontColour(ui->seqstl, b.colour);
        if (SequenceRunSeen && !b.running) {
            SequenceRunSeen = false;
            SequencerState = 1;
            SequencerButtons();
        } else if (!SequenceRunSeen && b.running) {
            SequenceRunSeen = true;
        }
    }

    // 15.
    if (PsuErrorCode != 0) {
        SetFontColour(ui->statr, DisplayColour::Yellow);
        SetTextIfChanged(ui->statr, DeviceErrorText(PsuErrorCode));
    }

    // 16.
    m_diagnostics = {true, s.StatusA, s.StatusB, s.WatchdogValue, linkMs, ChartPaintMs};
    if (page == ui->infisheet)
        ShowDiagnostics();
    LastCommMs = linkMs;

    // 17. The indication follows the unit only on a change of a parsed status word.
    if (a.valid && s.StatusA != LastStatusA) {
        if (a.outputOn && !OutputShown) {
            ShowOutputIndication(true);
            LastStatusA = s.StatusA;
        } else if (!a.outputOn && OutputShown) {
            ShowOutputIndication(false);
            LastStatusA = s.StatusA;
        }
    }

    // 18.
    // The reading is recorded even when a status word did not parse; its half of the flags is 0 then.
    if (SaveMeasEvery >= 0) {
        const quint32 fa = IsParsedRegister(s.StatusA) ? quint32(s.StatusA) : 0;
        const quint32 fb = IsParsedRegister(s.StatusB) ? quint32(s.StatusB) : 0;
        AddMeasurement(qint32((fb << 16) | fa), v, i);
    }

    // 19.
    // The desktop's taskbar shows the window title: that is where the readings go.
    if (ui->vatittlemn->isChecked()) {
        const QString title = TaskbarTitleText(p, v, i);
        SetApplicationTitle(title);
        if (windowTitle() != title)
            setWindowTitle(title);
    }

    // 20.
    if (ClearStatPending) {
        PostMessage(MainHandle, FrontpCommand, 83, 0);
        ClearStatPending = false;
    }

    // 21.
    DisplayBusy = false;
}

void TPsuFrontpF::SetBar(QWidget *bar, const BarGeometry &g)
{
    if (g.keep)
        return;
    const int left = g.left >= 0 ? g.left : bar->x();
    if (bar->x() != left || bar->width() != g.width)
        bar->setGeometry(left, bar->y(), g.width, bar->height());
}

void TPsuFrontpF::ApplyEditColour(SetpointKind kind, bool limit)
{
    const SetpointControls c = Controls(kind);
    QWidget *bar = kind == SetpointKind::Voltage ? ui->voltbarp
                   : kind == SetpointKind::Current ? ui->ampbarp
                                                   : ui->wattbarp;
    SetBackColour(bar, limit ? DisplayColour::Yellow : DisplayColour::Blue);
    SetBackColour(c.edit, limit ? DisplayColour::Yellow : m_editTag[size_t(kind)]);
}

void TPsuFrontpF::ShowOutputIndication(bool on)
{
    SetBackColour(ui->outpan, on ? DisplayColour::Lime : clDefault);
    ui->OutputMN->setText(on ? QStringLiteral("&OUTPUT !") : QStringLiteral("&output"));
    ui->OutputMN->setIcon(on ? ui->enabledoutmn->icon() : ui->disabledoutmn->icon());
    OutputShown = on;
    SetBackColour(ui->outindpan, BackColour(ui->outpan));
}

void TPsuFrontpF::ShowStatistics(const MeasSnapshot &s)
{
    m_statisticsPending = false;
    const TMeasStatistics &st = MeasStatistics;
    QTableWidget *grid = ui->StatSG;
    const StatRowTexts rows[4] = {
        StatRowText(st.StatVMin, st.StatVMax, st.StatVSum, st.StatCount),
        StatRowText(st.StatIMin, st.StatIMax, st.StatISum, st.StatCount),
        StatRowText(st.StatRMin, st.StatRMax, st.StatRSum, st.StatRCount),
        StatRowText(st.StatPMin, st.StatPMax, st.StatPSum, st.StatCount),
    };
    for (int row = 1; row <= 4; ++row) {
        const StatRowTexts &t = rows[row - 1];
        SetCell(grid, row, 1, t.min);
        SetCell(grid, row, 2, t.mean);
        SetCell(grid, row, 3, t.max);
        SetCell(grid, row, 4, t.pkpk);
    }
    const bool ah = ui->whahmn->isChecked();
    const StatRowTexts e = ah ? EnergyRowText(s.EnergyAhNeg, s.EnergyAhPos)
                              : EnergyRowText(s.EnergyWhNeg, s.EnergyWhPos);
    SetCell(grid, 5, 0, ah ? QStringLiteral("Energy Ah") : QStringLiteral("Energy Wh"));
    SetCell(grid, 5, 1, e.min);
    SetCell(grid, 5, 2, e.mean);
    SetCell(grid, 5, 3, e.max);
    SetCell(grid, 5, 4, e.pkpk);
    const qint64 seconds = (MonotonicMs() - st.StatStartTick) / 1000;
    SetTextIfChanged(ui->sruntime, FormatRuntime(qint32(std::min<qint64>(seconds, 0x7FFFFFFF))));
}

void TPsuFrontpF::PrepareDisplayLabels()
{
    // The labels the display update writes after every poll. Their texts are
    // numbers and names, never markup, so QLabel need not look for tags each
    // time; and a desktop window has no safe area (notch) that their contents
    // margins must keep clear of, which QLabel otherwise works out per update.
    for (QLabel *l : {ui->statv, ui->stata, ui->statp, ui->statr, ui->statuslabel, ui->seqstl, ui->spointsl,
                      ui->psustatusl, ui->sruntime}) {
        l->setTextFormat(Qt::PlainText);
        l->setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
        // A label whose size may change tells its parent to lay out again on
        // every new text: one more event, and a wake of the loop, per label
        // and poll. These are placed by the window and never sized by text.
        l->setFixedSize(l->size());
    }
}

void TPsuFrontpF::PrepareStatisticsGrid()
{
    // StatSGPrepareCanvas: titles centred, values right-justified in the
    // monospace font and the row's colour; column 0 keeps the defaults.
    QTableWidget *grid = ui->StatSG;
    const QFont mono = MonospaceDisplayFont();
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int col = 1; col < grid->columnCount(); ++col) {
            QTableWidgetItem *item = grid->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                grid->setItem(row, col, item);
            }
            if (row == 0) {
                item->setTextAlignment(Qt::AlignCenter);
                continue;
            }
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFont(mono);
            if (row <= 5)
                item->setForeground(TColorToQColor(StatColours[row]));
        }
    }
}

void TPsuFrontpF::clearstatmnClick()
{
    MeasStatistics.Clear(MonotonicMs());
    SendMessage(CommHandle, LinkCommand, 121, 0);
}

void TPsuFrontpF::spointslClick()
{
    MeasStatistics.Paused = !MeasStatistics.Paused;
    ShowPoints();
}

void TPsuFrontpF::ShowPoints()
{
    m_pointsPending = false;
    SetTextIfChanged(ui->spointsl, MeasStatistics.Paused
                                       ? QString::number(MeasStatistics.StatCount) + QStringLiteral(" Points. Paused!")
                                       : QString::number(MeasStatistics.StatCount));
}

void TPsuFrontpF::ShowDiagnostics()
{
    if (!m_diagnostics.pending)
        return;
    const PendingDiagnostics &d = m_diagnostics;
    SetTextIfChanged(ui->psustatusl,
                     m_displayTexts.Diagnostics(d.statusA, d.statusB, d.watchdog, d.linkMs, d.chartPaintMs));
    m_diagnostics.pending = false;
}

void TPsuFrontpF::ShowHiddenDisplayTexts()
{
    m_shownPage = ui->tabInfo->currentWidget();
    if (m_shownPage == ui->Tabstatistic) {
        if (m_pointsPending)
            ShowPoints();
        // Not only at the next reading, which never comes with the link down.
        if (m_statisticsPending)
            ShowStatistics(ReadMeasSnapshot());
    } else if (m_shownPage == ui->infisheet)
        ShowDiagnostics();
}

void TPsuFrontpF::vatittlemnClick()
{
    // The item has ticked or unticked itself.
    if (!ui->vatittlemn->isChecked()) {
        const QString title = TitleOption.get();
        SetApplicationTitle(title.isEmpty() ? AppTitleDefault : QStringLiteral("Zenvold - ") + title);
        setWindowTitle(m_caption);
    }
}
