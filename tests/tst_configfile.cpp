// The configuration file: every key read back as written, the defaults of a
// missing or empty file, malformed files, the order of a new file, and the
// main window loading and saving it in a HOME of the test's own.
#include <QtTest>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "configfile.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "inifile.h"
#include "programfile.h"
#include "widgetlookup.h"
#include "winmsg.h"

namespace {

// Every value of the configuration as "Name=text", in one list.
QStringList Fields(const ConfigValues &v)
{
    // Builds the list in a fixed key order, so the lists from any two ConfigValues line up index
    // by index and a mismatch names its key in the failure message.
    QStringList f;
    // Booleans print as 0 or 1, the same form the file uses for them.
    auto b = [](bool x) { return QString::number(int(x)); };
    // Doubles print with 12 significant digits, enough that values such as 12.345 or -750.5
    // compare as the same text after a trip through the file.
    auto n = [](double x) { return QString::number(x, 'g', 12); };
    f << "Address=" + v.Address << "Port=" + v.Port;
    // Six init strings, at indices 0 to 5.
    for (int k = 0; k < 6; ++k)
        f << QStringLiteral("InitString%1=").arg(k) + v.InitStrings[size_t(k)];
    f << "ResetOnConnect=" + b(v.ResetOnConnect) << "StopSequenceAtDisconnect=" + b(v.StopSequenceAtDisconnect)
      << "DoDiscoveryAfterShow=" + b(v.DoDiscoveryAfterShow) << "RestartProgramAtEnd=" + b(v.RestartProgramAtEnd)
      << "FastMode=" + b(v.FastMode) << "CurrentFilter=" + b(v.CurrentFilter)
      << "ConnectAutomatically=" + b(v.ConnectAutomatically) << "GetWebStatus=" + b(v.GetWebStatus)
      << "WebPort=" + v.WebPort << "PUD2Title=" + b(v.PUD2Title)
      << "SaveMeasEvery=" + QString::number(v.SaveMeasEvery) << "GraphAddEvery=" + QString::number(v.GraphAddEvery)
      << "DiscoveryTarget=" + v.DiscoveryTarget << "DHCPConfigCode=" + v.DhcpConfigCode;
    f << "OutputCheck=" + b(v.OutputCheck) << "CheckRES=" + b(v.CheckRES) << "CheckPOW=" + b(v.CheckPOW)
      << "CheckVOLT=" + b(v.CheckVOLT) << "CheckAMP=" + b(v.CheckAMP) << "MeasDelay=" + QString::number(v.MeasDelay)
      << "ResMIN=" + n(v.ResMIN) << "ResMAX=" + n(v.ResMAX) << "PowMIN=" + n(v.PowMIN) << "PowMAX=" + n(v.PowMAX)
      << "VoltMIN=" + n(v.VoltMIN) << "VoltMAX=" + n(v.VoltMAX) << "AmpMIN=" + n(v.AmpMIN)
      << "AmpMAX=" + n(v.AmpMAX) << "SetVolt=" + n(v.SetVolt) << "SetAMP=" + n(v.SetAMP);
    f << "TaskbarVAW=" + b(v.TaskbarVAW) << "OnOutClearStat=" + b(v.OnOutClearStat)
      << "LessDigits=" + b(v.LessDigits) << "DirForSN=" + b(v.DirForSN)
      << "EnableSearchPSU=" + b(v.EnableSearchPSU) << "EnableComm=" + b(v.EnableComm)
      << "EnableAllowFirewall=" + b(v.EnableAllowFirewall) << "DisableColorBySN=" + b(v.DisableColorBySN)
      << "WideWindow=" + b(v.WideWindow) << "DefaultWatt=" + n(v.DefaultWatt) << "DefNegWatt=" + n(v.DefNegWatt)
      << "DefNegAmp=" + n(v.DefNegAmp) << "DisplaysFontSize=" + QString::number(v.DisplaysFontSize)
      << "MonospaceFont=" + v.MonospaceFont;
    // Macros are listed from 1 to 12, so index 0 of the arrays is not part of any comparison.
    for (int j = 1; j <= 12; ++j)
        f << QStringLiteral("Caption%1=").arg(j) + v.MacroCaptions[size_t(j)]
          << QStringLiteral("Command%1=").arg(j) + v.MacroCommands[size_t(j)];
    return f;
}

// A value for every key that differs from its default.
ConfigValues Unusual()
{
    // Fields are set away from what a default ConfigValues holds, so a key the reader skipped
    // would come back as a default and break the round trip.
    ConfigValues v;
    v.Address = "10.0.0.5";
    v.Port = "5025";
    for (int k = 0; k < 6; ++k)
        v.InitStrings[size_t(k)] = QStringLiteral("syst:init %1;*cls").arg(k);
    v.ResetOnConnect = false;
    v.StopSequenceAtDisconnect = false;
    v.DoDiscoveryAfterShow = true;
    v.RestartProgramAtEnd = true;
    v.FastMode = true;
    v.CurrentFilter = true;
    v.ConnectAutomatically = true;
    v.GetWebStatus = true;
    v.WebPort = "8080";
    v.PUD2Title = false;
    // -1 differs from the 10 that ReadConfig gives for an empty file.
    v.SaveMeasEvery = -1;
    v.GraphAddEvery = 55;
    v.DiscoveryTarget = "127.255.255.255";
    v.DhcpConfigCode = "1234567";
    // Every check flag is true here, the opposite of the 0 written for each of them in a new file.
    v.OutputCheck = v.CheckRES = v.CheckPOW = v.CheckVOLT = v.CheckAMP = true;
    v.MeasDelay = 4321;
    v.ResMIN = 0.001;
    v.ResMAX = 1000.5;
    v.PowMIN = -2.5;
    v.PowMAX = 15000;
    v.VoltMIN = 0.25;
    v.VoltMAX = 60.125;
    v.AmpMIN = 0.002;
    v.AmpMAX = 300;
    v.SetVolt = 12.345;
    v.SetAMP = 0.999;
    v.TaskbarVAW = v.OnOutClearStat = true;
    v.LessDigits = v.DirForSN = false;
    v.EnableSearchPSU = v.EnableComm = v.EnableAllowFirewall = false;
    v.DisableColorBySN = v.WideWindow = true;
    v.DefaultWatt = 1500;
    v.DefNegWatt = -750.5;
    v.DefNegAmp = -12.25;
    v.DisplaysFontSize = 20;
    v.MonospaceFont = "Liberation Mono";
    for (int j = 1; j <= 12; ++j) {
        v.MacroCaptions[size_t(j)] = QStringLiteral("Macro, %1").arg(j);   // a comma stays one value
        v.MacroCommands[size_t(j)] = QStringLiteral("meas:volt?;meas:curr? ;%1").arg(j);
    }
    return v;
}

// Parses text held in memory, with no file on disk, then reads the values. font is the monospace
// font ReadConfig uses when the text names none, as defaults and malformed show, while a
// MonospaceFont key in the text wins over it.
ConfigValues ReadText(const QByteArray &text, const QString &font = QString())
{
    IniFile ini;
    ini.loadData(text);
    return ReadConfig(ini, font);
}

} // namespace

// Each test runs with HOME pointed at a temporary directory, so the configuration folder and file
// are created there.
class TestConfigFile : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // HOME is set before InitMessageLayer and before any InitSharedState, so the shared
        // configuration folder is derived from the temporary directory. init checks this on every
        // test.
        qputenv("HOME", home.path().toLocal8Bit());
        InitMessageLayer();
    }

    void init()
    {
        // Resets the shared globals so that values left by an earlier test cannot carry into the
        // next one.
        InitSharedState();
        QVERIFY(ConfigDir.startsWith(home.path()));
        // Removing and recreating the home directory gives every test a start with no
        // configuration folder or file.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
    }

    // ---- plain values ---------------------------------------------------------------------------

    void roundTripKeyByKey()
    {
        const ConfigValues v = Unusual();
        IniFile ini;
        WriteConfig(ini, v);
        // "other font" is passed to prove that the MonospaceFont key read from the text is used
        // instead of the argument.
        const ConfigValues back = ReadText(ini.data(), QStringLiteral("other font"));
        const QStringList want = Fields(v), got = Fields(back);
        QCOMPARE(got.size(), want.size());
        // Compared key by key rather than as whole lists, so a failure prints the one line that
        // differs.
        for (int k = 0; k < want.size(); ++k)
            QCOMPARE(got.at(k), want.at(k));
        // Every key that is written is read: nothing differs from the defaults unread.
        QVERIFY(Fields(v) != Fields(ConfigValues()));
        // Checks that the written values really differ from a default ConfigValues, so the
        // comparison above could not pass merely because two defaults agree.
        for (int k = 0; k < want.size(); ++k)
            QVERIFY2(want.at(k) != Fields(ConfigValues()).at(k) || want.at(k).startsWith("Caption3") ||
                         want.at(k).startsWith("Command3"),
                     qPrintable(want.at(k)));
    }

    void defaults_data()
    {
        QTest::addColumn<bool>("missingFile");
        QTest::newRow("empty file") << false;
        QTest::newRow("missing file") << true;
    }
    void defaults()
    {
        QFETCH(bool, missingFile);
        const QString path = home.path() + QStringLiteral("/none.ini");
        if (!missingFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        IniFile ini;
        // load reports Missing for an absent file and Loaded for an empty one. Both rows must then
        // read the same defaults.
        QCOMPARE(ini.load(path), missingFile ? IniFile::LoadResult::Missing : IniFile::LoadResult::Loaded);
        const ConfigValues v = ReadConfig(ini, QStringLiteral("DejaVu Sans Mono"));
        ConfigValues want;
        want.MonospaceFont = QStringLiteral("DejaVu Sans Mono");
        // ReadConfig fills macro 3 for an empty file, while a default-constructed ConfigValues
        // leaves it empty. malformed shows that a file giving Caption3 but no Command3 gets an
        // empty command instead.
        want.MacroCaptions[3] = QStringLiteral("Read Identification");
        want.MacroCommands[3] = QStringLiteral("*idn?");
        QCOMPARE(Fields(v), Fields(want));
        // These spot checks pin the defaults by value, because the Fields comparison above would
        // still pass if ConfigValues and ReadConfig changed a default together.
        QCOMPARE(v.Port, QStringLiteral("8462"));
        QCOMPARE(v.InitStrings[0], QStringLiteral("syst:fro:hig"));
        QCOMPARE(v.MeasDelay, 200);
        // ResMIN is kept in the file in thousandths, so 400 there is 0.4 here, as the new-file
        // text below shows.
        QCOMPARE(v.ResMIN, 0.4);
        QCOMPARE(v.DefaultWatt, -1.0);
        QCOMPARE(v.SaveMeasEvery, 10);
        QCOMPARE(v.GraphAddEvery, 20);
    }

    void newFileOrder()
    {
        IniFile ini;
        ConfigValues v;
        v.MonospaceFont = QStringLiteral("Noto Mono");
        // The callback writes extra sections during the save. The expected text shows they land
        // after [Output] and before [Macro].
        WriteConfig(ini, v, [](IniFile &f) {
            f.writeString(QStringLiteral("Timing"), QStringLiteral("Time001"), QStringLiteral("1"));
            f.writeString(QStringLiteral("Curve"), QStringLiteral("V001"), QStringLiteral("2"));
        });
        // The order a new file gets is [Device] (with the init strings after DHCPConfigCode),
        // [Program], [Output], whatever the callback wrote, then [Macro]. The bounds, set points
        // and watt and amp defaults are integers in thousandths: a ResMIN of 0.4 is written as 400
        // and a DefaultWatt of -1 as -1000.
        QString expected = QStringLiteral(
            "[Device]\nAddress=\nPort=8462\nResetOnConnect=1\nStopSequenceAtDisconnect=1\nRestartProgramAtEnd=0\n"
            "FastMode=0\nCurrentFilter=0\nConnectAutomatically=0\nGetWebStatus=0\nWebPort=80\nPUD2Title=1\n"
            "DoDiscoveryAfterShow=0\nSaveMeasEvery=10\nGraphAddEvery=20\nDiscoveryTarget=255.255.255.255\n"
            "DHCPConfigCode=0000000\nInitString0=syst:fro:hig\nInitString1=\n"
            "InitString2=\nInitString3=\nInitString4=\nInitString5=\n"
            "[Program]\nTaskbarVAW=0\nOnOutClearStat=0\nLessDigits=1\nDirForSN=1\nDisableColorBySN=0\n"
            "EnableSearchPSU=1\nEnableComm=1\nEnableAllowFirewall=1\nWideWindow=0\nMonospaceFont=Noto Mono\n"
            "DisplaysFontSize=32\nDefaultWatt=-1000\nDefNegWatt=1000\nDefNegAmp=1000\n"
            "[Output]\nOutputCheck=0\nCheckRES=0\nCheckPOW=0\nCheckVOLT=0\nCheckAMP=0\nMeasDelay=200\nResMIN=400\n"
            "ResMAX=1200\nPowMIN=1300\nPowMAX=1400\nVoltMIN=1500\nVoltMAX=1600\nAmpMIN=1700\nAmpMAX=1800\n"
            "SetVolt=1900\nSetAMP=2000\n"
            "[Timing]\nTime001=1\n[Curve]\nV001=2\n[Macro]\n");
        // Each macro is written as a Caption line followed by a Command line, numbered 1 to 12.
        for (int j = 1; j <= 12; ++j)
            expected += QStringLiteral("Caption%1=\nCommand%1=\n").arg(j);
        // Sections may be set apart by blank lines; the lines themselves are the format.
        QStringList lines = QString::fromUtf8(ini.data()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, expected.split('\n', Qt::SkipEmptyParts));
    }

    // ---- malformed files -----------------------------------------------------------------------

    void malformed()
    {
        // Mixes CRLF line ends, bytes before the first section header, a line without '=', a line
        // of control bytes and brackets, an unknown key, and sections out of the order a new file
        // has. Reading must survive all of them.
        const QByteArray text =
            "\xEF\xBB\xBF[Device]\r\n"
            "Address=192.168.0.151\r\n"
            "this line has no equals sign\r\n"
            "Port=\r\n"                                  // empty: the default
            "ResetOnConnect=0\r\n"
            "StopSequenceAtDisconnect=yes\r\n"           // does not begin with "1": false
            "FastMode=1 (on)\r\n"                        // begins with "1": true
            "SaveMeasEvery=ten\r\n"                      // not a number: the default
            "GraphAddEvery=$40\r\n"                      // hexadecimal
            "Unknown=kept\r\n"
            "\x01\x02 junk ]]] [[\r\n"
            "[Output]\r\n"
            "MeasDelay=3\r\n"
            "ResMIN=400\r\n"
            "ResMAX=1.5\r\n"                             // not an integer: the default
            "[Program]\r\n"
            "DisplaysFontSize=0\r\n"
            "[Macro]\r\n"
            "Caption3=Only a caption\r\n";
        const ConfigValues v = ReadText(text, QStringLiteral("F"));
        QCOMPARE(v.Address, QStringLiteral("192.168.0.151"));
        QCOMPARE(v.Port, QStringLiteral("8462"));
        QVERIFY(!v.ResetOnConnect);
        QVERIFY(!v.StopSequenceAtDisconnect);
        QVERIFY(v.FastMode);
        QCOMPARE(v.SaveMeasEvery, 10);
        // "$40" is read as hexadecimal, 0x40 = 64.
        QCOMPARE(v.GraphAddEvery, 64);
        // MeasDelay=3 is below the lowest allowed delay, so it is raised to 10, as clamps also
        // shows for -5.
        QCOMPARE(v.MeasDelay, 10);
        // ResMIN=400 in thousandths gives 0.4.
        QCOMPARE(v.ResMIN, 0.4);
        // ResMAX=1.5 is not an integer, so the default of 1.2 (written as 1200 in a new file) is
        // used.
        QCOMPARE(v.ResMAX, 1.2);
        // A font size of 0 is replaced by the default of 32.
        QCOMPARE(v.DisplaysFontSize, 32);
        QCOMPARE(v.MacroCaptions[3], QStringLiteral("Only a caption"));
        QCOMPARE(v.MacroCommands[3], QString());
        QCOMPARE(v.MonospaceFont, QStringLiteral("F"));
    }

    void clamps_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("measDelay");
        QTest::addColumn<int>("fontSize");
        // MeasDelay is held to 10 .. 5000. A DisplaysFontSize out of range is not moved to a bound
        // but replaced by the default of 32, while 18 is kept as written.
        QTest::newRow("delay 99999") << "[Output]\nMeasDelay=99999" << 5000 << 32;
        QTest::newRow("delay -5") << "[Output]\nMeasDelay=-5" << 10 << 32;
        QTest::newRow("font -12") << "[Program]\nDisplaysFontSize=-12" << 200 << 32;
        QTest::newRow("font 100000") << "[Program]\nDisplaysFontSize=100000" << 200 << 32;
        QTest::newRow("font 18") << "[Program]\nDisplaysFontSize=18" << 200 << 18;
    }
    void clamps()
    {
        QFETCH(QString, line);
        QFETCH(int, measDelay);
        QFETCH(int, fontSize);
        // Each row holds one section header and one key, so the other of the two values stays at
        // its default: 200 for MeasDelay, 32 for the font size.
        const ConfigValues v = ReadText(line.toUtf8());
        QCOMPARE(v.MeasDelay, measDelay);
        QCOMPARE(v.DisplaysFontSize, fontSize);
    }

    void unknownKeysKeptAndSavingTwiceIsTheSame()
    {
        IniFile ini;
        // An unknown key in a known section, an unknown section and a [Curve] entry must all
        // survive a read and a write of the configuration.
        ini.loadData("[Device]\r\nAddress=1.2.3.4\r\nMyOwnKey=stays\r\n[Elsewhere]\r\nX=1,2,3\r\n"
                     "[Curve]\r\nV010=1\r\n");
        // Writing into the same IniFile that was loaded updates known keys in place and leaves the
        // rest alone. The output uses plain "\n" line ends even though the input used CRLF, as the
        // checks below show.
        WriteConfig(ini, ReadText(ini.data()));
        const QByteArray once = ini.data();
        QVERIFY(once.contains("MyOwnKey=stays\n"));
        QVERIFY(once.contains("[Elsewhere]\nX=1,2,3\n"));
        QVERIFY(once.contains("Address=1.2.3.4\n"));
        IniFile again;
        again.loadData(once);
        // A second load and save of that output must give identical bytes, so repeated saves do
        // not drift.
        WriteConfig(again, ReadText(once));
        QCOMPARE(again.data(), once);
    }

    void commentsAtTheEndKept_data()
    {
        // A file as a first save writes it ([Macro] last), and as every later
        // one leaves it ([Curve], written anew, after [Macro]).
        QTest::addColumn<bool>("curveLast");
        QTest::newRow("macros last") << false;
        QTest::newRow("curve last") << true;
    }

    void commentsAtTheEndKept()
    {
        QFETCH(bool, curveLast);
        // One step is enough for WriteProgramSections to write a [Curve] section.
        ProgramData program;
        program.Steps.resize(1);
        const auto programSections = [&](IniFile &f) { WriteProgramSections(f, program); };
        IniFile ini;
        WriteConfig(ini, ConfigValues(), programSections);
        // A second save erases and rewrites [Curve], which moves it after [Macro]. The check below
        // confirms which section ends the file in each row.
        if (curveLast)
            WriteConfig(ini, ConfigValues(), programSections);
        QCOMPARE(ini.sections().last(), QString::fromLatin1(curveLast ? "Curve" : "Macro"));
        QByteArray text = ini.data();
        const QByteArray lastMacro("Command12=\n");
        // The comment goes right after the last macro line, at the end of [Macro]. That is the end
        // of the file only in the first row.
        const int at = text.indexOf(lastMacro) + lastMacro.size();
        text.insert(at, "; final comment\n");
        // A second comment sits inside a section, just before a key.
        text.replace("Caption4=", "; before a key\nCaption4=");

        // Two saves in a row, each from freshly loaded text, must keep both comments where they
        // were.
        for (int save = 1; save <= 2; ++save) {
            ini.loadData(text);
            WriteConfig(ini, ReadText(text), programSections);
            text = ini.data();
            QVERIFY2(text.contains(lastMacro + "; final comment\n"), text.constData());
            QVERIFY2(text.contains("; before a key\nCaption4=\n"), text.constData());
        }
    }

    // ---- fonts ---------------------------------------------------------------------------------

    void monospaceFont_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QString>("font");
        // Matching ignores case and returns the family in its own spelling. When several
        // recognised names are present, the one met last in the list is returned.
        QTest::newRow("last present wins") << QStringList{"noto mono", "Sans", "DEJAVU SANS MONO"} << "DejaVu Sans Mono";
        QTest::newRow("one") << QStringList{"Liberation Mono"} << "Liberation Mono";
        // Neither name is recognised as a monospace font, so the result is empty.
        QTest::newRow("none") << QStringList{"Courier", "Noto Sans"} << "";
    }
    void monospaceFont()
    {
        QFETCH(QStringList, families);
        QFETCH(QString, font);
        QCOMPARE(FindMonospaceFont(families), font);
    }

    void fitFontSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fitted");
        QTest::addColumn<QList<qint32>>("tried");
        // 32 pt at 96 dpi is 43 px: fits a display of 45.
        QTest::newRow("fits") << 32 << 96.0 << 45 << 32 << QList<qint32>{};
        // At 120 dpi 32 pt is 53 px: lowered until at most 43 px.
        QTest::newRow("lowered") << 32 << 120.0 << 45 << 26 << QList<qint32>{31, 30, 29, 28, 27, 26};
        // 5 pt at 96 dpi is 7 px, far over a height of 1. Sizes go down one at a time to 1 and
        // stop there.
        QTest::newRow("never below 1") << 5 << 96.0 << 1 << 1 << QList<qint32>{4, 3, 2, 1};
        // A size of zero or less is returned unchanged and no other size is tried.
        QTest::newRow("zero ends at once") << 0 << 96.0 << 45 << 0 << QList<qint32>{};
        QTest::newRow("negative ends at once") << -40 << 96.0 << 45 << -40 << QList<qint32>{};
    }
    void fitFontSize()
    {
        QFETCH(int, size);
        QFETCH(double, dpi);
        QFETCH(int, height);
        QFETCH(int, fitted);
        QFETCH(QList<qint32>, tried);
        QList<qint32> got;
        // got collects each smaller size tried, in order, so the test sees the whole descent and
        // not only where it stopped.
        QCOMPARE(FitDisplayFontSize(size, dpi, height, &got), fitted);
        QCOMPARE(got, tried);
        // FontLine joins the size, the found font and the sizes tried into one line ending in a
        // newline.
        QCOMPARE(FontLine(32, QStringLiteral("Noto Mono"), {31, 30}),
                 QByteArray("32 Found Monospace Font: Noto Mono 31 30\n"));
    }

    // ---- the main window ------------------------------------------------------------------------

    void windowLoadsAndSaves()
    {
        // Both windows are created, because the loaded values appear in the communication window's
        // fields and actions, which the checks below read.
        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        // First start: no file.
        w->LoadConfiguration();
        QVERIFY(QDir(ConfigDir).exists());
        QCOMPARE(comm->hoste()->text(), QString());
        QCOMPARE(comm->porte()->text(), QStringLiteral("8462"));
        QCOMPARE(InitStrings[0].get(), QStringLiteral("syst:fro:hig"));
        QCOMPARE(MacroCaptions[3], QStringLiteral("Read Identification"));
        QCOMPARE(MeasDelay.load(), 200);
        QVERIFY(ResetOnConnect && StopSequenceAtDisconnect && PUD2Title && DirForSN);
        QCOMPARE(SaveMeasEvery.load(), 10);
        QVERIFY(!w->StatusText().contains(QStringLiteral("Loaded configuration")));

        // A bound entered in the communication window: 0.0004 ohm is saved as 0.
        ResMIN = 0.0004;
        comm->hoste()->setText(QStringLiteral("127.0.0.1"));
        comm->autoconnectmn()->setChecked(true);
        // Unchecking this action is saved as LessDigits=0, as read back below.
        NamedChild<QAction>(w, "ShortDisplayMN")->setChecked(false);
        MacroCommands[5] = QStringLiteral("*cls");
        // The save is started from the communication window's menu action, the same path a user
        // takes.
        comm->findChild<QAction *>(QStringLiteral("saveccfgmn"))->trigger();
        // The status text begins with a space and names the configuration file.
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved configuration: VarnikPSU.ini"));
        IniFile ini;
        QCOMPARE(ini.load(ConfigDir + ConfigFileName), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readString("Output", "ResMIN"), QStringLiteral("0"));
        QCOMPARE(ini.readString("Device", "Address"), QStringLiteral("127.0.0.1"));
        QCOMPARE(ini.readString("Device", "ConnectAutomatically"), QStringLiteral("1"));
        QCOMPARE(ini.readString("Program", "LessDigits"), QStringLiteral("0"));
        QCOMPARE(ini.readString("Macro", "Command5"), QStringLiteral("*cls"));
        // Both windows are deleted and the shared state is reset before the next start, so
        // whatever it shows can only come from the file.
        delete comm;
        delete w;

        // The next start reads it back.
        InitSharedState();
        w = new TPsuFrontpF;
        comm = new Tpsucomf;
        w->LoadConfiguration();
        QCOMPARE(comm->hoste()->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(comm->autoconnectmn()->isChecked());
        QVERIFY(!NamedChild<QAction>(w, "ShortDisplayMN")->isChecked());
        QCOMPARE(ResMIN.load(), 0.0);
        QCOMPARE(MacroCommands[5], QStringLiteral("*cls"));
        QCOMPARE(w->StatusText(), QStringLiteral(" Loaded configuration: VarnikPSU.ini"));
        delete comm;
        delete w;
    }

    void windowAppliesEveryKey()
    {
        // The file is written beforehand with every key set away from its default.
        QDir().mkpath(ConfigDir);
        IniFile ini;
        WriteConfig(ini, Unusual());
        QVERIFY(ini.save(ConfigDir + ConfigFileName));
        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        w->LoadConfiguration();
        // Delivers the events posted while loading before the save reads the state back.
        QCoreApplication::sendPostedEvents();
        // Saved again at once, the file says the same.
        w->SaveConfiguration();
        IniFile back;
        QCOMPARE(back.load(ConfigDir + ConfigFileName), IniFile::LoadResult::Loaded);
        // The file saved by the window must read back as the same values that were written, key
        // for key.
        QCOMPARE(Fields(ReadConfig(back, QString())), Fields(Unusual()));
        // EnableComm=0 leaves the commmn action disabled, FastMode=1 checks the fast-mode box, and
        // CurrentFilter=1 sets CurrentFilterOn.
        QVERIFY(!NamedChild<QAction>(w, "commmn")->isEnabled());
        QVERIFY(comm->fastmodecb()->isChecked());
        QVERIFY(CurrentFilterOn);
        delete comm;
        delete w;
    }

    void windowKeepsTheProgram()
    {
        // The program's channels and steps travel through [Timing] and [Curve];
        // a save after deleting steps keeps only the steps left.
        ProgramData program;
        // Channel 0's fields come back from [Timing], where its Total is written as Runtime001.
        program.Channels[0].OnTime = 5;
        program.Channels[0].OffTime = 7;
        program.Channels[0].Blink = 1;
        program.Channels[0].Active = true;
        program.Channels[0].Total = 3600;
        program.Steps.resize(10);
        for (int i = 0; i < 10; ++i)
            program.Steps[size_t(i)] = {1.234 + i, 0.5, 10 + i, 0};
        QDir().mkpath(ConfigDir);
        IniFile ini;
        WriteConfig(ini, ConfigValues(), [&](IniFile &f) { WriteProgramSections(f, program); });
        QVERIFY(ini.save(ConfigDir + ConfigFileName));

        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        w->LoadConfiguration();
        const ProgramData &loaded = w->ProgramRecords();
        QCOMPARE(int(loaded.Steps.size()), 10);
        QCOMPARE(loaded.Steps[3].Volt, 4.234);
        QCOMPARE(loaded.Steps[9].Duration, 19);
        QCOMPARE(loaded.Channels[0].OnTime, 5);
        QCOMPARE(loaded.Channels[0].Total, 3600);

        // Cutting the steps from 10 to 4 checks that the save removes the old keys 005 to 010
        // rather than leaving them in the file.
        ProgramData fewer = loaded;
        fewer.Steps.resize(4);
        w->SetProgramRecords(fewer);
        w->SaveConfiguration();
        IniFile back;
        QCOMPARE(back.load(ConfigDir + ConfigFileName), IniFile::LoadResult::Loaded);
        const QStringList curveKeys = back.keys("Curve");
        QVERIFY(curveKeys.contains(QStringLiteral("Duration004")));
        QVERIFY(!curveKeys.contains(QStringLiteral("Duration005")));
        // Keys are numbered from 001, so Volt004 is step index 3. Its 4.234 V is stored in
        // thousandths as 4234.
        QCOMPARE(back.readString("Curve", "Volt004"), QStringLiteral("4234"));
        QCOMPARE(back.readString("Timing", "Runtime001"), QStringLiteral("3600"));
        // Erased and written anew, [Curve] moves to the end of an existing file.
        QCOMPARE(back.sections().last(), QStringLiteral("Curve"));

        // A set-point that would be written clamped stops the save; the file stays.
        const QByteArray before = back.data();
        // 3e6 V is 3e9 in thousandths, beyond what a 32-bit integer holds. The range in the
        // message is that integer range divided by 1000.
        fewer.Steps[1].Volt = 3e6;
        w->SetProgramRecords(fewer);
        // The dialog hook is replaced by one that returns an empty string, so no message box waits
        // for a user during the test.
        w->ProgramFileDialog = [](bool) { return QString(); };   // no message box
        w->SaveConfiguration();
        // The message numbers steps from 1, so Steps[1] is reported as step 2.
        QCOMPARE(w->StatusText(),
                 QStringLiteral(" Configuration not saved: step 2 V: 3000000 is out of range (-2147483.648 .. 2147483.647)"));
        QCOMPARE(back.load(ConfigDir + ConfigFileName), IniFile::LoadResult::Loaded);
        // The file on disk is byte for byte what it was before the refused save.
        QCOMPARE(back.data(), before);
        delete comm;
        delete w;
    }

    // The display font is the largest that fits the current display as the
    // form stores it (45 pixels high); the other three displays follow.
    void displaysFitTheStoredForm()
    {
        QDir().mkpath(ConfigDir);
        IniFile ini;
        // Only DisplaysFontSize is stored, at 34 pt. Everything else comes from the defaults.
        ini.writeInt(QStringLiteral("Program"), QStringLiteral("DisplaysFontSize"), 34);
        QVERIFY(ini.save(ConfigDir + ConfigFileName));
        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        w->LoadConfiguration();
        auto *stata = NamedChild<QLabel>(w, "stata");
        const double dpi = stata->logicalDpiY();
        // Converts points to pixels at the label's vertical dpi, the same rule as the fitFontSize
        // rows: 32 pt at 96 dpi is 43 px.
        auto pixels = [dpi](int size) { return qRound(size * dpi / 72.0); };
        const int size = stata->font().pointSize();
        // The chosen size leaves at least one pixel to spare below the 45-pixel display.
        QVERIFY2(pixels(size) + 1 < 45, qPrintable(QString::number(size)));
        // Either 34 fitted as stored, or one point more would not fit, so the chosen size is the
        // largest that fits.
        QVERIFY(size == 34 || pixels(size + 1) + 1 >= 45);
        // The other three displays get the same point size as stata.
        for (const char *name : {"statv", "statr", "statp"})
            QCOMPARE(NamedChild<QLabel>(w, name)->font().pointSize(), size);
        delete comm;
        delete w;
    }

    void unreadableFileIsNotOverwritten()
    {
        // A folder where the file should be: read as defaults, never replaced.
        QDir().mkpath(ConfigDir + ConfigFileName);
        auto *w = new TPsuFrontpF;
        auto *comm = new Tpsucomf;
        w->LoadConfiguration();
        // The load falls back to defaults, such as the port 8462.
        QCOMPARE(comm->porte()->text(), QStringLiteral("8462"));
        w->SaveConfiguration();
        // The save refuses, reports this in the status text, and leaves the directory in place.
        QVERIFY(w->StatusText().startsWith(QStringLiteral(" Configuration not saved")));
        QVERIFY(QFileInfo(ConfigDir + ConfigFileName).isDir());
        delete comm;
        delete w;
    }
};

// Creates the application object and runs every private slot of TestConfigFile as a test, with
// init called before each one.
QTEST_MAIN(TestConfigFile)
#include "tst_configfile.moc"
