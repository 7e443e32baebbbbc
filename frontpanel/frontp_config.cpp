// The main window's side of the configuration file: the values read are put
// into the shared variables, menus and edits, and gathered back from them to
// save. The file's keys, defaults and orders live in configfile.
#include <QAction>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QThread>
#include <cstdio>

#include "configfile.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "inifile.h"
#include "programfile.h"
#include "ui_PsuFrontpF.h"

namespace {

// The text goes to the communication window's log only while that window exists; before it is
// made, or after it is gone, the line is dropped without notice.
void LogToComm(const QString &text)
{
    if (psucomf)
        psucomf->LogLine(text);
}

} // namespace

void TPsuFrontpF::LoadConfiguration()
{
    // The directory is made before reading, so the later save can create the file there even if
    // the folder did not exist yet.
    QDir().mkpath(ConfigDir);
    const QString loadedText = QStringLiteral("Program loaded from Program configuration...");
    // The label and the menu item are looked up by object name; if either is absent, that step is
    // skipped.
    if (auto *l = findChild<QLabel *>(QStringLiteral("selprgl")))
        l->setText(loadedText);
    if (auto *a = findChild<QAction *>(QStringLiteral("selprgmn")))
        a->setText(loadedText);

    const QString path = ConfigDir + ConfigFileName;
    IniFile ini;
    QString error;
    const IniFile::LoadResult loaded = ini.load(path, &error);
    // Only a Failed load is reported. Every later line still runs, so a failed read leaves each
    // setting at the default that ReadConfig gives for an absent key.
    if (loaded == IniFile::LoadResult::Failed) {
        LogToComm(QStringLiteral("Configuration not read, defaults in use: ") + error);
        SetStatusText(QStringLiteral(" Configuration not read: ") + ConfigFileName);
    }
    // The installed font families are passed in so that ReadConfig can pick a monospace family
    // when the file names none.
    const ConfigValues v = ReadConfig(ini, FindMonospaceFont(QFontDatabase().families()));

    // [Device]
    if (psucomf) {
        psucomf->hoste()->setText(v.Address);
        psucomf->porte()->setText(v.Port);
    }
    // The init strings use indices 0 to 5. The macro arrays further down use 1 to 12 and never
    // touch index 0.
    for (int k = 0; k < 6; ++k)
        InitStrings[size_t(k)].set(v.InitStrings[size_t(k)]);
    ResetOnConnect = v.ResetOnConnect;
    StopSequenceAtDisconnect = v.StopSequenceAtDisconnect;
    DoDiscoveryAfterShow = v.DoDiscoveryAfterShow;
    if (psucomf) {
        psucomf->prgrestartmn()->setChecked(v.RestartProgramAtEnd);
        psucomf->fastmodecb()->setChecked(v.FastMode);
        psucomf->autoconnectmn()->setChecked(v.ConnectAutomatically);
        psucomf->psuwebstmn()->setChecked(v.GetWebStatus);
    }
    ui->cur_filter_mn->setChecked(v.CurrentFilter);
    WebPort = v.WebPort;
    PUD2Title = v.PUD2Title;
    // This is read back from the menu item just set, so the flag and the tick agree even if
    // setChecked changed nothing.
    CurrentFilterOn = ui->cur_filter_mn->isChecked();
    // Command 5 is posted, not sent, so the link worker acts on it later. A false value posts
    // nothing and leaves the fast mode as it already is.
    if (v.FastMode)
        PostMessage(CommHandle, LinkCommand, 5, 0);
    SaveMeasEvery = v.SaveMeasEvery;
    GraphAddEvery = v.GraphAddEvery;
    DiscoveryTarget.set(v.DiscoveryTarget);
    DhcpConfigCode.set(v.DhcpConfigCode);

    // [Output]
    OutputCheck = v.OutputCheck;
    CheckRES = v.CheckRES;
    CheckPOW = v.CheckPOW;
    CheckVOLT = v.CheckVOLT;
    CheckAMP = v.CheckAMP;
    MeasDelay = v.MeasDelay;
    ResMIN = v.ResMIN;
    ResMAX = v.ResMAX;
    PowMIN = v.PowMIN;
    PowMAX = v.PowMAX;
    VoltMIN = v.VoltMIN;
    VoltMAX = v.VoltMAX;
    AmpMIN = v.AmpMIN;
    AmpMAX = v.AmpMAX;
    SetVolt = v.SetVolt;
    SetAMP = v.SetAMP;

    // [Program]
    ui->vatittlemn->setChecked(v.TaskbarVAW);
    ui->OnOutpuClearStatMN->setChecked(v.OnOutClearStat);
    ui->ShortDisplayMN->setChecked(v.LessDigits);
    DirForSN = v.DirForSN;
    EnableSearchPSU = v.EnableSearchPSU;
    EnableComm = v.EnableComm;
    EnableAllowFirewall = v.EnableAllowFirewall;
    DisableColorBySN = v.DisableColorBySN;
    // Only a true value posts command 82. A false one keeps the current layout; SaveConfiguration
    // stores IsWideLayout(), not this value.
    if (v.WideWindow)
        PostMessage(MainHandle, FrontpCommand, 82, 0);
    DefaultWatt = v.DefaultWatt;
    DefNegWatt = v.DefNegWatt;
    DefNegAmp = v.DefNegAmp;
    DisplaysFontSize = v.DisplaysFontSize;
    MonospaceFont = v.MonospaceFont;

    // Program sections are read only from a file that truly loaded. Editing starts from a copy of
    // the current records, so a section that is missing or bad leaves its current value, and its
    // name is listed in problems.
    if (loaded == IniFile::LoadResult::Loaded) {
        ProgramData program = ProgramRecords();
        QStringList problems;
        ReadProgramSections(ini, program, &problems);
        SetProgramRecords(program);
        if (!problems.isEmpty())
            LogToComm(QStringLiteral("Configuration file: defaults for ") + problems.join(QStringLiteral(", ")));
        SetStatusText(QStringLiteral(" Loaded configuration: ") + ConfigFileName);
    }

    // [Macro]
    for (int j = 1; j <= 12; ++j) {
        MacroCaptions[size_t(j)] = v.MacroCaptions[size_t(j)];
        MacroCommands[size_t(j)] = v.MacroCommands[size_t(j)];
    }

    // This runs after the records and flags are set: ProgramStep works on the new program. Fonts
    // come last because they use MonospaceFont and DisplaysFontSize from above.
    ProgramStep();
    ui->SearchPSuMN->setEnabled(EnableSearchPSU);
    ui->commmn->setEnabled(EnableComm);
    ui->allowinfirewallMN->setEnabled(EnableAllowFirewall);
    ApplyDisplayFonts();
}

void TPsuFrontpF::ApplyDisplayFonts()
{
    const QString family = MonospaceFont;
    QList<QWidget *> targets{ui->psuwebinfl, ui->psustatusl, ui->sruntime, ui->psuinfost, ui->frontstb,
                             ui->MacroMe,    ui->statv,      ui->stata,    ui->statr,     ui->statp};
    if (psucomf) {
        if (auto *memo = psucomf->findChild<QPlainTextEdit *>(QStringLiteral("LogMemo")))
            targets << memo;
    }
    // An empty family leaves the fonts as they are; only the sizes below still change.
    if (!family.isEmpty()) {
        for (QWidget *w : targets) {
            QFont f = w->font();
            f.setFamily(family);
            w->setFont(f);
        }
    }
    QList<qint32> tried;
    // The size is chosen from the configured size, the screen's vertical DPI and the height of
    // stata. All four value labels get that same size, and tried collects the sizes the fit went
    // through.
    const qint32 size = FitDisplayFontSize(DisplaysFontSize, ui->stata->logicalDpiY(), ui->stata->height(), &tried);
    for (QLabel *l : {ui->stata, ui->statv, ui->statr, ui->statp}) {
        QFont f = l->font();
        f.setPointSize(size);
        l->setFont(f);
    }
    const QByteArray line = FontLine(DisplaysFontSize, family, tried);
    // The line goes straight to stdout and is flushed at once, so it shows even when stdout is a
    // buffered pipe.
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

void TPsuFrontpF::SaveConfiguration()
{
    // The program goes from the records: every edit of a cell has reached
    // them when it ended, and a pass the grid has not shown yet leaves cells
    // behind them. A program that would not load back the same is not written.
    EndProgramCellEdits();
    // A non-empty problem stops the save before the file is read or touched.
    const QString problem = ProgramStoreProblem(ProgramRecords());
    if (!problem.isEmpty()) {
        SetStatusText(QStringLiteral(" Configuration not saved: ") + problem);
        ShowProgramError(problem);
        return;
    }

    // Without the communication window, address, port and its four check items keep ConfigValues'
    // defaults in what WriteConfig is given.
    ConfigValues v;
    if (psucomf) {
        v.Address = psucomf->hoste()->text();
        v.Port = psucomf->porte()->text();
        v.RestartProgramAtEnd = psucomf->prgrestartmn()->isChecked();
        v.FastMode = psucomf->fastmodecb()->isChecked();
        v.ConnectAutomatically = psucomf->autoconnectmn()->isChecked();
        v.GetWebStatus = psucomf->psuwebstmn()->isChecked();
    }
    for (int k = 0; k < 6; ++k)
        v.InitStrings[size_t(k)] = InitStrings[size_t(k)].get();
    v.ResetOnConnect = ResetOnConnect;
    v.StopSequenceAtDisconnect = StopSequenceAtDisconnect;
    v.DoDiscoveryAfterShow = DoDiscoveryAfterShow;
    v.CurrentFilter = ui->cur_filter_mn->isChecked();
    v.WebPort = WebPort;
    v.PUD2Title = PUD2Title;
    v.SaveMeasEvery = SaveMeasEvery;
    v.GraphAddEvery = GraphAddEvery;
    v.DiscoveryTarget = DiscoveryTarget.get();
    v.DhcpConfigCode = DhcpConfigCode.get();

    v.OutputCheck = OutputCheck;
    v.CheckRES = CheckRES;
    v.CheckPOW = CheckPOW;
    v.CheckVOLT = CheckVOLT;
    v.CheckAMP = CheckAMP;
    v.MeasDelay = MeasDelay;
    v.ResMIN = ResMIN;
    v.ResMAX = ResMAX;
    v.PowMIN = PowMIN;
    v.PowMAX = PowMAX;
    v.VoltMIN = VoltMIN;
    v.VoltMAX = VoltMAX;
    v.AmpMIN = AmpMIN;
    v.AmpMAX = AmpMAX;
    v.SetVolt = SetVolt;
    v.SetAMP = SetAMP;

    v.TaskbarVAW = ui->vatittlemn->isChecked();
    v.OnOutClearStat = ui->OnOutpuClearStatMN->isChecked();
    v.LessDigits = ui->ShortDisplayMN->isChecked();
    v.DirForSN = DirForSN;
    v.DisableColorBySN = DisableColorBySN;
    v.EnableSearchPSU = EnableSearchPSU;
    v.EnableComm = EnableComm;
    v.EnableAllowFirewall = EnableAllowFirewall;
    v.WideWindow = IsWideLayout();
    v.MonospaceFont = MonospaceFont;
    v.DisplaysFontSize = DisplaysFontSize;
    v.DefaultWatt = DefaultWatt;
    v.DefNegWatt = DefNegWatt;
    v.DefNegAmp = DefNegAmp;
    for (int j = 1; j <= 12; ++j) {
        v.MacroCaptions[size_t(j)] = MacroCaptions[size_t(j)];
        v.MacroCommands[size_t(j)] = MacroCommands[size_t(j)];
    }

    // The directory is made again in case it was removed after loading.
    QDir().mkpath(ConfigDir);
    const QString path = ConfigDir + ConfigFileName;
    IniFile ini;
    QString error;
    // Keys and sections of the file that this program does not know are kept;
    // a file that cannot be read is not overwritten.
    bool ok = ini.load(path, &error) != IniFile::LoadResult::Failed;
    // The program sections are written through a callback, so WriteConfig decides where they sit
    // among the other sections. The reference to the records is taken only once the save goes
    // ahead.
    if (ok) {
        const ProgramData &program = ProgramRecords();
        WriteConfig(ini, v, [&program](IniFile &file) { WriteProgramSections(file, program); });
        // ok now holds the result of the write, and error holds its reason.
        ok = ini.save(path, &error);
    }
    if (!ok) {
        LogToComm(QStringLiteral("Configuration not saved: ") + error);
        SetStatusText(QStringLiteral(" Configuration not saved: ") + ConfigFileName);
        // The box is shown without blocking and deletes itself when closed. The return skips the
        // "Saved" status text.
        auto *box = new QMessageBox(QMessageBox::Warning, MainCaption.get(),
                                    QStringLiteral("Configuration not saved:\n") + error, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return;
    }
    SetStatusText(QStringLiteral(" Saved configuration: ") + ConfigFileName);
    // repaint draws the status bar at once, not at a later pass of the event loop, so the new text
    // is on screen before this method returns.
    ui->frontstb->repaint();
    QThread::msleep(10);
}
