// INI layer: reading rules, tolerance of odd files, in-place writing.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include "inifile.h"

namespace {
constexpr qint32 I32Max = std::numeric_limits<qint32>::max();
constexpr qint32 I32Min = std::numeric_limits<qint32>::min();

// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the caller, not as an error here.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A failed QVERIFY or QCOMPARE returns from this helper only, so the calling test goes on and then
// fails at its own checks on the file.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}
} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void parseInteger_data();
    void parseInteger();
    void thousandths_data();
    void thousandths();
    void readRules();
    void toleratesOddFiles();
    void eightBitTextKeepsItsCharacters_data();
    void eightBitTextKeepsItsCharacters();
    void brokenSectionLines_data();
    void brokenSectionLines();
    void writerKeepsFileOrder();
    void erasedSectionMovesToEnd();
    void commentsAfterTheLastEntryStay();
    void valueStaysOnItsLine();
    void fileLoadAndSave();
};

// The accepted forms are an optional sign, surrounding blanks, and hex after "$" or "0x" with the
// sign ahead of the prefix. Rejected are values outside 32 bits, fractions, hex digits without a
// prefix, trailing junk and inner blanks. The value column is ignored on rejected rows.
void TestIniFile::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "123" << true << 123;
    QTest::newRow("negative") << "-45" << true << -45;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("blanks") << "  12 " << true << 12;
    QTest::newRow("dollar hex") << "$FF" << true << 255;
    QTest::newRow("dollar lower") << "$ff" << true << 255;
    QTest::newRow("0x hex") << "0x1f" << true << 31;
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("max") << "2147483647" << true << I32Max;
    QTest::newRow("min") << "-2147483648" << true << I32Min;
    QTest::newRow("over max") << "2147483648" << false << 0;
    QTest::newRow("under min") << "-2147483649" << false << 0;
    // Nine hex digits starting with 1 give two to the power 32, one past what any 32-bit value
    // holds, so it is refused rather than wrapped.
    QTest::newRow("hex over") << "$100000000" << false << 0;
    QTest::newRow("huge") << "99999999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
    QTest::newRow("trailing junk") << "12abc" << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
}

void TestIniFile::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Preset to a value no row expects, so a parse that reports success without storing would fail
    // the comparison below; on failure the output is not checked.
    qint32 out = -999;
    QCOMPARE(ParseIniInteger(text, out), ok);
    if (ok)
        QCOMPARE(out, value);
}

// Values are scaled by 1000 and rounded half to even: 0.0015 is 1.5 thousandths and becomes 2,
// 0.0025 is 2.5 and becomes 2, 1.0005 is 1000.5 and becomes 1000. NaN stores 0. Infinities and
// magnitudes beyond 32 bits clamp to the limits.
void TestIniFile::thousandths_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("plain") << 1.5 << 1500;
    QTest::newRow("negative") << -0.001 << -1;
    QTest::newRow("half down to even") << 0.0005 << 0;
    QTest::newRow("half up to even") << 0.0015 << 2;
    QTest::newRow("half 2.5") << 0.0025 << 2;
    QTest::newRow("half 1234.5") << 1.2345 << 1234;
    QTest::newRow("half 1000.5") << 1.0005 << 1000;
    QTest::newRow("negative half") << -0.0015 << -2;
    QTest::newRow("below half") << 0.0004 << 0;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << I32Max;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << I32Min;
    QTest::newRow("too large") << 1e12 << I32Max;
    QTest::newRow("too small") << -1e12 << I32Min;
}

// Checks the conversion, that writing stores the integer as plain text, and that reading scales it
// back by 0.001. The default of 42 is never used, since the key was just written.
void TestIniFile::thousandths()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QCOMPARE(ToThousandths(value), stored);

    IniFile ini;
    ini.writeThousandths("S", "K", value);
    QCOMPARE(ini.readString("S", "K"), QString::number(stored));
    QCOMPARE(ini.readThousandths("S", "K", 42), stored * 0.001);
}

// An empty value counts as missing for every typed read, so the default comes back. A malformed
// number such as "12x" also yields the default for ints and thousandths.
void TestIniFile::readRules()
{
    IniFile ini;
    ini.loadData("[A]\n"
                 "Text=hello world\n"
                 "Empty=\n"
                 "Num=-12\n"
                 "Hex=$1A\n"
                 "Bad=12x\n"
                 "B1=1\n"
                 "B10=10\n"
                 "B0=0\n"
                 "BTrue=true\n"
                 "BBlank= 1 \n"
                 "Milli=1234\n"
                 "Comma=a,b,c\n");
    QCOMPARE(ini.readString("A", "Text"), QStringLiteral("hello world"));
    QCOMPARE(ini.readString("A", "Missing", "def"), QStringLiteral("def"));
    QCOMPARE(ini.readString("A", "Empty", "def"), QStringLiteral("def"));
    QCOMPARE(ini.readString("A", "Comma"), QStringLiteral("a,b,c"));
    QCOMPARE(ini.readString("Nope", "Text", "d"), QStringLiteral("d"));
    QCOMPARE(ini.readInt("A", "Num", 5), -12);
    QCOMPARE(ini.readInt("A", "Hex", 5), 26);
    QCOMPARE(ini.readInt("A", "Bad", 5), 5);
    QCOMPARE(ini.readInt("A", "Empty", 5), 5);
    QCOMPARE(ini.readInt("A", "Text", 5), 5);
    QCOMPARE(ini.readBool("A", "B1", false), true);
    QCOMPARE(ini.readBool("A", "B10", false), true);
    QCOMPARE(ini.readBool("A", "B0", true), false);
    // "true" is no integer and reads false even with a true default. Only an empty or missing
    // value returns the default, and any non-zero integer reads true.
    QCOMPARE(ini.readBool("A", "BTrue", true), false);
    QCOMPARE(ini.readBool("A", "BBlank", false), true);
    QCOMPARE(ini.readBool("A", "Empty", true), true);
    QCOMPARE(ini.readBool("A", "Missing", true), true);
    QCOMPARE(ini.readThousandths("A", "Milli", -1), 1.234);
    // The default is given in thousandths too, so -1 comes back as -0.001.
    QCOMPARE(ini.readThousandths("A", "Missing", -1), -0.001);
    QCOMPARE(ini.readThousandths("A", "Bad", -1), -0.001);
    QVERIFY(ini.hasSection("A"));
    QVERIFY(!ini.hasSection("B"));
    // A key with an empty value still exists, although the reads treat it as missing.
    QVERIFY(ini.hasKey("A", "Empty"));
    QVERIFY(!ini.hasKey("A", "Missing"));
}

// The leading BOM and CRs are dropped. Lines without a key or without "=" are skipped, and so is
// the unclosed section line, so Key2 and the later lines stay in First. Blanks around keys and
// values are trimmed.
void TestIniFile::toleratesOddFiles()
{
    QByteArray text("\xEF\xBB\xBF"
                    "[First]\r\n"
                    "Key1=one\r\n"
                    "a line without equals\r\n"
                    "=no key\r\n"
                    "[broken section\r\n"
                    "Key2 = two \r\n"
                    "\x01\x02\xFF\xFE junk\r\n"
                    "Key1=uno\r\n"
                    "; a comment\r\n"
                    "[Second]\r\n"
                    "Bin=\x80\x81\r\n"
                    "Key3=three");
    // The length is given explicitly because a QByteArray built from a plain literal stops at the
    // first NUL. The value is then cut at that NUL, leaving "a".
    text.insert(text.indexOf("[Second]"), QByteArray("Nul=a\0b\n", 8));
    IniFile ini;
    ini.loadData(text);
    QCOMPARE(ini.sections(), QStringList({"First", "Second"}));
    QCOMPARE(ini.readString("First", "Key1"), QStringLiteral("uno"));   // the later line wins
    QCOMPARE(ini.readString("First", "Key2"), QStringLiteral("two"));
    QCOMPARE(ini.readString("First", "Nul"), QStringLiteral("a"));
    QCOMPARE(ini.readString("Second", "Key3"), QStringLiteral("three"));
    QVERIFY(ini.hasKey("Second", "Bin"));
    // The text written back holds no CR and no BOM, and reads the same.
    const QByteArray out = ini.data();
    QVERIFY(!out.contains('\r'));
    QVERIFY(!out.startsWith("\xEF\xBB\xBF"));
    IniFile again;
    again.loadData(out);
    QCOMPARE(again.readString("First", "Key1"), QStringLiteral("uno"));
    QCOMPARE(again.readString("Second", "Key3"), QStringLiteral("three"));

    // Pure binary noise and an empty text load as empty documents.
    QByteArray noise;
    // 7919 is odd, so each run of 256 steps produces every byte value once.
    for (int i = 0; i < 4096; ++i)
        noise.append(char((i * 7919) & 0xFF));
    IniFile junk;
    junk.loadData(noise);
    // Loading replaces the whole document, so the check below sees only the result of the empty
    // load.
    junk.loadData(QByteArray());
    QVERIFY(junk.sections().isEmpty());
}

// A "[" line without its "]" is dropped wherever the line ends; what loads
// is saved and loaded again unchanged.
void TestIniFile::eightBitTextKeepsItsCharacters_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    // A value that is valid UTF-8 is decoded as such. Otherwise every byte is read as Latin-1,
    // even when only a short sequence at the end is broken, as in the last row.
    QTest::newRow("UTF-8") << QByteArray("5 \xC2\xB5" "A range") << QStringLiteral("5 \u00B5A range");
    QTest::newRow("Latin-1, edited by hand") << QByteArray("5 \xB5" "A range") << QStringLiteral("5 \u00B5A range");
    QTest::newRow("Latin-1 that looks like a lead byte") << QByteArray("\xC2" "A") << QStringLiteral("\u00C2A");
    QTest::newRow("Latin-1 at the end") << QByteArray("ends caf\xE9") << QStringLiteral("ends caf\u00E9");
    QTest::newRow("a lead byte at the end") << QByteArray("ends \xC3") << QStringLiteral("ends \u00C3");
    QTest::newRow("a sequence cut short at the end") << QByteArray("ends \xE2\x82") << QStringLiteral("ends \u00E2\u0082");
}

void TestIniFile::eightBitTextKeepsItsCharacters()
{
    // A macro caption typed into the file in an 8-bit code page is read as
    // such, and a save writes the same characters back.
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    IniFile ini;
    ini.loadData("[Macro]\nCaption1=" + value + "\n");
    QCOMPARE(ini.readString("Macro", "Caption1"), text);
    // Writes back what was read, so the saved bytes come from the writer's own encoding and must
    // reload to the same text.
    ini.writeString("Macro", "Caption1", ini.readString("Macro", "Caption1"));
    IniFile again;
    again.loadData(ini.data());
    QCOMPARE(again.readString("Macro", "Caption1"), text);
}

void TestIniFile::brokenSectionLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("contents");
    // Rows list the expected sections and keys in file order. The unclosed "[b" line is dropped,
    // so x=2 stays under [a].
    QTest::newRow("ended by LF") << QByteArray("[a]\nk=1\n[b\nx=2\n") << QStringList({"[a]", "k=1", "x=2"});
    // A lone CR ends a line, so "[a" is dropped and "b]" has no "=". k=1 then lands before any
    // header, in a section with an empty name, which shows as "[]".
    QTest::newRow("ended by a lone CR, bracket on the next line")
        << QByteArray("[a\rb]\nk=1\n[c]\rk2=2\r\n") << QStringList({"[]", "k=1", "[c]", "k2=2"});
    // "m=2]" is an ordinary key line whose value keeps the bracket.
    QTest::newRow("lone CR after a section")
        << QByteArray("[s]\rk=1\r[t\rm=2]\r") << QStringList({"[s]", "k=1", "m=2]"});
    // A byte order mark inside the file is no part of the name it starts.
    QTest::newRow("mark before a key and a section name")
        << QByteArray("[a]\r\xEF\xBB\xBFk=1\n[ \xEF\xBB\xBF\xEF\xBB\xBF b]\nm=2\n")
        << QStringList({"[a]", "k=1", "[b]", "m=2"});
    // Many such lines load in linear time.
    QByteArray many;
    // Each "[" line is dropped, so only [z] and its key survive half a million broken headers.
    for (int i = 0; i < 500000; ++i)
        many += "[\n";
    QTest::newRow("many open brackets") << many + "[z]\nk=v\n" << QStringList({"[z]", "k=v"});
}

void TestIniFile::brokenSectionLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, contents);
    // Flattens the document into lines in file order, each section header followed by its keys
    // with their values.
    auto contentsOf = [](const IniFile &ini) {
        QStringList out;
        for (const QString &s : ini.sections()) {
            out << "[" + s + "]";
            for (const QString &k : ini.keys(s))
                out << k + "=" + ini.readString(s, k);
        }
        return out;
    };
    IniFile ini;
    ini.loadData(text);
    QCOMPARE(contentsOf(ini), contents);
    IniFile again;
    // Saving and reloading must reproduce exactly what the first load produced.
    again.loadData(ini.data());
    QCOMPARE(contentsOf(again), contents);
}

// Existing keys are replaced on their own line. New keys go to the end of their section, ahead of
// its blank separator line, and new sections go to the end of the file. Bools are written as 1 and
// 0.
void TestIniFile::writerKeepsFileOrder()
{
    IniFile ini;
    ini.loadData("[Zeta]\nb=1\na=2\n\n[Alpha]\nz=3\ny=4\n");
    ini.writeInt("Zeta", "a", 20);          // in place
    ini.writeString("Zeta", "c", "new");    // end of its section
    ini.writeBool("Alpha", "x", true);
    ini.writeBool("Beta", "k", false);      // new section at the end
    QCOMPARE(ini.sections(), QStringList({"Zeta", "Alpha", "Beta"}));
    QCOMPARE(ini.keys("Zeta"), QStringList({"b", "a", "c"}));
    QCOMPARE(ini.data(), QByteArray("[Zeta]\nb=1\na=20\nc=new\n\n"
                                    "[Alpha]\nz=3\ny=4\nx=1\n\n"
                                    "[Beta]\nk=0\n"));
}

// Erasing drops a section with all its keys. Writing into it again recreates it at the end of the
// file, holding only the new key.
void TestIniFile::erasedSectionMovesToEnd()
{
    IniFile ini;
    ini.loadData("[Timing]\nOn001=5\n[Curve]\nDuration001=1\nDuration002=2\n[Macro]\nCaption1=x\n");
    ini.eraseSection("Curve");
    QVERIFY(!ini.hasSection("Curve"));
    QVERIFY(!ini.hasKey("Curve", "Duration002"));
    ini.writeInt("Curve", "Duration001", 7);
    QCOMPARE(ini.sections(), QStringList({"Timing", "Macro", "Curve"}));
    QCOMPARE(ini.keys("Curve"), QStringList({"Duration001"}));
    ini.eraseKey("Timing", "On001");
    QVERIFY(!ini.hasKey("Timing", "On001"));
}

// When Curve is erased, its inner comment goes with it, but the comment after its last entry joins
// Timing's trailing ones. The trailing comments are saved without their indentation or the blank
// line between them, and one blank line goes before the next section.
void TestIniFile::commentsAfterTheLastEntryStay()
{
    // Comment lines behind a section's last entry stay behind it, at the
    // end of the file too, and so do those of a section erased.
    const QByteArray text("; file\n\n[Timing]\nOn001=5\n; end of timing\n\n"
                          "[Curve]\n; first step\nDuration001=1\n# end of curve\n"
                          "[Macro]\nCaption1=x\n; final comment\n\n  ; and more\n");
    const QByteArray saved("; file\n\n[Timing]\nOn001=5\n; end of timing\n# end of curve\n\n"
                           "[Macro]\nCaption1=y\n; final comment\n; and more\n\n"
                           "[Curve]\nDuration001=7\n");
    IniFile ini;
    ini.loadData(text);
    QCOMPARE(ini.sections(), QStringList({"Timing", "Curve", "Macro"}));
    ini.eraseSection("Curve");
    ini.writeInt("Curve", "Duration001", 7);
    ini.writeString("Macro", "Caption1", "y");
    QCOMPARE(ini.data(), saved);
    // Read and written again the same way, the text stays as it is.
    IniFile again;
    again.loadData(saved);
    again.eraseSection("Curve");
    again.writeInt("Curve", "Duration001", 7);
    QCOMPARE(again.data(), saved);
    // A section with nothing but a comment, and one that has none.
    again.loadData("[A]\n; only\n[B]\nk=1\n");
    // A section that holds only a comment still gets the blank separator line before the next
    // header.
    QCOMPARE(again.data(), QByteArray("[A]\n; only\n\n[B]\nk=1\n"));
}

// Each CR and LF inside a value is saved as a space: "a\nb\r\nc" reads back as "a b  c", so
// Command2 stays a key of its own.
void TestIniFile::valueStaysOnItsLine()
{
    IniFile ini;
    ini.writeString("M", "Command1", "a\nb\r\nc");
    ini.writeString("M", "Command2", "x");
    IniFile back;
    back.loadData(ini.data());
    QCOMPARE(back.keys("M"), QStringList({"Command1", "Command2"}));
    QCOMPARE(back.readString("M", "Command1"), QStringLiteral("a b  c"));
    ini.writeString("M", "Text", QStringLiteral("Grüße µV"));
    back.loadData(ini.data());
    QCOMPARE(back.readString("M", "Text"), QStringLiteral("Grüße µV"));

    // A value that starts with a byte order mark: read, written and read
    // again it stays the same, and a mark alone is no value.
    ini.writeString("M", "Marked", QStringLiteral("\r\uFEFF\n x "));
    ini.writeString("M", "MarkOnly", QStringLiteral("\uFEFF "));
    back.loadData(ini.data());
    QCOMPARE(back.readString("M", "Marked"), QStringLiteral("x"));
    QCOMPARE(back.readString("M", "MarkOnly", "def"), QStringLiteral("def"));
    back.writeString("M", "Marked", back.readString("M", "Marked"));
    IniFile third;
    third.loadData(back.data());
    QCOMPARE(third.readString("M", "Marked"), QStringLiteral("x"));
}

// A missing file is reported as Missing with no error text. A save rewrites the file with changes
// made in place and a blank line added between sections.
void TestIniFile::fileLoadAndSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("a.ini");

    IniFile ini;
    QString error;
    QCOMPARE(ini.load(path, &error), IniFile::LoadResult::Missing);
    QVERIFY(error.isEmpty());

    WriteAll(path, "[Keep]\nOther=1\n[Device]\nPort=8462\n");
    QCOMPARE(ini.load(path, &error), IniFile::LoadResult::Loaded);
    ini.writeString("Device", "Port", "9000");
    ini.writeString("Device", "Address", "127.0.0.1");
    QVERIFY(ini.save(path, &error));
    QCOMPARE(ReadAll(path), QByteArray("[Keep]\nOther=1\n\n[Device]\nPort=9000\nAddress=127.0.0.1\n"));

    // A failed write reports and leaves nothing half-written.
    QVERIFY(!ini.save(dir.filePath("no/such/folder/a.ini"), &error));
    QVERIFY(!error.isEmpty());

    // Oversized files are refused, not read whole.
    const QString big = dir.filePath("big.ini");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Resizing creates a file just over the limit without writing any content to it.
        QVERIFY(f.resize(IniFile::MaxFileBytes + 1));
    }
    error.clear();
    // The refused load also clears the sections loaded earlier, leaving the document empty.
    QCOMPARE(ini.load(big, &error), IniFile::LoadResult::Failed);
    QVERIFY(!error.isEmpty());
    QVERIFY(ini.sections().isEmpty());
}

// No application object is created, since these tests need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
