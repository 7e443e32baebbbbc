// The main window's side of the measurement file and the program log: it
// hands readings to the recorder, shows what the recorder reports, and writes
// the program log line. The rules live in measrecording and programlog.
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QThread>

#include "emnet.h"
#include "exitend.h"
#include "frontp.h"
#include "globalsu.h"
#include "measrecording.h"
#include "programlog.h"
#include "statistics.h"
#include "ui_PsuFrontpF.h"

namespace {

// Longest wait at the end of the program for the last batch.
constexpr int FinalFlushMaxMs = 10000;

void LogToComm(const QString &text)
{
    if (psucomf)
        psucomf->LogLine(text);
}

// One warning box at a time, never modal: recording and the display go on
// while it is open, and a later failure only updates its text.
void ShowFileWarning(QWidget *parent, const QString &text)
{
    // At an end from inside the event loop the log and the status bar say it.
    if (EventLoopGone())
        return;
    static QPointer<QMessageBox> box;
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, MainCaption.get(), text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    } else {
        box->setText(text);
    }
}

} // namespace

void TPsuFrontpF::ConnectRecording()
{
    MeasRecorder.Log = LogToComm;
    MeasRecorder.Status = [this](const QString &text) { SetStatusText(text); };
    MeasRecorder.Warning = [this](const QString &text) { ShowFileWarning(this, text); };
    ui->outindpan->installEventFilter(this);
}

void TPsuFrontpF::AddMeasurement(qint32 flags, double volt, double amp)
{
    MeasRecorder.Add(Connected(), SaveMeasEvery, flags, volt, amp);
}

int TPsuFrontpF::StartSaveThread() { return MeasRecorder.StartSaveThread(); }

void TPsuFrontpF::outindpanClick()
{
    const int r = StartSaveThread();
    SetStatusText(QStringLiteral(" Writing data to measurement file ") + QString::number(r));
    ui->frontstb->repaint();
    QThread::msleep(100);
}

void TPsuFrontpF::FinishRecording() { MeasRecorder.FinalFlush(FinalFlushMaxMs); }

void TPsuFrontpF::WriteProgramLog()
{
    const qint64 clock = ProgramClock;
    if (clock == LastLogClock)
        return;
    LastLogClock = clock;
    SetStatusText(QStringLiteral(" Writing data to log file"));

    ProgramLogHeader h;
    h.programFile = ProgramFileName;
    h.title = TitleOption.get();
    h.address = psucomf ? psucomf->hoste()->text() : QString();
    h.idn = PsuIdn.get();
    h.pud = PsuPud.get();
    const ProgramLogOutcome out =
        AppendProgramLog(DataDir, ProgramStartTime, h, ProgramLogLine(NowDateTime(), LogStatistics, LogFlag));
    if (!out.written) {
        // The interval statistics stay and go into the next line.
        QString oneLine = out.error;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        LogToComm(QStringLiteral("Log to file Error: ") + oneLine);
        ShowFileWarning(this, out.error);
        return;
    }
    if (out.created)
        LogToComm(QStringLiteral("Log to file: ") + out.path);
    LogStatistics.Reset();
}
