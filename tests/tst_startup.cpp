// Start-up: help and version output, command line, windows and the connect decision.
#include <QtTest>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "psusim.h"
#include "startup.h"
#include "winmsg.h"
#include "waits.h"

namespace {
// Stands in for the communication window's message handler.
class LinkCommandSpy : public QObject, public TMessageWindow {
public:
    // Records the wParam of LinkCommand messages only and ignores every other message, so codes
    // lists the link commands in the order they were delivered.
    void UserMessage(int msg, qintptr wParam, qintptr) override
    {
        if (msg == LinkCommand)
            codes << int(wParam);
    }
    QList<int> codes;
};

// Owns the four windows that StartProgram returns and deletes them when a test's scope ends, so
// each test starts its windows afresh.
struct Started {
    StartedWindows w;
    ~Started()
    {
        delete w.msgWindow;
        delete w.graph;
        delete w.comm;
        delete w.main;
    }
};
}

class TestStartup : public QObject {
    Q_OBJECT
private:
    // Runs the real binary named by the VPQCTL_BIN environment variable, with QT_QPA_PLATFORM and
    // DISPLAY removed, and returns only its standard output; exitCode is -1 when the process did
    // not end normally.
    QByteArray runProgram(const QStringList &args, int *exitCode)
    {
        QProcess p;
        p.setProgram(qEnvironmentVariable("VPQCTL_BIN"));
        p.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));   // must answer without any display
        p.setProcessEnvironment(env);
        p.start();
        // If the program has not finished within SoonMs it is killed and reaped; its exit status
        // is then not NormalExit, so the caller sees -1.
        if (!p.waitForFinished(SoonMs)) {
            p.kill();
            p.waitForFinished();
        }
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

private slots:
    // Runs before every test function and every data row, so shared globals set by one start do
    // not leak into the next.
    void init() { InitSharedState(); }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        // Any of the four help forms is answered early; "--help" on its own is not.
        QTest::newRow("?") << QStringList{"?"} << "help";
        QTest::newRow("/?") << QStringList{"/?"} << "help";
        QTest::newRow("-?") << QStringList{"-?"} << "help";
        QTest::newRow("--help?") << QStringList{"--help?"} << "help";
        QTest::newRow("-v") << QStringList{"-v"} << "version";
        // Only the first argument decides: "-v" followed by more options still prints the version,
        // while "-v" or "?" in second place gives no early answer.
        QTest::newRow("-v then more") << QStringList{"-v", "-a", "x"} << "version";
        QTest::newRow("--help") << QStringList{"--help"} << "none";
        QTest::newRow("-v second") << QStringList{"-n", "-v"} << "none";
        QTest::newRow("? second") << QStringList{"-n", "?"} << "none";
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QByteArray out;
        // EarlyRequest returns true and fills out when the arguments ask only for help or version
        // text, so the program can answer before it creates any window.
        const bool early = EarlyRequest(args, out);
        QCOMPARE(early, kind != "none");
        if (kind == "help")
            QCOMPARE(out, HelpOutput());
        if (kind == "version")
            QCOMPARE(out, QByteArray("1.14.90.410\n"));
    }

    void helpBytes()
    {
        const QByteArray help = HelpOutput();
        // The exact byte count and newline count pin the help layout; any change to the text must
        // update both numbers.
        QCOMPARE(help.size(), 614);
        QCOMPARE(help.count('\n'), 17);
        QVERIFY(help.startsWith("Varnik PSU Control for Delta Elektronika BV PSU's Quorvin series  1.14.90.410\n"
                                "Command line options: \n"));
        QVERIFY(help.contains("\n -b  colour of bar for identification, decimal numeric value, $hex or colour name \n"));
        QVERIFY(help.contains("\n     in *PUD use \"B:yellow\" to use colour stored  in the PSU\n"));
        QVERIFY(help.endsWith(" -v  show file version\n\nvpqctl.exe -a 192.168.0.151\n"));
    }

    void realProgramAnswersWithoutDisplay()
    {
        int rc = -2;
        // The binary must print exactly the in-process help bytes and exit with 0 while no display
        // is configured.
        QCOMPARE(runProgram({"?"}, &rc), HelpOutput());
        QCOMPARE(rc, 0);
        QCOMPARE(runProgram({"-v"}, &rc), QByteArray("1.14.90.410\n"));
        QCOMPARE(rc, 0);
    }

    void commandLineParsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("connect");
        QTest::addColumn<bool>("noconnect");
        // Short and long forms must give identical results; the long form carries its value after
        // '='.
        QTest::newRow("short") << QStringList{"-t", "Bench 3", "-a", "10.0.0.5", "-c"} << "Bench 3" << "10.0.0.5" << true << false;
        QTest::newRow("long") << QStringList{"--title=Bench 3", "--address=10.0.0.5", "--connect"} << "Bench 3" << "10.0.0.5" << true << false;
        // A trailing option with no value yields an empty value rather than an error.
        QTest::newRow("value missing") << QStringList{"-t"} << "" << "" << false << false;
        // Unknown short and long options are skipped without swallowing the "-n" that follows
        // them.
        QTest::newRow("unknown ignored") << QStringList{"-x", "--weird=1", "-n"} << "" << "" << false << true;
        QTest::newRow("repeated: last wins") << QStringList{"-a", "1.1.1.1", "-a", "2.2.2.2"} << "" << "2.2.2.2" << false << false;
    }
    void commandLineParsing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(QString, address);
        QFETCH(bool, connect);
        QFETCH(bool, noconnect);
        CommandLine cmd(args);
        QCOMPARE(cmd.optionValue('t', "title"), title);
        QCOMPARE(cmd.optionValue('a', "address"), address);
        QCOMPARE(cmd.hasOption('c', "connect"), connect);
        QCOMPARE(cmd.hasOption('n', "noconnect"), noconnect);
    }

    void startOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("autoconnect");
        QTest::addColumn<bool>("shift");   // held at start
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QList<int>>("codes");
        // Expected codes are in posting order. "-n" overrides both "-c" and autoconnect. Shift
        // held at start suppresses only autoconnect, not "-c". "-f" posts 5 ahead of any connect
        // codes 2, 1.
        QTest::newRow("nothing") << QStringList{} << false << false << false << QList<int>{};
        QTest::newRow("-c") << QStringList{"-c"} << false << false << true << QList<int>{2, 1};
        QTest::newRow("-n") << QStringList{"-n"} << true << false << false << QList<int>{};
        QTest::newRow("-c -n") << QStringList{"-c", "-n"} << false << false << false << QList<int>{};
        QTest::newRow("auto") << QStringList{} << true << false << true << QList<int>{2, 1};
        QTest::newRow("auto, Shift held") << QStringList{} << true << true << false << QList<int>{};
        QTest::newRow("-c, Shift held") << QStringList{"-c"} << true << true << true << QList<int>{2, 1};
        QTest::newRow("-f -c") << QStringList{"-f", "-c"} << false << false << true << QList<int>{5, 2, 1};
        QTest::newRow("-f") << QStringList{"-f"} << false << false << false << QList<int>{5};
    }
    void startOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, autoconnect);
        QFETCH(bool, shift);
        QFETCH(bool, connects);
        QFETCH(QList<int>, codes);
        Started s;
        LinkCommandSpy spy;
        // StartProgram receives the parsed command line, a hook called with the new windows before
        // the connect decision, and a function reporting whether Shift is held. The hook registers
        // the spy as the communication window, so the codes posted to CommHandle reach it.
        s.w = StartProgram(
            CommandLine(args),
            [&](StartedWindows &w) {
                // What the configuration would have set; the spy sees the posted codes.
                w.comm->autoconnectmn()->setChecked(autoconnect);
                CommHandle = RegisterMessageWindow(&spy, &spy);
            },
            [shift] { return shift; });
        // Posted messages are delivered only when events are processed; flushing them here lets
        // the spy's list be checked at once.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(s.w.connectRequested, connects);
        QCOMPARE(spy.codes, codes);
        // Shift at start decides only the connect: later the key alone sets
        // ShiftDown, which keeps the slave refusal and slow change.
        QVERIFY(!ShiftDown);
        QVERIFY(MainHandle != 0 && CommHandle != 0 && GraphHandle != 0 && MsgWindowHandle != 0);
        // The message window exists with a handle and a fixed title but stays hidden.
        QVERIFY(!s.w.msgWindow->isVisible());
        QCOMPARE(s.w.msgWindow->windowTitle(), QStringLiteral("VarnikQPSU_msgw_tmp"));
    }

    void titlePositionAndBar()
    {
        Started s;
        s.w = StartProgram(CommandLine({"-t", "Bench 3", "-l", "100", "-u", "abc", "-b", "yellow"}));
        // The "-t" value is appended with " - " to both the application title and the
        // communication window's title.
        QCOMPARE(ApplicationTitle(), QStringLiteral("Zenvold - Bench 3"));
        QCOMPARE(s.w.comm->windowTitle(), QStringLiteral("PSU  Communication - Bench 3"));
        QVERIFY(TitleFromOption);
        QCOMPARE(TitleOption.get(), QStringLiteral("Bench 3"));
        QVERIFY(PositionFromOption);
        // With "-l 100" and a non-numeric "-u", x takes the option while y ends at 10.
        QCOMPARE(s.w.main->x(), 100);
        QCOMPARE(s.w.main->y(), 10);
        // TColor keeps red in the low byte and blue in the high byte, so yellow (full red and
        // green, no blue) is 0x00FFFF.
        QCOMPARE(BarColour.load(), TColor(0x00FFFF));
        QVERIFY(BarColourSet);
        QVERIFY(OptionBarColourSet);
    }

    void badBarColourSetsNothing()
    {
        Started s;
        s.w = StartProgram(CommandLine({"-b", "nonsense"}));
        // An unrecognised colour name leaves both the bar flag and OptionBarColour at their
        // defaults. Without "-l" or "-u", the position is not taken from options.
        QVERIFY(!BarColourSet);
        QCOMPARE(OptionBarColour.load(), clDefault);
        QVERIFY(!PositionFromOption);
    }

    void infoPanel()
    {
        {
            Started s;
            s.w = StartProgram(CommandLine({"-a", "10.0.0.5"}));
            // The info label's exact text, spelling included, and the host field both carry the
            // "-a" address.
            QCOMPARE(s.w.main->psuinfost()->text(), QStringLiteral("Connnect to: 10.0.0.5"));
            QCOMPARE(s.w.comm->hoste()->text(), QStringLiteral("10.0.0.5"));
        }
        {
            Started s;
            s.w = StartProgram(CommandLine({}));
            // Without an address the label shows the twelve-line first-use hint, and the info
            // sheet is the current tab.
            QCOMPARE(s.w.main->psuinfost()->text(), FirstUseHint);
            QCOMPARE(FirstUseHint.count('\n'), 11);
            QCOMPARE(s.w.main->tabInfo()->currentWidget(), s.w.main->infisheet());
        }
    }

    // Without a configuration file the defaults hold: the unit is reset before it
    // is identified and gets "syst:fro:hig" first; an address option wins over the file.
    void startWithoutConfigurationFile()
    {
        // Pointing HOME at an empty temporary directory means no configuration file is found.
        // InitSharedState is run again so the folders follow the new HOME.
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        InitSharedState();
        PsuSim sim(SimProfile::Plain);
        // The simulator is started with port 0, and the port it actually listens on is read back
        // with sim.port().
        QVERIFY(sim.start(0));
        {
            Started s;
            s.w = StartProgram(CommandLine({"-a", "127.0.0.1", "-p", QString::number(sim.port()), "-c"}));
            QVERIFY(QFileInfo(ConfigDir).isDir());
            QVERIFY(ResetOnConnect && StopSequenceAtDisconnect && PUD2Title && DirForSN);
            QCOMPARE(SaveMeasEvery.load(), 10);
            QCOMPARE(GraphAddEvery.load(), 20);
            QCOMPARE(MacroCommands[3], QStringLiteral("*idn?"));
            QVERIFY(QTest::qWaitFor([] { return LinkReady.load(); }, SoonMs));
            const QStringList lines = sim.transcript();
            // indexOf returns -1 when a line is missing, so the single check proves that both
            // lines exist and that "*rst" came before the first identification query.
            const int rst = lines.indexOf(QStringLiteral("*rst"));
            const int idn = lines.indexOf(QRegularExpression(QStringLiteral("^\\*IDN\\?")));
            QVERIFY(rst >= 0 && idn > rst);
            QVERIFY(sim.highlights() >= 1);
            // Link command 3 ends the link. The test then waits for the client worker threads to
            // stop and for the simulator to see every connection closed, allowing up to 20 s for
            // the latter.
            SendMessage(CommHandle, LinkCommand, 3, 0);
            QVERIFY(QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, SoonMs));
            QVERIFY(QTest::qWaitFor([&] { return sim.openConnections() == 0; }, 20000));
            // The link's end stopped the unit's sequence.
            QVERIFY(sim.transcript().contains(QStringLiteral("prog:sel:sta stop")));
        }
        // Restores HOME and recomputes the folders, so later tests use the real locations again.
        qputenv("HOME", oldHome);
        InitFolders();
    }

    void folders()
    {
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/op");
        InitFolders();
        QCOMPARE(ConfigDir, QStringLiteral("/home/op/.config/Varnik Tolvrek Service/PSU Zenvold/"));
        QCOMPARE(DataDir, QStringLiteral("/home/op/Varnik Tolvrek Service/PSU Zenvold/"));
        // With HOME empty and none of TEMP, TMP or TMPDIR set, the folders fall back to /tmp.
        // Setting TMP afterwards moves them under that directory.
        qputenv("HOME", "");
        for (const char *v : {"TEMP", "TMP", "TMPDIR"})
            qunsetenv(v);
        InitFolders();
        QCOMPARE(ConfigDir, QStringLiteral("/tmp/.config/Varnik Tolvrek Service/PSU Zenvold/"));
        qputenv("TMP", "/var/tmp");
        InitFolders();
        QCOMPARE(DataDir, QStringLiteral("/var/tmp/Varnik Tolvrek Service/PSU Zenvold/"));
        qputenv("HOME", home);
        // InitFolders leaves the timing values as InitSharedState set them. GraphAddEvery is 10
        // here, whereas it was 20 after a start without a configuration file.
        QCOMPARE(PollInterval.load(), 86);
        QCOMPARE(GraphAddEvery.load(), 10);
    }
};

// Creates the application object and runs every private slot as a test. The moc include supplies
// the meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
