// The main window's program grids, Control menu and program files, without
// a unit: a stand-in communication window records each request with the
// set-points it would carry; the program clock is set as the link would set it.
#include <QtTest>
#include <QAction>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include "frontp.h"
#include "globalsu.h"
#include "inifile.h"
#include "programfile.h"
#include "textutilu.h"
#include "winmsg.h"
#include "windowsfixture.h"

namespace {

struct Request {
    int code;
    qintptr arg;
    double volt, amp, negAmp;
    bool output;
};

class CommSpy : public RequestSpy<Request> {
public:
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        if (msg == LinkCommand)
            requests.append({int(wParam), lParam, SetVoltage, SetCurrent, SetNegCurrent, OutputRequested});
    }
};

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray ThreeSteps = "[Timing]\nOn001=5\nOff001=3\nBlink001=1\nRuntime001=100\nActive001=1\n"
                              "On002=0\nOff002=0\nBlink002=-1\nRuntime002=50\nActive002=1\n"
                              "[Curve]\nDuration001=5405\nVolt001=1234\nAmpe001=500\n"
                              "Duration002=0\nVolt002=2000\nAmpe002=-1500\n"
                              "Duration003=20\nVolt003=3000\nAmpe003=250\n";

} // namespace

class TestProgramWindow : public QObject, SpiedWindowFixture<CommSpy> {
    Q_OBJECT

    QTemporaryDir dir;

    QTableWidget *curve() { return child<QTableWidget>("vacurvesg"); }
    QTableWidget *channels() { return child<QTableWidget>("programsgrid"); }
    QString cell(QTableWidget *g, int row, int col) { return g->item(row, col) ? g->item(row, col)->text() : QString(); }
    QString path(const QString &name) { return dir.filePath(name); }

    // One pass at a clock value, as the link's update brings it.
    void PassAt(qint32 clock)
    {
        ProgramClock = clock;
        w->ProgramStep();
    }
    void Load(const QByteArray &text, const QString &name = QStringLiteral("p.time"))
    {
        QVERIFY(WriteAll(path(name), text));
        QVERIFY(w->LoadProgram(path(name)));
    }

    // Its rows each load the program afresh and run none of it: a window a
    // passed row leaves holds nothing the next row reads.
    static bool RowsShareTheWindow()
    {
        return QByteArray(QTest::currentTestFunction()) == "editedCellsReachTheFile";
    }

private slots:
    void initTestCase() { InitMessageLayer(); }
    void cleanupTestCase() { EndSharing(); }

    void init()
    {
        if (KeepWindowOfThePreviousRow())
            return;
        InitSharedState();
        OpenWindow([this] { w->ProgramFileDialog = [](bool) { return QString(); }; });
        LinkReady = true;
        LinkIdentified = true;
        MaxVoltage = 15;
        MaxCurrent = 10;
        child<QScrollBar>("voltsb")->setMaximum(150);
        child<QScrollBar>("ampssb")->setMaximum(100);
    }

    void cleanup() { EndRow(RowsShareTheWindow()); }

    void loadShowsTheProgramAndSendsNothing()
    {
        // The operator's set-points, as the unit has them.
        QLineEdit *volt = child<QLineEdit>("volted");
        QLineEdit *amp = child<QLineEdit>("amped");
        volt->setText(QStringLiteral("7"));
        QTest::keyClick(volt, Qt::Key_Return);
        amp->setText(QStringLiteral("2"));
        QTest::keyClick(amp, Qt::Key_Return);
        Settle();
        QCOMPARE(spy->requests.last().volt, 7.0);
        QCOMPARE(spy->requests.last().amp, 2.0);
        spy->requests.clear();
        Load(ThreeSteps);
        QCOMPARE(w->StatusText(), QStringLiteral(" Loaded profile: ") + path("p.time"));   // the whole path
        QCOMPARE(child<QLabel>("selprgl")->text(), QStringLiteral("p.time"));
        QCOMPARE(ProgramFileName, path("p.time"));
        QCOMPARE(curve()->rowCount(), 3);
        const QStringList row1{" 1", "1h 30m", "1.23", "0.50"};
        QCOMPARE((QStringList{cell(curve(), 0, 0), cell(curve(), 0, 2), cell(curve(), 0, 3), cell(curve(), 0, 4)}), row1);
        QCOMPARE(cell(curve(), 1, 4), QStringLiteral("-1.50"));
        QCOMPARE(cell(channels(), 0, 1), QStringLiteral("ON  0m 5s"));
        QCOMPARE(cell(channels(), 0, 4), QStringLiteral("Blink"));
        QCOMPARE(cell(channels(), 1, 1), QStringLiteral("OFF no period"));   // ON and OFF both 0
        QCOMPARE(cell(channels(), 2, 1), QStringLiteral("Done..."));   // run time -1: used up
        QCOMPARE(child<QLabel>("tottimel")->text(), QStringLiteral("1h 30m"));
        // Stopped: the active step shows in the grid and its label, nothing
        // goes to the unit, and the set-points and their edits stay as the unit has them.
        QVERIFY2(spy->requests.isEmpty(), qPrintable(QString::number(spy->codes().size())));
        QCOMPARE(curve()->currentRow(), 0);
        QCOMPARE(child<QLabel>("vacurla")->text(), QStringLiteral("  1.23V   0.50A"));
        QCOMPARE(volt->text(), QStringLiteral("7.00"));
        QCOMPARE(amp->text(), QStringLiteral("2.00"));
        QCOMPARE(SetVoltage.load(), 7.0);
        QCOMPARE(SetCurrent.load(), 2.0);
        QCOMPARE(child<QScrollBar>("voltsb")->value(), 70);
        QVERIFY(!ProgramRunning);
        // The next send carries them, not the step's.
        child<QPushButton>("output")->click();
        Settle();
        QVERIFY(!spy->requests.isEmpty());
        QCOMPARE(spy->requests.last().volt, 7.0);
        QCOMPARE(spy->requests.last().amp, 2.0);
    }

    void defaultProgramFile()
    {
        // Before any load, Save writes "Default.time" in the data folder,
        // which it creates.
        const QString dataDir = DataDir;
        QVERIFY(dataDir.startsWith(QDir::homePath()));
        QCOMPARE(ProgramFileName, dataDir + QStringLiteral("Default.time"));
        QDir(dataDir).removeRecursively();
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + dataDir + QStringLiteral("Default.time"));
        ProgramData back;
        QVERIFY(LoadProgramFile(dataDir + QStringLiteral("Default.time"), back, nullptr, nullptr));
        QCOMPARE(back.Steps.size(), size_t(1));
        QCOMPARE(back.Steps[0].Duration, 0);
        QCOMPARE(back.Channels[0].Total, 0);
    }

    void startRunsStopStops()
    {
        Load(ThreeSteps);
        spy->requests.clear();
        ProgramClock = 0;
        child<QAction>("statstopmenu")->trigger();
        QVERIFY(ProgramRunning);
        QVERIFY(child<QPushButton>("output")->isChecked());
        QVERIFY(OutputRequested);
        // The first step went out, then the output with it.
        QVERIFY(spy->codes().contains(101));
        QCOMPARE(spy->requests.first().volt, 1.234);
        QCOMPARE(spy->requests.first().amp, 0.5);
        Settle();
        QCOMPARE(spy->codes().last(), 103);
        QCOMPARE(ChannelOutputs.load() & 1, 1);
        QVERIFY(child<QCheckBox>("outsgb0")->isChecked());
        // At 5405 s the set-and-continue step 2 (negative current) and step 3 follow.
        spy->requests.clear();
        PassAt(5405);
        PassAt(5405);
        QCOMPARE(spy->codes(), (QList<int>{110, 101, 101}));
        QCOMPARE(spy->requests[0].negAmp, -1.5);
        QCOMPARE(spy->requests[2].volt, 3.0);
        QCOMPARE(spy->requests[2].amp, 0.25);
        QCOMPARE(cell(curve(), 1, 1), QStringLiteral("Done"));
        // Stop: output off, clock kept.
        child<QAction>("statstopmenu")->trigger();
        QVERIFY(!ProgramRunning);
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        QCOMPARE(ProgramClock.load(), 5405);
        // Past the end: done.
        child<QAction>("statstopmenu")->trigger();
        PassAt(5426);
        QVERIFY(!ProgramRunning);
        QVERIFY(ProgramDone);
        QVERIFY(!child<QPushButton>("output")->isChecked());
    }

    void saveWritesWhatTheProgramHolds()
    {
        Load(ThreeSteps);
        // Running for 10 s: the Total column shows the time left, not the run time.
        child<QAction>("statstopmenu")->trigger();
        for (int s = 1; s <= 10; ++s)
            PassAt(s);
        QCOMPARE(cell(channels(), 0, 6), QStringLiteral("1m 30s"));
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + path("p.time"));
        IniFile ini;
        QCOMPARE(ini.load(path("p.time")), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt("Timing", "Runtime001", 0), 100);
        QCOMPARE(ini.readInt("Curve", "Duration001", 0), 5405);   // shown as "1h 30m"
        QCOMPARE(ini.readInt("Curve", "Volt001", 0), 1234);       // shown as "1.23"
        QCOMPARE(ini.readInt("Curve", "Ampe002", 0), -1500);
        // Loaded again after a stop: the clock goes on, so does the run time used.
        child<QAction>("statstopmenu")->trigger();
        Load(ThreeSteps);
        QCOMPARE(w->ProgramRecords().Channels[0].Count, 10);
        QCOMPARE(cell(channels(), 0, 6), QStringLiteral("1m 30s"));
        // A blink value other than 1 shows "Light" yet is kept as it is.
        Load("[Timing]\nBlink001=2\nBlink002=0\nBlink003=1\n[Curve]\nDuration001=5\n", "blink.time");
        QCOMPARE(cell(channels(), 0, 4), QStringLiteral("Light"));
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(ini.load(path("blink.time")), IniFile::LoadResult::Loaded);
        QCOMPARE((QList<int>{ini.readInt("Timing", "Blink001", 9), ini.readInt("Timing", "Blink002", 9),
                             ini.readInt("Timing", "Blink003", 9), ini.readInt("Timing", "Blink004", 9)}),
                 (QList<int>{2, 0, 1, -1}));
        // An edited cell still counts.
        channels()->item(0, 4)->setText(QStringLiteral("Blink"));
        channels()->item(2, 4)->setText(QStringLiteral("Light"));
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(ini.load(path("blink.time")), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt("Timing", "Blink001", 9), 1);
        QCOMPARE(ini.readInt("Timing", "Blink003", 9), -1);
    }

    void savesInThePassThatEndsTheProgram_data()
    {
        // "saveccfgmn" is the communication window's item; its handler is the
        // configuration save.
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("file");
        QTest::newRow("Save actual program!") << "savetimesmn" << "p.time";
        QTest::newRow("Save as") << "saveasmn" << "as.time";
        QTest::newRow("configuration save") << "saveccfgmn" << QString();
    }
    void savesInThePassThatEndsTheProgram()
    {
        // Channel 1 ON 1 s / OFF 1 s for 100 s beside a curve of 6 s. The save
        // is posted before the pass that ends the program and so runs within
        // it (the output toggle's handler lets events in), before the grid
        // shows what that pass counted: the Total cell then lags its record.
        QFETCH(QString, save);
        QFETCH(QString, file);
        const QString written = file.isEmpty() ? ConfigDir + ConfigFileName : path(file);
        QFile::remove(written);
        Load("[Timing]\nOn001=1\nOff001=1\nBlink001=-1\nRuntime001=100\nActive001=1\n"
             "[Curve]\nDuration001=6\nVolt001=1000\nAmpe001=500\n");
        w->ProgramFileDialog = [this](bool) { return path("as.time"); };
        child<QAction>("OnOutpuClearStatMN")->setChecked(true);
        child<QAction>("statstopmenu")->trigger();
        for (int s = 1; s <= 6; ++s)
            PassAt(s);
        QVERIFY(ProgramRunning);
        int saves = 0, savesInPass = 0;
        QObject scope;   // a save that never ran goes with the test
        QMetaObject::invokeMethod(&scope, [&] {
            ++saves;
            savesInPass += ProgramRunning && !child<QPushButton>("output")->isChecked();
            if (save == QStringLiteral("saveccfgmn"))
                w->SaveConfiguration();
            else
                child<QAction>(save)->trigger();
        }, Qt::QueuedConnection);
        PassAt(7);
        QCOMPARE(saves, 1);
        QCOMPARE(savesInPass, 1);
        QVERIFY(!ProgramRunning);
        IniFile ini;
        QCOMPARE(ini.load(written), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt("Timing", "Runtime001", 0), 100);
        QCOMPARE(ini.readInt("Curve", "Duration001", 0), 6);
        QVERIFY(w->ProgramRecords().Channels[0].Count > 0);
        QCOMPARE(w->ProgramRecords().Channels[0].Total, 100);
    }

    void editedCellsReachTheFile_data()
    {
        // "saveccfgmn" is the communication window's item; its handler is the
        // configuration save. "open": the save comes while the cell's editor is
        // still open; it ends the edit as leaving the cell does, with the same check.
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave");   // "Tab", "other cell" or "open"
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("save, channel run time, Tab")
            << "savetimesmn" << "programsgrid" << 0 << 6 << "2m 0s" << "Tab" << "Timing/Runtime001" << 120;
        QTest::newRow("save as, channel ON time, other cell")
            << "saveasmn" << "programsgrid" << 1 << 2 << "7" << "other cell" << "Timing/On002" << 7;
        QTest::newRow("save, step duration, other cell")
            << "savetimesmn" << "vacurvesg" << 2 << 2 << "1m 5s" << "other cell" << "Curve/Duration003" << 65;
        QTest::newRow("save as, step voltage, Tab")
            << "saveasmn" << "vacurvesg" << 0 << 3 << "4x,5" << "Tab" << "Curve/Volt001" << 4500;
        QTest::newRow("save, step duration the check refuses, Tab")
            << "savetimesmn" << "vacurvesg" << 2 << 2 << "zz" << "Tab" << "Curve/Duration003" << -3;
        QTest::newRow("save, step voltage, open")
            << "savetimesmn" << "vacurvesg" << 0 << 3 << "7.5" << "open" << "Curve/Volt001" << 7500;
        QTest::newRow("save, channel run time, open")
            << "savetimesmn" << "programsgrid" << 0 << 6 << "250" << "open" << "Timing/Runtime001" << 250;
        QTest::newRow("save as, step current, open")
            << "saveasmn" << "vacurvesg" << 1 << 4 << "-2,5" << "open" << "Curve/Ampe002" << -2500;
        QTest::newRow("save as, channel ON time, open")
            << "saveasmn" << "programsgrid" << 1 << 2 << "1m" << "open" << "Timing/On002" << 60;
        QTest::newRow("save, step duration the check refuses, open")
            << "savetimesmn" << "vacurvesg" << 2 << 2 << "zz" << "open" << "Curve/Duration003" << -3;
        QTest::newRow("save, step voltage among keys the cell refuses, open")
            << "savetimesmn" << "vacurvesg" << 2 << 3 << "a7b" << "open" << "Curve/Volt003" << 7000;
        QTest::newRow("configuration save, step voltage, open")
            << "saveccfgmn" << "vacurvesg" << 0 << 3 << "7.5" << "open" << "Curve/Volt001" << 7500;
        QTest::newRow("configuration save, channel run time, open")
            << "saveccfgmn" << "programsgrid" << 0 << 6 << "250" << "open" << "Timing/Runtime001" << 250;
    }
    void editedCellsReachTheFile()
    {
        QFETCH(QString, save);
        QFETCH(QString, grid);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        QFETCH(QString, key);
        QFETCH(int, stored);
        Load(ThreeSteps);
        const bool config = save == QStringLiteral("saveccfgmn");
        const QString file = config ? ConfigDir + ConfigFileName
                             : save == QStringLiteral("saveasmn") ? path("edited.time") : path("p.time");
        QFile::remove(path("edited.time"));
        w->ProgramFileDialog = [this](bool) { return path("edited.time"); };
        QTableWidget *g = child<QTableWidget>(grid);
        g->setCurrentCell(row, col);
        g->editItem(g->item(row, col));
        auto *edit = g->viewport()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        if (leave == QStringLiteral("Tab"))
            QTest::keyClick(edit, Qt::Key_Tab);
        else if (leave == QStringLiteral("other cell"))
            g->setCurrentCell(row == 0 ? 1 : 0, col);
        if (config) {
            w->SaveConfiguration();
            QCOMPARE(w->StatusText(), QStringLiteral(" Saved configuration: ") + ConfigFileName);
        } else {
            child<QAction>(save)->trigger();
            QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + file);
        }
        IniFile ini;
        QCOMPARE(ini.load(file), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt(key.section('/', 0, 0), key.section('/', 1), 0), stored);
        // The edit has ended, as after Tab.
        QVERIFY(!g->indexWidget(g->model()->index(row, col)));
    }

    void anOpenEditWaitsWhileTheProgramRuns_data()
    {
        QTest::addColumn<QString>("save");
        QTest::newRow("Save actual program!") << "savetimesmn";
        QTest::newRow("Save as") << "saveasmn";
        QTest::newRow("configuration save") << "saveccfgmn";
    }
    void anOpenEditWaitsWhileTheProgramRuns()
    {
        // While the program runs a save writes the records; the cell being
        // typed in stays the operator's.
        QFETCH(QString, save);
        Load(ThreeSteps);
        const QString file = save == QStringLiteral("saveccfgmn") ? ConfigDir + ConfigFileName
                             : save == QStringLiteral("saveasmn") ? path("edited.time") : path("p.time");
        QFile::remove(path("edited.time"));
        w->ProgramFileDialog = [this](bool) { return path("edited.time"); };
        child<QAction>("statstopmenu")->trigger();
        QVERIFY(ProgramRunning);
        QTableWidget *g = curve();
        g->setCurrentCell(2, 3);
        g->editItem(g->item(2, 3));
        auto *edit = g->viewport()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("7.5"));
        if (save == QStringLiteral("saveccfgmn"))
            w->SaveConfiguration();
        else
            child<QAction>(save)->trigger();
        IniFile ini;
        QCOMPARE(ini.load(file), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt("Curve", "Volt003", 0), 3000);
        QCOMPARE(g->indexWidget(g->model()->index(2, 3)), edit);
        QCOMPARE(edit->text(), QStringLiteral("7.5"));
    }

    void destroyedWhileACellIsEdited_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");   // empty: the pick list's other item
        QTest::newRow("curve, duration") << "vacurvesg" << 1 << 2 << "1m";
        QTest::newRow("curve, V") << "vacurvesg" << 0 << 3 << "7.5";
        QTest::newRow("curve, A") << "vacurvesg" << 2 << 4 << "-1";
        QTest::newRow("channels, ON") << "programsgrid" << 1 << 2 << "9";
        QTest::newRow("channels, Total") << "programsgrid" << 0 << 6 << "250";
        QTest::newRow("channels, Blink pick list") << "programsgrid" << 0 << 4 << QString();
        QTest::newRow("channels, Active pick list") << "programsgrid" << 1 << 5 << QString();
    }
    void destroyedWhileACellIsEdited()
    {
        // The window deleted while shown, as at the program's end: its hide
        // ends the open edit, and no handler of the window being destroyed
        // may run then (the sanitizer build shows one that does).
        QFETCH(QString, grid);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, typed);
        Load(ThreeSteps);
        QApplication::setActiveWindow(w);
        QTableWidget *g = child<QTableWidget>(grid);
        g->setCurrentCell(row, col);
        g->editItem(g->item(row, col));
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && g->isAncestorOf(editor));
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->selectAll();
            QTest::keyClicks(edit, typed);
        } else {
            auto *box = qobject_cast<QComboBox *>(editor);
            QVERIFY(box);
            box->setCurrentIndex(1 - box->currentIndex());
        }
        QVERIFY(w->isVisible());
        CloseWindow();
    }

    void channelCellsInLongForm()
    {
        Load(ThreeSteps);
        child<QAction>("statstopmenu")->trigger();
        PassAt(2);
        QLabel *label = child<QLabel>("totaltimel");
        const ChannelRecord c = w->ProgramRecords().Channels[0];
        QCOMPARE(c.Remain, 3);
        const QString expected[] = {FormatSeconds(c.Remain), FormatSeconds(5), FormatSeconds(3), "1", "ON",
                                    FormatSeconds(100)};
        for (int col = 1; col <= 6; ++col) {
            channels()->setCurrentCell(0, 0);
            channels()->setCurrentCell(0, col);
            Settle();
            QCOMPARE(label->text(), expected[col - 1]);
        }
        // The status column hands the cursor on to the ON column.
        channels()->setCurrentCell(1, 1);
        Settle();
        QCOMPARE(channels()->currentColumn(), 2);
        QCOMPARE(label->text(), FormatSeconds(w->ProgramRecords().Channels[1].Remain));
    }

    void editsReachTheRecords()
    {
        Load(ThreeSteps);
        curve()->item(2, 3)->setText(QStringLiteral("4.5"));
        curve()->item(2, 2)->setText(QStringLiteral("1m 5s"));
        curve()->item(0, 4)->setText(QStringLiteral("abc"));
        channels()->item(0, 6)->setText(QStringLiteral("2m"));
        channels()->item(0, 5)->setText(QStringLiteral("off"));
        QCOMPARE(cell(curve(), 2, 3), QStringLiteral("4.50"));
        QCOMPARE(cell(curve(), 2, 2), QStringLiteral("1m 5s"));
        QCOMPARE(cell(curve(), 0, 4), QStringLiteral("0.00"));
        QCOMPARE(w->ProgramRecords().Steps[2].Duration, 65);
        QCOMPARE(w->ProgramRecords().Channels[0].Total, 120);
        QVERIFY(!w->ProgramRecords().Channels[0].Active);
        QCOMPARE(child<QLabel>("tottimel")->text(), QStringLiteral("1h 31m"));

        // While running an edit stays in the cell until the next pass restores it.
        child<QAction>("statstopmenu")->trigger();
        curve()->item(2, 3)->setText(QStringLiteral("9"));
        QCOMPARE(w->ProgramRecords().Steps[2].Volt, 4.5);
        PassAt(1);
        QCOMPARE(cell(curve(), 2, 3), QStringLiteral("4.50"));
        // A save takes the records: what is typed while it runs is not in them.
        curve()->item(2, 3)->setText(QStringLiteral("x1"));
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + path("p.time"));
        IniFile ini;
        QCOMPARE(ini.load(path("p.time")), IniFile::LoadResult::Loaded);
        QCOMPARE(ini.readInt("Curve", "Volt003", 0), 4500);
    }

    void saveRefusesWhatWouldNotLoadBack()
    {
        const QByteArray four = ThreeSteps + "Duration004=7\nVolt004=4000\nAmpe004=100\n";
        Load(four);
        QCOMPARE(curve()->rowCount(), 4);
        // Each of these would be written clamped and read back as another
        // value: the save says which cell, writes nothing, and the program
        // reloads as it was.
        const struct { int row, col; const char *text, *problem; } cases[] = {
            {1, 3, "3000000", "step 2 V: 3000000 is out of range (-2147483.648 .. 2147483.647)"},
            {3, 4, "-1e7", "step 4 A: -10000000 is out of range (-2147483.648 .. 2147483.647)"},
        };
        for (const auto &c : cases) {
            const QString before = cell(curve(), c.row, c.col);
            curve()->item(c.row, c.col)->setText(QLatin1String(c.text));
            for (QAction *save : {child<QAction>("savetimesmn"), child<QAction>("saveasmn")}) {
                w->ProgramFileDialog = [this](bool) { return path("p.time"); };
                w->ProgramQuestion = [](const QString &, const QString &) { return true; };
                save->trigger();
                QCOMPARE(w->StatusText(), QStringLiteral(" Profile not saved: ") + QLatin1String(c.problem));
                QCOMPARE(ReadAll(path("p.time")), four);
            }
            curve()->item(c.row, c.col)->setText(before);
        }
        // Put back (as the cells show them), the program saves and reloads unchanged.
        const ProgramData saved = w->ProgramRecords();
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + path("p.time"));
        QVERIFY(w->LoadProgram(path("p.time")));
        QCOMPARE(w->StatusText(), QStringLiteral(" Loaded profile: ") + path("p.time"));
        QCOMPARE(w->ProgramRecords().Steps.size(), size_t(4));
        for (size_t i = 0; i < 4; ++i) {
            QCOMPARE(w->ProgramRecords().Steps[i].Duration, saved.Steps[i].Duration);
            QCOMPARE(w->ProgramRecords().Steps[i].Volt, saved.Steps[i].Volt);
            QCOMPARE(w->ProgramRecords().Steps[i].Amp, saved.Steps[i].Amp);
        }
        // A duration that does not parse (-3) and set-points beyond any unit
        // are stored as they are and read back the same.
        curve()->item(2, 2)->setText(QStringLiteral("zz"));
        curve()->item(1, 3)->setText(QStringLiteral("-5"));
        curve()->item(0, 3)->setText(QStringLiteral("20000"));
        channels()->item(0, 3)->setText(QStringLiteral("zz"));
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + path("p.time"));
        QVERIFY(w->LoadProgram(path("p.time")));
        QCOMPARE(w->StatusText(), QStringLiteral(" Loaded profile: ") + path("p.time"));
        QCOMPARE(w->ProgramRecords().Steps[2].Duration, -3);
        QCOMPARE(w->ProgramRecords().Steps[1].Volt, -5.0);
        QCOMPARE(w->ProgramRecords().Steps[0].Volt, 20000.0);
        QCOMPARE(w->ProgramRecords().Channels[0].OffTime, -3);
        QCOMPARE(cell(curve(), 2, 2), QStringLiteral("0s"));
    }

    void saveAsDeclinedLeavesTheFileAlone()
    {
        Load(ThreeSteps);
        const QByteArray other = "[Timing]\n[Curve]\nDuration001=1\n";
        QVERIFY(WriteAll(path("other.time"), other));
        w->ProgramFileDialog = [this](bool save) { return save ? path("other") : QString(); };
        QString asked;
        w->ProgramQuestion = [&asked](const QString &title, const QString &text) {
            asked = title + QLatin1Char('|') + text;
            return false;
        };
        child<QAction>("saveasmn")->trigger();
        QCOMPARE(asked, QStringLiteral("Warning - file exists!|Do you want to overwrite existing file?\n\n") + path("other.time"));
        QCOMPARE(w->StatusText(), QStringLiteral(" Aborted "));
        QCOMPARE(ReadAll(path("other.time")), other);
        // A later Save goes to the program's own file, not the declined one.
        child<QAction>("savetimesmn")->trigger();
        QCOMPARE(ReadAll(path("other.time")), other);
        QCOMPARE(ProgramFileName, path("p.time"));
        // Save as a new name: ".time" is appended and the name is taken.
        w->ProgramFileDialog = [this](bool) { return path("fresh"); };
        child<QAction>("saveasmn")->trigger();
        QCOMPARE(ProgramFileName, path("fresh.time"));
        QCOMPARE(child<QLabel>("selprgl")->text(), QStringLiteral("fresh.time"));
        QCOMPARE(w->StatusText(), QStringLiteral(" Saved profile: ") + path("fresh.time"));
        ProgramData back;
        QVERIFY(LoadProgramFile(path("fresh.time"), back, nullptr, nullptr));
        QCOMPARE(back.Steps[0].Volt, 1.234);
        // Cancelled: still " Aborted ".
        w->ProgramFileDialog = [](bool) { return QString(); };
        child<QAction>("saveasmn")->trigger();
        QCOMPARE(w->StatusText(), QStringLiteral(" Aborted "));
    }

    void damagedAndMissingFiles()
    {
        Load(QByteArray("\x01\x02junk\n[Curve]\nDuration001=abc\nVolt001=99999999999\nDuration002=4\n"), "bad.time");
        QVERIFY2(w->StatusText().startsWith(QStringLiteral(" Loaded profile: ") + path("bad.time") + QStringLiteral(" - 3 bad entries")),
                 qPrintable(w->StatusText()));
        QCOMPARE(curve()->rowCount(), 2);
        QCOMPARE(cell(channels(), 0, 1), QStringLiteral("Done..."));
        QVERIFY(!w->LoadProgram(path("missing.time")));
        QVERIFY(w->StatusText().startsWith(QStringLiteral(" Profile not loaded")));
        QCOMPARE(ProgramFileName, path("bad.time"));
    }

    void curveRows()
    {
        Load(ThreeSteps);
        curve()->setCurrentCell(1, 2);
        child<QPushButton>("insertva")->click();
        QCOMPARE(curve()->rowCount(), 4);
        QCOMPARE(cell(curve(), 3, 0), QStringLiteral(" 4"));
        QCOMPARE(cell(curve(), 1, 3), QStringLiteral("0.00"));
        QCOMPARE(cell(curve(), 2, 3), QStringLiteral("2.00"));
        child<QPushButton>("appendva")->click();
        QCOMPARE(curve()->rowCount(), 5);
        curve()->setCurrentCell(0, 2);
        child<QPushButton>("deleteva")->click();
        QCOMPARE(curve()->rowCount(), 4);
        QCOMPARE(w->ProgramRecords().Steps[1].Volt, 2.0);
        // The program runs what the grid shows.
        child<QAction>("statstopmenu")->trigger();
        QCOMPARE(w->ProgramRecords().Steps.size(), size_t(4));
        QCOMPARE(spy->requests.first().volt, 0.0);
        child<QPushButton>("deleteva")->click();
        QCOMPARE(w->StatusText(), QStringLiteral(" Disabled while program running..."));
        QCOMPARE(curve()->rowCount(), 4);
        // Stopped, every row can go, the last one too; Append brings one back.
        child<QAction>("statstopmenu")->trigger();
        for (int k = 0; k < 6; ++k) {
            curve()->setCurrentCell(0, 2);
            child<QPushButton>("deleteva")->click();
        }
        QCOMPARE(curve()->rowCount(), 0);
        QCOMPARE(w->ProgramRecords().Steps.size(), size_t(0));
        child<QPushButton>("appendva")->click();
        QCOMPARE(curve()->rowCount(), 1);
        QCOMPARE(cell(curve(), 0, 0), QStringLiteral(" 1"));
    }

    void doubleClickOnAStep()
    {
        Load(ThreeSteps);
        curve()->setCurrentCell(1, 1);
        w->vacurvesgDblClick();
        QCOMPARE(w->StatusText(), QStringLiteral(" Not Connected! "));
        PostMessage(MainHandle, FrontpCommand, 1, 0);   // connected
        Settle();
        ShiftDown = false;
        w->vacurvesgDblClick();
        QCOMPARE(w->StatusText(), QStringLiteral(" What about [Shift]? "));
        ShiftDown = true;
        spy->requests.clear();
        w->vacurvesgDblClick();
        QCOMPARE(w->StatusText(), QStringLiteral(" Setting 2.00 V and -1.50 A ..."));
        QCOMPARE(spy->codes(), QList<int>{110});
        QCOMPARE(spy->requests[0].negAmp, -1.5);
        curve()->setCurrentCell(2, 1);
        spy->requests.clear();
        w->vacurvesgDblClick();
        QCOMPARE(spy->codes(), QList<int>{101});
        QCOMPARE(spy->requests[0].volt, 3.0);
        QCOMPARE(spy->requests[0].amp, 0.25);
        child<QAction>("statstopmenu")->trigger();
        w->vacurvesgDblClick();
        QCOMPARE(w->StatusText(), QStringLiteral(" Disabled while program running..."));
        ShiftDown = false;
    }

    void setPositionAndRestart()
    {
        Load(ThreeSteps);
        child<QAction>("statstopmenu")->trigger();
        curve()->setCurrentCell(2, 1);
        bool asked = false;
        w->ProgramQuestion = [&asked](const QString &title, const QString &) {
            asked = title == QStringLiteral("Warning - Reset position!");
            return true;
        };
        spy->requests.clear();
        child<QAction>("setactualmn")->trigger();
        QVERIFY(asked);
        QCOMPARE(spy->codes(), QList<int>{51});
        QCOMPARE(spy->requests[0].arg, qintptr(5405));
        QCOMPARE(child<QAction>("curveposmn")->text(), QStringLiteral("Active line: 3"));
        QCOMPARE(cell(curve(), 2, 1), QStringLiteral("Waiting"));
        // Restart: clock 0 at once, row 1 sent again.
        spy->requests.clear();
        ProgramClock = 700;
        child<QAction>("restartm")->trigger();
        QCOMPARE(ProgramClock.load(), 0);
        QCOMPARE(spy->codes().first(), 50);
        QVERIFY(spy->codes().contains(101));
        QCOMPARE(spy->requests[1].volt, 1.234);
        QVERIFY(ProgramRunning);
    }

    void linkLossStopsTheProgram_data()
    {
        QTest::addColumn<qint32>("clock");
        QTest::newRow("same step") << 3;
        QTest::newRow("past the step's end") << 5406;
    }
    void linkLossStopsTheProgram()
    {
        QFETCH(qint32, clock);
        Load(ThreeSteps);
        child<QAction>("statstopmenu")->trigger();
        QVERIFY(child<QPushButton>("output")->isChecked());
        PostMessage(MainHandle, FrontpCommand, 2, 0);   // the link is gone, the output with it
        Settle();
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(ProgramRunning);
        PostMessage(MainHandle, FrontpCommand, 1, 0);   // connected again
        Settle();
        spy->requests.clear();
        PassAt(clock);
        // The pass does not switch the output on by itself: the program stops,
        // and no step of it goes out, not even one the clock has moved on to.
        QVERIFY(!ProgramRunning);
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!OutputRequested);
        QCOMPARE(spy->codes(), QList<int>());
        QCOMPARE(SetVoltage.load(), 1.234);
        QCOMPARE(SetNegCurrent.load(), 0.0);
        QCOMPARE(w->StatusText(), QStringLiteral(" Program stopped: the output is off"));
        // START continues at the same clock, output on.
        child<QAction>("statstopmenu")->trigger();
        QVERIFY(ProgramRunning);
        QVERIFY(child<QPushButton>("output")->isChecked());
        QCOMPARE(ProgramClock.load(), clock);
    }

    void slowChangeEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("stop") << true;
        QTest::newRow("end of the curve") << false;
    }
    void slowChangeEndsWithTheProgram()
    {
        // A long step's slow change is part way when the program stops or
        // ends: it stops where it stands, the polls after it send nothing new.
        QFETCH(bool, byStop);
        Load("[Curve]\nDuration001=30\nVolt001=10000\nAmpe001=1000\n");
        child<QAction>("animateMN")->setChecked(true);
        child<QAction>("statstopmenu")->trigger();
        for (int k = 0; k < 10; ++k) {
            PostMessage(MainHandle, FrontpCommand, 102, 0);
            Settle();
        }
        PassAt(1);
        QVERIFY(spy->requests.last().volt < 5.0);
        if (byStop)
            child<QAction>("statstopmenu")->trigger();
        else
            PassAt(31);
        QVERIFY(!ProgramRunning);
        QCOMPARE(ProgramDone, !byStop);
        QVERIFY(!child<QPushButton>("output")->isChecked());
        QVERIFY(!spy->requests.last().output);
        const double volt = spy->requests.last().volt;
        const double amp = spy->requests.last().amp;
        QVERIFY(volt > 0.0 && volt < 5.0);
        spy->requests.clear();
        for (int k = 0; k < 60; ++k) {
            PostMessage(MainHandle, FrontpCommand, 102, 0);
            Settle();
        }
        QVERIFY2(!spy->codes().contains(101), qPrintable(QString::number(spy->codes().count(101))));
        QCOMPARE(SetVoltage.load(), volt);
        QCOMPARE(SetCurrent.load(), amp);
    }

    void slowChangeDoesNotFreeze_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("start") << false;
        QTest::newRow("restart") << true;
    }
    void slowChangeDoesNotFreeze()
    {
        // A step of 6 s or more may be approached slowly; the start's and the
        // restart's own sends must not end that approach part way.
        QFETCH(bool, restart);
        Load("[Curve]\nDuration001=60\nVolt001=10000\nAmpe001=1000\nDuration002=60\nVolt002=2000\nAmpe002=1000\n");
        child<QAction>("animateMN")->setChecked(true);
        qint32 clock = 0;
        if (restart) {
            child<QAction>("statstopmenu")->trigger();
            clock = 61;
            for (int k = 0; k < 60; ++k) {
                PostMessage(MainHandle, FrontpCommand, 102, 0);
                Settle();
                PassAt(clock);
            }
            QCOMPARE(spy->requests.last().volt, 2.0);
            spy->requests.clear();
            child<QAction>("restartm")->trigger();
            clock = 0;
        } else {
            child<QAction>("statstopmenu")->trigger();
        }
        QVERIFY(ProgramRunning);
        for (int k = 0; k < 60; ++k) {
            PostMessage(MainHandle, FrontpCommand, 102, 0);   // polls step the change
            Settle();
            if (k % 3 == 0)
                PassAt(clock + k / 10);
        }
        QCOMPARE(spy->requests.last().volt, 10.0);
        QCOMPARE(spy->requests.last().amp, 1.0);
        QVERIFY(spy->requests.last().output);
        int steps = 0;
        for (const Request &r : spy->requests)
            steps += r.code == 101 && r.volt > 2.0 && r.volt < 10.0;
        QVERIFY2(steps > 10, qPrintable(QString::number(steps)));
    }

    void cursorFollowsTheActiveStep()
    {
        Load(ThreeSteps);
        child<QAction>("statstopmenu")->trigger();
        QCOMPARE(curve()->currentRow(), 0);
        // The operator picks row 3 while step 1 runs: the next pass leaves it there.
        curve()->setCurrentCell(2, 1);
        PassAt(1);
        QCOMPARE(curve()->currentRow(), 2);
        PassAt(5405);
        PassAt(5406);
        QCOMPARE(curve()->currentRow(), 2);
        QCOMPARE(w->ProgramRecords().Steps.size(), size_t(3));
    }
};

QTEST_MAIN(TestProgramWindow)
#include "tst_programwindow.moc"
