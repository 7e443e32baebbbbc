// Program files: round trips by content, the row-count rule, damaged files.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "inifile.h"
#include "programfile.h"

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte went out. A short write counts as a failure.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Content as text, so QCOMPARE shows what differs.
QStringList Content(const ProgramData &p)
{
    // Lists channels first, then steps, and leaves out Count, State and Remain. Comparisons
    // therefore cover only what a program file stores.
    QStringList out;
    for (const ChannelRecord &c : p.Channels)
        out << QStringLiteral("ch %1 %2 %3 %4 %5").arg(c.OnTime).arg(c.OffTime).arg(c.Blink).arg(c.Total).arg(c.Active);
    // Fifteen significant digits let a value that is off by less than a thousandth still show as a
    // difference.
    for (const CurveStepRecord &s : p.Steps)
        out << QStringLiteral("st %1 %2 %3").arg(s.Duration).arg(s.Volt, 0, 'g', 15).arg(s.Amp, 0, 'g', 15);
    return out;
}

// Every field differs by index k, and Count, State and Remain hold nonzero run state so tests can
// see that they are neither saved nor overwritten. For example, k = 2 gives OnTime 12, OffTime
// 10810, Blink -1, Total 172807 and Active false.
ProgramData Sample()
{
    ProgramData p;
    for (int k = 0; k < ProgramChannels; ++k) {
        ChannelRecord &c = p.Channels[size_t(k)];
        c.OnTime = 10 + k;
        c.OffTime = 5405 * k;          // "1h 30m" on the grid for k = 1: not its value
        c.Blink = k % 2 ? 1 : -1;
        c.Total = 86400 * k + 7;
        c.Active = k % 3 == 0;
        c.Count = 99;                  // run state is not saved
        c.State = 1;
    }
    // The five steps mix a fraction, zero, a tiny value, negative currents and a duration past a
    // full day. All three arrays have the five entries the loop reads.
    const double volts[] = {1.234, 12.5, 0.001, 0.0, 150.0};
    const double amps[] = {0.5, -2.25, 0.999, -0.001, 3.0};
    const qint32 durs[] = {5405, 0, 3, 86401, 20};
    for (int j = 0; j < 5; ++j) {
        CurveStepRecord s;
        s.Volt = volts[j];
        s.Amp = amps[j];
        s.Duration = durs[j];
        s.Remain = 17;
        p.Steps.push_back(s);
    }
    return p;
}

} // namespace

// All test functions share m_dir, so a file name such as edge.time is written over by each row
// that uses it.
class TestProgramFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void roundTrip();
    void fileLayout();
    void keepsOtherSectionsAndErasesCurve();
    void rowCountRule_data();
    void rowCountRule();
    void damagedFiles_data();
    void damagedFiles();
    void unreadableAndUnwritable();
    void valuesTheReaderRefusesAreNotSaved_data();
    void valuesTheReaderRefusesAreNotSaved();
    void saveAsName_data();
    void saveAsName();
};

void TestProgramFile::roundTrip()
{
    const ProgramData p = Sample();
    QString error;
    QVERIFY(SaveProgramFile(path("a.time"), p, &error));
    ProgramData back;
    QStringList problems;
    QVERIFY(LoadProgramFile(path("a.time"), back, &problems, &error));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Thousandths: the values as stored, durations exact.
    ProgramData expected = p;
    // The expected values pass through the same ToThousandths rounding as the saver. Remain keeps
    // its 17, but Content does not show it.
    for (CurveStepRecord &s : expected.Steps) {
        s.Volt = ToThousandths(s.Volt) * 0.001;
        s.Amp = ToThousandths(s.Amp) * 0.001;
    }
    QCOMPARE(Content(back), Content(expected));
    // Checks the values as numbers, beside their text in Content.
    QCOMPARE(back.Steps[0].Duration, 5405);
    QCOMPARE(back.Steps[0].Volt, 1.234);
    // Save, load, save gives the same file.
    QVERIFY(SaveProgramFile(path("b.time"), back, &error));
    QCOMPARE(ReadAll(path("b.time")), ReadAll(path("a.time")));

    // Loading into a program that has run: the stored values change, the
    // run time the channels have used and the steps' time left stay (only a
    // restart clears them).
    ProgramData running = Sample();
    // The target has fewer steps than the file, so the load must add rows. Row 1 keeps its old
    // Remain of 17, and the added row 2 starts at 0.
    running.Steps.resize(2);
    // A null problem list is accepted.
    QVERIFY(LoadProgramFile(path("a.time"), running, nullptr, &error));
    QCOMPARE(Content(running), Content(expected));
    for (const ChannelRecord &c : running.Channels)
        QCOMPARE(c.Count, 99);
    QCOMPARE(running.Steps[1].Remain, 17);
    QCOMPARE(running.Steps[2].Remain, 0);
}

void TestProgramFile::fileLayout()
{
    ProgramData p;
    p.Channels[0].OnTime = 5;
    p.Channels[0].OffTime = 3;
    p.Channels[0].Blink = 1;
    p.Channels[0].Total = 100;
    p.Channels[0].Active = true;
    CurveStepRecord s;
    s.Duration = 20;
    s.Volt = 12.3456;   // 12345.6 mV
    s.Amp = -1.0005;    // -1000.5 mA: to the even neighbour
    p.Steps = {s};
    IniFile ini;
    // Writes into an in-memory IniFile, and data() gives the text a save would produce.
    WriteProgramSections(ini, p);
    const QByteArray text = ini.data();
    // Unset channels of a default ProgramData are written as zeros. The reader, by contrast, fills
    // in -1 when [Timing] is missing.
    QVERIFY(text.startsWith("[Timing]\nOn001=5\nOff001=3\nBlink001=1\nRuntime001=100\nActive001=1\n"
                            "On002=0\nOff002=0\nBlink002=0\nRuntime002=0\nActive002=0\n"));
    // Active008 closes [Timing], and a blank line separates it from [Curve], which here holds its
    // single step.
    QVERIFY(text.contains("Active008=0\n\n[Curve]\nDuration001=20\nVolt001=12346\nAmpe001=-1000\n"));
    QVERIFY(text.endsWith("Ampe001=-1000\n"));
    // Five keys for each channel from 001 to 008.
    QCOMPARE(ini.keys("Timing").size(), 40);
}

void TestProgramFile::keepsOtherSectionsAndErasesCurve()
{
    // A configuration file: other sections stay, [Timing] is updated in
    // place, [Curve] is written anew at the end with only the steps there are.
    IniFile ini;
    // Ten old steps in [Curve], with [Macro] after it, so the test can see both the erasing and
    // the move to the end.
    QByteArray text = "[Device]\nPort=8462\n[Timing]\nExtra=keep\nOn001=1\n[Curve]\n";
    for (int j = 1; j <= 10; ++j)
        text += QStringLiteral("Duration%1=5\nVolt%1=1000\nAmpe%1=1000\n").arg(j, 3, 10, QLatin1Char('0')).toLatin1();
    text += "[Macro]\nCaption1=x\n";
    ini.loadData(text);
    ProgramData p = Sample();
    p.Steps.resize(4);
    WriteProgramSections(ini, p);
    QCOMPARE(ini.sections(), (QStringList{"Device", "Timing", "Macro", "Curve"}));
    QCOMPARE(ini.readString("Device", "Port"), QStringLiteral("8462"));
    QCOMPARE(ini.readString("Timing", "Extra"), QStringLiteral("keep"));
    // Extra stays first and On001 keeps its place, taking Sample's value 10 for k = 0.
    QCOMPARE(ini.keys("Timing").first(), QStringLiteral("Extra"));
    QCOMPARE(ini.keys("Timing").at(1), QStringLiteral("On001"));
    QCOMPARE(ini.readInt("Timing", "On001", 0), 10);
    // Four steps with three keys each, and nothing left of steps 5 to 10.
    QCOMPARE(ini.keys("Curve").size(), 12);
    QVERIFY(!ini.hasKey("Curve", "Duration005"));
    ProgramData back;
    ReadProgramSections(ini, back);
    // The reader finds the 4 written steps, not the 10 that stood there before.
    QCOMPARE(int(back.Steps.size()), 4);
}

// A missing Duration reads as -1, and a missing Volt or Amp reads as -0.001 (-1 thousandth). The
// highest step number sets the row count, and the rows in its gaps hold those defaults.
void TestProgramFile::rowCountRule_data()
{
    QTest::addColumn<QByteArray>("curve");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("steps 1..3") << QByteArray("Duration001=1\nDuration002=2\nDuration003=3\n")
                                << QStringList{"st 1 -0.001 -0.001", "st 2 -0.001 -0.001", "st 3 -0.001 -0.001"};
    QTest::newRow("step 1 only") << QByteArray("Duration001=0\nVolt001=5000\nAmpe001=-250\n")
                                 << QStringList{"st 0 5 -0.25"};
    QTest::newRow("steps 1 and 4") << QByteArray("Duration001=7\nDuration004=9\nVolt004=1\n")
                                   << QStringList{"st 7 -0.001 -0.001", "st -1 -0.001 -0.001",
                                                  "st -1 -0.001 -0.001", "st 9 0.001 -0.001"};
    QTest::newRow("no steps: two default rows") << QByteArray("")
                                                << QStringList{"st -1 -0.001 -0.001", "st -1 -0.001 -0.001"};
    // The empty list marks this row for the separate size check in rowCountRule.
    QTest::newRow("step 999") << QByteArray("Duration999=1\n") << QStringList();
}

void TestProgramFile::rowCountRule()
{
    QFETCH(QByteArray, curve);
    QFETCH(QStringList, steps);
    IniFile ini;
    ini.loadData("[Curve]\n" + curve);
    ProgramData p;
    ReadProgramSections(ini, p);
    // Step 999 gives MaxCurveSteps rows, the last of them holding Duration 1.
    if (steps.isEmpty()) {
        QCOMPARE(int(p.Steps.size()), MaxCurveSteps);
        QCOMPARE(p.Steps.back().Duration, 1);
        return;
    }
    // mid(ProgramChannels) drops the channel lines, so only the steps are compared.
    QCOMPARE(Content(p).mid(ProgramChannels), steps);
    // Without [Timing] every channel holds -1 and is inactive.
    QCOMPARE(Content(p).first(), QStringLiteral("ch -1 -1 -1 -1 0"));
}

void TestProgramFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("content");   // channel 1 and the steps
    QTest::addColumn<int>("problems");
    // 0x10 and $1 are read as 16 and 1. The other bad channel values fall back to -1 or 0, and the
    // bad Volt and Amp fall back to -0.001.
    QTest::newRow("bad numbers")
        << QByteArray("[Timing]\nOn001=abc\nOff001=1.5\nBlink001=$1\nRuntime001=0x10\nActive001=yes\n"
                      "[Curve]\nDuration001=10\nVolt001=12,5\nAmpe001=nan\n")
        << QStringList{"ch -1 -1 1 16 0", "st 10 -0.001 -0.001"} << 4;
    // Any 32-bit integer is read as stored; beyond 32 bits is not one.
    QTest::newRow("negative and huge values")
        << QByteArray("[Timing]\nOn001=-7\nOff001=99999999999\nRuntime001=2147483647\nActive001=1\n"
                      "[Curve]\nDuration001=-9\nDuration002=3\nVolt002=-5000\nAmpe002=-2000000000\n"
                      "Duration003=4\nVolt003=2000000000\nAmpe003=-10000000\n")
        << QStringList{"ch -7 -1 -1 2147483647 1", "st -9 -0.001 -0.001", "st 3 -5 -2000000",
                       "st 4 2000000 -10000"} << 1;
    // -3 and the 32-bit minimum are kept as stored. Volt002 and Ampe002 lie just beyond 32 bits
    // and fall back to -0.001.
    QTest::newRow("durations that did not parse, 32-bit edges")
        << QByteArray("[Timing]\nOn001=-3\nOff001=-2147483648\nBlink001=-2147483648\nRuntime001=-3\n"
                      "[Curve]\nDuration001=-3\nVolt001=-2147483648\nAmpe001=2147483647\n"
                      "Duration002=-2147483648\nVolt002=2147483648\nAmpe002=-2147483649\nDuration003=0\n")
        << QStringList{"ch -3 -2147483648 -2147483648 -3 0", "st -3 -2147483.648 2147483.647",
                       "st -2147483648 -0.001 -0.001", "st 0 -0.001 -0.001"} << 2;
    // The BOM and CRLF endings are accepted. "[Curve" without its bracket opens no section, so the
    // Duration001=2 under it does not count, while the later [Curve] gives 3.
    QTest::newRow("CRLF, BOM, lines without =")
        << QByteArray("\xEF\xBB\xBF[Timing]\r\nOn001=4\r\nnonsense\r\n[Curve\r\nDuration001=2\r\n"
                      "[Curve]\r\nDuration001=3\r\nVolt001=1500\r\nAmpe001=100\r\n")
        << QStringList{"ch 4 -1 -1 -1 0", "st 3 1.5 0.1"} << 0;
    // The explicit length of 44 keeps the bytes after the embedded zero bytes in the data. The
    // junk Duration001 leaves the two default rows, as an empty curve does.
    QTest::newRow("binary junk")
        << QByteArray("\x00\x01\x02[\xFF\xFE]\x00=\x00\n[Curve]\nDuration001=\x01\x02\nVolt001=\xFF\n", 44)
        << QStringList{"ch -1 -1 -1 -1 0", "st -1 -0.001 -0.001", "st -1 -0.001 -0.001"} << 2;
}

void TestProgramFile::damagedFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, content);
    QFETCH(int, problems);
    QVERIFY(WriteAll(path("bad.time"), text));
    // Loading over the sample shows that the file's defaults replace channel 1 and the step rows.
    ProgramData p = Sample();
    QStringList found;
    QString error;
    QVERIFY(LoadProgramFile(path("bad.time"), p, &found, &error));
    // Channel 1's line followed by the step lines, in the layout of the content column.
    QStringList got = Content(p).mid(ProgramChannels);
    got.prepend(Content(p).first());
    QCOMPARE(got, content);
    // Problems that mention a section are left out of the count.
    const int sections = found.filter(QStringLiteral("section")).size();
    QCOMPARE(found.size() - sections, problems);
    // Whatever was read saves and reads back the same.
    QVERIFY(SaveProgramFile(path("again.time"), p, &error));
    ProgramData back;
    QVERIFY(LoadProgramFile(path("again.time"), back, nullptr, &error));
    QCOMPARE(Content(back), Content(p));
}

void TestProgramFile::unreadableAndUnwritable()
{
    ProgramData p = Sample();
    const QStringList before = Content(p);
    QString error;
    // A failed load fills in the error and leaves p as it was.
    QVERIFY(!LoadProgramFile(path("missing.time"), p, nullptr, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Content(p), before);
    error.clear();
    // A path inside folders that do not exist cannot be written.
    QVERIFY(!SaveProgramFile(path("no/folder/x.time"), p, &error));
    QVERIFY(!error.isEmpty());
    // A file too large to read is neither loaded nor written over.
    const QString big = path("big.time");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Ten bytes past the reader's limit.
        QVERIFY(f.resize(IniFile::MaxFileBytes + 10));
    }
    QVERIFY(!LoadProgramFile(big, p, nullptr, &error));
    QVERIFY(!SaveProgramFile(big, p, &error));
    // The refused save left the large file at its full size.
    QCOMPARE(QFileInfo(big).size(), IniFile::MaxFileBytes + 10);
}

void TestProgramFile::valuesTheReaderRefusesAreNotSaved_data()
{
    // One value of the sample changed; problem empty: it saves and reads back.
    QTest::addColumn<int>("step");       // 1-based; 0 for channel 1
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("problem");
    // The range is the 32-bit integer range counted in thousandths.
    const QString range = QStringLiteral(" is out of range (-2147483.648 .. 2147483.647)");
    QTest::newRow("V 3000000") << 1 << "V" << 3e6 << "step 1 V: 3000000" + range;
    // Half a thousandth past the largest value that can be stored, so it is refused.
    QTest::newRow("V 2147483.6475") << 3 << "V" << 2147483.6475 << "step 3 V: 2147483.6475" + range;
    QTest::newRow("A -1e7") << 4 << "A" << -1e7 << "step 4 A: -10000000" + range;
    // One thousandth below the smallest value that can be stored.
    QTest::newRow("A -2147483.649") << 5 << "A" << -2147483.649 << "step 5 A: -2147483.649" + range;
    QTest::newRow("V nan") << 2 << "V" << qQNaN() << "step 2 V: nan" + range;
    QTest::newRow("A inf") << 2 << "A" << qInf() << "step 2 A: inf" + range;
    // Whatever fits 32 bits is stored, and read back as it is.
    QTest::newRow("V 2147483.647") << 1 << "V" << 2147483.647 << "";
    QTest::newRow("A -2147483.648") << 1 << "A" << -2147483.648 << "";
    QTest::newRow("V -5") << 2 << "V" << -5.0 << "";
    QTest::newRow("V 20000") << 1 << "V" << 20000.0 << "";
    QTest::newRow("A 1e6") << 4 << "A" << 1e6 << "";
    // No row here refuses a negative duration or a negative channel time.
    QTest::newRow("duration -3") << 2 << "Duration" << -3.0 << "";
    QTest::newRow("duration -2147483648") << 3 << "Duration" << -2147483648.0 << "";
    QTest::newRow("channel OFF -3") << 0 << "OFF" << -3.0 << "";
    QTest::newRow("channel Total -3") << 0 << "Total" << -3.0 << "";
    QTest::newRow("channel ON -1") << 0 << "ON" << -1.0 << "";
}

void TestProgramFile::valuesTheReaderRefusesAreNotSaved()
{
    QFETCH(int, step);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, problem);
    ProgramData p = Sample();
    // Row 0 edits channel 1. Any field other than ON or OFF goes to Total.
    ChannelRecord &c = p.Channels[0];
    if (step == 0) {
        qint32 &t = field == "ON" ? c.OnTime : field == "OFF" ? c.OffTime : c.Total;
        // Every value used for a duration or a channel time is a whole number within 32 bits, so
        // the cast keeps it exactly.
        t = qint32(value);
    } else {
        CurveStepRecord &s = p.Steps[size_t(step - 1)];
        if (field == "V")
            s.Volt = value;
        else if (field == "A")
            s.Amp = value;
        else
            s.Duration = qint32(value);
    }
    // An empty string means every value can be stored. A refused save returns the same text as its
    // error.
    QCOMPARE(ProgramStoreProblem(p), problem);

    // Known old content, so the test can show that a refused save leaves the file untouched.
    const QByteArray old("[Timing]\n[Curve]\nDuration001=7\n");
    QVERIFY(WriteAll(path("edge.time"), old));
    QString error;
    if (!problem.isEmpty()) {
        // Refused with the same words; the file stays as it was.
        QVERIFY(!SaveProgramFile(path("edge.time"), p, &error));
        QCOMPARE(error, problem);
        QCOMPARE(ReadAll(path("edge.time")), old);
        return;
    }
    QVERIFY(SaveProgramFile(path("edge.time"), p, &error));
    ProgramData back;
    QStringList problems;
    QVERIFY(LoadProgramFile(path("edge.time"), back, &problems, &error));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Rounds the expected values to thousandths, as the file stores them.
    for (CurveStepRecord &s : p.Steps) {
        s.Volt = ToThousandths(s.Volt) * 0.001;
        s.Amp = ToThousandths(s.Amp) * 0.001;
    }
    QCOMPARE(Content(back), Content(p));
}

// Any case of .time is kept as chosen. Any other extension gets .time added after it.
void TestProgramFile::saveAsName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/d/prog" << "/d/prog.time";
    QTest::newRow(".time") << "/d/prog.time" << "/d/prog.time";
    QTest::newRow(".TIME") << "/d/prog.TIME" << "/d/prog.TIME";
    QTest::newRow(".TiMe") << "/d/prog.TiMe" << "/d/prog.TiMe";
    QTest::newRow(".txt") << "/d/prog.txt" << "/d/prog.txt.time";
}

void TestProgramFile::saveAsName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(ProgramFileNameFor(chosen), written);
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestProgramFile)
#include "tst_programfile.moc"
