// Version, build and system texts, the About box text, theme detection and the
// placement question between instances.
#include <QtTest>
#include <QApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <sys/utsname.h>

#include "abouttext.h"
#include "buildinfo.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "sysinfou.h"
#include "winmsg.h"

// Registering TColor with the meta-type system lets it serve as a QTest data column, as in
// luminance_data.
Q_DECLARE_METATYPE(TColor)

namespace {

// Stands in for the asking instance's main window.
class AnswerSpy : public QObject, public TMessageWindow {
public:
    // Only FrontpCommand messages are kept, each as a (wParam, lParam) pair, so placementQuery can
    // count the answers and check what each one carries.
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override
    {
        if (msg == FrontpCommand)
            answers.append({int(wParam), int(lParam)});
    }
    // Answers arrive in delivery order; placementQuery expects at most one per row.
    QVector<QPair<int, int>> answers;
};

// A sentinel compared by value. It stands for an absent file in fixture and for an unset variable
// in aboutDesktopLine, so neither can be given this exact text as real content.
const QByteArray Missing = QByteArrayLiteral("<missing>");

// Writes content to dir/name, or leaves no file there when content is Missing.
QString fixture(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    // The path is returned even when no file is written, so the function under test gets a path
    // that does not exist.
    const QString path = dir.filePath(name);
    if (content != Missing) {
        QFile f(path);
        // A failed open or a short write ends the whole run through qFatal, not just the current
        // row.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

// Escapes every regex character and anchors both ends, so the pattern matches only that exact
// line. For example, "Version:" becomes "^Version:$".
QString exact(const QString &s) { return QLatin1Char('^') + QRegularExpression::escape(s) + QLatin1Char('$'); }

} // namespace

// The windows are created once for all rows. main stays alive so placementQuery can move it, and
// msgWindow receives the posted queries.
class TestSysInfo : public QObject {
    Q_OBJECT

    TPsuFrontpF *main = nullptr;
    // Deleted in cleanupTestCase, before main, in the reverse of creation order.
    TWVarnikMsg *msgWindow = nullptr;

private slots:
    void initTestCase()
    {
        // The shared state and the message layer are initialised before either window is built.
        InitSharedState();
        InitMessageLayer();
        main = new TPsuFrontpF;
        msgWindow = new TWVarnikMsg;
        // Delivers any events posted while the windows were being constructed. The two handles are
        // checked only after that.
        QCoreApplication::sendPostedEvents();
        QVERIFY(MainHandle != 0 && MsgWindowHandle != 0);
    }

    void cleanupTestCase()
    {
        delete msgWindow;
        delete main;
    }

    void readFirstLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // The length argument of 31 keeps the trailing NUL, which must not reach the result. The
        // next row shows that a NUL in the middle is dropped rather than ending the line.
        QTest::newRow("model ending in NUL") << QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)
                                             << "Raspberry Pi 4 Model B Rev 1.4";
        QTest::newRow("NUL inside") << QByteArray("ab\0cd\n", 6) << "abcd";
        QTest::newRow("only the first line") << QByteArray("first\nsecond\n") << "first";
        QTest::newRow("CR LF ending") << QByteArray("first\r\nsecond") << "first";
        QTest::newRow("empty file") << QByteArray() << "";
        QTest::newRow("empty first line") << QByteArray("\nsecond") << "";
        // An absent file yields FirstLineMissingText instead of an empty string, so callers can
        // tell it apart from an empty file.
        QTest::newRow("missing file") << Missing << FirstLineMissingText;
    }
    void readFirstLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QCOMPARE(ReadFirstLine(fixture(dir, QStringLiteral("model"), content)), expected);
    }

    void boardInfo()
    {
        QTemporaryDir dir;
        // 60 characters plus a NUL are written, and only the first 48 characters of the model are
        // kept.
        const QByteArray longModel(60, 'M');
        ReadBoardInfoFrom(fixture(dir, QStringLiteral("model"), longModel + '\0'));
        QCOMPARE(BoardModel, QString(48, QLatin1Char('M')));
        // CpuName comes from the running machine, not from the fixture, so only its length limit
        // is checked here.
        QVERIFY(!CpuName.isEmpty() && CpuName.size() <= 12);

        // The processor family is the one the tests run on, not a fixed name.
        struct utsname u;
        QCOMPARE(uname(&u), 0);
        // Maps uname machine names to the CpuName expected for them.
        const QHash<QString, QString> families = {
            {QStringLiteral("x86_64"), QStringLiteral("x86_64")},
            {QStringLiteral("aarch64"), QStringLiteral("ARM64")},
            {QStringLiteral("riscv64"), QStringLiteral("RISCV64")},
        };
        const QString machine = QString::fromLatin1(u.machine);
        // The exact name is compared only for a listed machine with 64-bit pointers. Any other
        // host gets just the length check above.
        if (families.contains(machine) && sizeof(void *) == 8)
            QCOMPARE(CpuName, families.value(machine));

        // An absent model file still sets BoardModel, to the missing text cut to the same
        // 48-character limit.
        ReadBoardInfoFrom(dir.filePath(QStringLiteral("absent")));
        QCOMPARE(BoardModel, FirstLineMissingText.left(48));
    }

    void osName_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QByteArray>("issue");
        QTest::addColumn<QString>("expected");
        // The issue text holds the literal two-character placeholders backslash-n and backslash-l.
        const QByteArray issue("Debian GNU/Linux 12 \\n \\l\n\n");
        QTest::newRow("quoted pretty name")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n")
            << issue << "Debian GNU/Linux 12 (bookworm)";
        // The value loses its first and last characters whether or not they are quotes, so "Fedora
        // Linux 40" becomes "edora Linux 4".
        QTest::newRow("unquoted loses first and last")
            << QByteArray("PRETTY_NAME=Fedora Linux 40\n") << Missing << "edora Linux 4";
        QTest::newRow("last pretty name wins")
            << QByteArray("PRETTY_NAME=\"One\"\nPRETTY_NAME=\"Two\"\n") << Missing << "Two";
        QTest::newRow("key in any case") << QByteArray("pretty_name=\"Small\"") << Missing << "Small";
        QTest::newRow("CR LF line ends") << QByteArray("PRETTY_NAME=\"Alpine\"\r\nID=alpine\r\n")
                                         << Missing << "Alpine";
        // Once os-release exists, issue is never read, even when no usable pretty name is found.
        QTest::newRow("pretty name too short") << QByteArray("PRETTY_NAME=\n") << issue << "";
        QTest::newRow("no pretty name, issue ignored") << QByteArray("NAME=Arch\nID=arch\n") << issue << "";
        QTest::newRow("empty os-release") << QByteArray() << issue << "";
        // Only the first line of issue is used and both placeholders are removed. One blank is
        // then appended, so "12 " plus " " plus the appended blank gives three trailing blanks.
        QTest::newRow("issue placeholders") << Missing << issue << "Debian GNU/Linux 12   ";
        QTest::newRow("issue without newline") << Missing << QByteArray("Alpine \\l") << "Alpine  ";
        QTest::newRow("empty issue") << Missing << QByteArray() << " ";
        // With no files at all the result is the same single blank as an empty issue. An empty
        // os-release, by contrast, gives "".
        QTest::newRow("neither file") << Missing << Missing << " ";
    }
    void osName()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QByteArray, issue);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QCOMPARE(GetOsNameFrom(fixture(dir, QStringLiteral("os-release"), osRelease),
                               fixture(dir, QStringLiteral("issue"), issue)),
                 expected);
    }

    void buildDateText_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        // The date fields are rejoined with dashes, and " at " is placed between date and time.
        QTest::newRow("slashes become dashes") << "2026/08/28" << "21:25:40" << "2026-08-28 at 21:25:40";
        QTest::newRow("new year") << "2027/01/01" << "00:00:00" << "2027-01-01 at 00:00:00";
    }
    void buildDateText()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(BuildDateTextFrom(date, time), expected);
    }

    void buildDateTextOfThisBuild()
    {
        // The build stamp differs from build to build, so only its shape is checked.
        const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} at \\d{2}:\\d{2}:\\d{2}$"));
        QVERIFY2(form.match(BuildDateText()).hasMatch(), qPrintable(BuildDateText()));
    }

    void aboutLines_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("pattern");
        const QString empty = QStringLiteral("^$");
        // exact() makes the trailing blank in this description part of the required line.
        QTest::newRow("1 description")
            << 1 << exact(QStringLiteral("Varnik PSU Control for Delta Elektronika BV PSU's Quorvin series "));
        QTest::newRow("2") << 2 << empty;
        QTest::newRow("3") << 3 << exact(QStringLiteral("Version:"));
        QTest::newRow("4 version and build")
            << 4 << QStringLiteral("^1\\.14\\.90\\.410 Build \\d{4}-\\d{2}-\\d{2} at \\d{2}:\\d{2}:\\d{2}$");
        QTest::newRow("5 company") << 5 << QStringLiteral("^\\S.*$");
        QTest::newRow("6 copyright") << 6 << QStringLiteral("^\\S.*$");
        QTest::newRow("7 trademarks") << 7 << QStringLiteral("^\\S.*$");
        QTest::newRow("8") << 8 << empty;
        QTest::newRow("9") << 9 << exact(QStringLiteral("Compiled:"));
        QTest::newRow("10 library, compiler, target")
            << 10 << QStringLiteral("^Qt 5\\.\\d+\\.\\d+, (GCC|Clang) \\d+\\.\\d+\\.\\d+, \\S+ - \\S+$");
        QTest::newRow("11 widget set and libc") << 11 << QStringLiteral("^Widget: qt5, libc: \\d+\\.\\d+$");
        QTest::newRow("12 pointer width") << 12 << QStringLiteral("^ (32|64)b( \\S+)?$");
        QTest::newRow("13") << 13 << empty;
        // This line and the ones below describe the host, so they are matched by pattern rather
        // than by exact text.
        QTest::newRow("14 machine") << 14 << QStringLiteral("^Machine: \\S+ \\S+$");
        QTest::newRow("15 processor and board") << 15 << QStringLiteral("^\\S{1,12} .{1,48}$");
        QTest::newRow("16 kernel, system, libc")
            << 16 << QStringLiteral("^Kernel: \\S+, .*, libc: \\d+\\.\\d+(\\.\\d+)?$");
        QTest::newRow("17 desktop and session") << 17 << QStringLiteral("^.* @ .*$");
        QTest::newRow("18") << 18 << empty;
    }
    void aboutLines()
    {
        QFETCH(int, line);
        QFETCH(QString, pattern);
        // A trailing text without a line break still forms the last element, so the list length
        // counts lines, not line breaks.
        const QStringList lines = AboutText().split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 18);
        const QString text = lines.at(line - 1);
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
    }

    void aboutEndsWithSplashAndHelp()
    {
        // SplashText is shared state. It is set to a known single line here and cleared at the end
        // so other rows see it empty.
        SplashText = QStringLiteral("\u26A0\n");
        const QString text = AboutText();
        int afterLine18 = -1;
        // Starting at -1 makes the first search begin at index 0. After 18 passes afterLine18
        // holds the position of the 18th line break.
        for (int i = 0; i < 18; ++i)
            afterLine18 = text.indexOf(QLatin1Char('\n'), afterLine18 + 1);
        QVERIFY(afterLine18 > 0);
        QCOMPARE(text.mid(afterLine18 + 1), SplashText + HelpText);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        SplashText.clear();
    }

    void aboutDesktopLine_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both set") << QByteArray("GNOME") << QByteArray("x11") << "GNOME @ x11";
        QTest::newRow("both unset") << Missing << Missing << " @ ";
    }
    void aboutDesktopLine()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, session);
        QFETCH(QString, expected);
        // An unset variable is reported as Missing, so setOrUnset can later unset it again instead
        // of leaving it set to an empty value.
        auto current = [](const char *name) {
            return qEnvironmentVariableIsSet(name) ? qgetenv(name) : Missing;
        };
        auto setOrUnset = [](const char *name, const QByteArray &v) {
            if (v == Missing)
                qunsetenv(name);
            else
                qputenv(name, v);
        };
        const QByteArray oldDesktop = current("XDG_CURRENT_DESKTOP");
        const QByteArray oldSession = current("XDG_SESSION_TYPE");
        setOrUnset("XDG_CURRENT_DESKTOP", desktop);
        setOrUnset("XDG_SESSION_TYPE", session);
        const QString line17 = AboutText().split(QLatin1Char('\n')).at(16);
        // Both variables are restored before QCOMPARE. A failing compare returns early and would
        // otherwise leave them changed for later tests.
        setOrUnset("XDG_CURRENT_DESKTOP", oldDesktop);
        setOrUnset("XDG_SESSION_TYPE", oldSession);
        QCOMPARE(line17, expected);
    }

    void luminance_data()
    {
        QTest::addColumn<TColor>("colour");
        QTest::addColumn<double>("expected");
        QTest::newRow("black") << TColor(0x000000) << 0.0;
        QTest::newRow("white") << TColor(0xFFFFFF) << 255.0;
        // TColor keeps red in the low byte. The weights come out as 0.3 × 255 = 76.5 for red, 0.59
        // × 255 = 150.45 for green and 0.11 × 255 = 28.05 for blue.
        QTest::newRow("red in the low byte") << TColor(0x0000FF) << 76.5;
        QTest::newRow("green") << TColor(0x00FF00) << 150.45;
        QTest::newRow("blue in the high byte") << TColor(0xFF0000) << 28.05;
    }
    void luminance()
    {
        QFETCH(TColor, colour);
        QFETCH(double, expected);
        // A tolerance is used because the weighted sum is a floating-point result.
        QVERIFY(qAbs(Luminance(colour) - expected) < 1e-9);
    }

    void darkTheme_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("dark");
        QTest::newRow("white window, black text") << QColor(Qt::white) << QColor(Qt::black) << false;
        QTest::newRow("dark window, white text") << QColor(0x30, 0x30, 0x30) << QColor(Qt::white) << true;
        // A navy window with yellow text counts as dark, while light grey with dark blue text does
        // not, so the window shade decides rather than the mere presence of a dark colour.
        QTest::newRow("navy window, yellow text") << QColor(0, 0, 0x80) << QColor(Qt::yellow) << true;
        QTest::newRow("light grey window, dark blue text") << QColor(0xE0, 0xE0, 0xE0) << QColor(0, 0, 0x80) << false;
    }
    void darkTheme()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, dark);
        const QPalette old = QApplication::palette();
        QPalette pal = old;
        pal.setColor(QPalette::Window, window);
        pal.setColor(QPalette::WindowText, text);
        QApplication::setPalette(pal);
        const bool result = IsDarkTheme();
        // The old palette is put back before the comparison, so a failed row cannot leave the
        // application palette altered.
        QApplication::setPalette(old);
        QCOMPARE(result, dark);
    }

    void placementQuery_data()
    {
        QTest::addColumn<bool>("fromOption");
        QTest::addColumn<int>("peerLeft");
        QTest::addColumn<bool>("askerRegistered");
        QTest::addColumn<qintptr>("strayHandle");
        QTest::addColumn<QPoint>("expectedPos");
        QTest::addColumn<int>("expectedAnswer");   // -1: no answer
        QTest::newRow("first instance moves to 20,1") << false << 0 << true << qintptr(0) << QPoint(20, 1) << 20;
        // With a peer known, only the top moves to 1. The left stays at 200, and that current left
        // is what the answer reports.
        QTest::newRow("peer known: only top changes") << false << 500 << true << qintptr(0) << QPoint(200, 1) << 200;
        QTest::newRow("placed by option: nothing") << true << 0 << true << qintptr(0) << QPoint(200, 200) << -1;
        // A handle never registered, a negative value and zero all leave the window in place and
        // produce no answer.
        QTest::newRow("unregistered handle: nothing") << false << 0 << false << qintptr(987654) << QPoint(200, 200) << -1;
        QTest::newRow("negative handle: nothing") << false << 0 << false << qintptr(-5) << QPoint(200, 200) << -1;
        QTest::newRow("no handle: nothing") << false << 0 << false << qintptr(0) << QPoint(200, 200) << -1;
    }
    void placementQuery()
    {
        QFETCH(bool, fromOption);
        QFETCH(int, peerLeft);
        QFETCH(bool, askerRegistered);
        QFETCH(qintptr, strayHandle);
        QFETCH(QPoint, expectedPos);
        QFETCH(int, expectedAnswer);

        // Size and position are reset on every row because earlier rows move the window.
        main->resize(520, 400);   // a window the test screen holds, where it stands
        main->move(200, 200);
        PositionFromOption = fromOption;
        PeerWindowLeft = peerLeft;
        AnswerSpy asker;
        const HWND askerHandle = RegisterMessageWindow(&asker, &asker);
        // The query carries the asker's handle in lParam, or the row's stray value when the asker
        // is not to be found.
        const qintptr lParam = askerRegistered ? qintptr(askerHandle) : strayHandle;

        // PostMessage only queues the query, so nothing happens until the events are sent.
        QVERIFY(PostMessage(MsgWindowHandle, PlacementQuery, 0, lParam));
        QCoreApplication::sendPostedEvents();
        // The second pass delivers anything the first pass posted, such as the answer travelling
        // back to the asker.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(main->pos(), expectedPos);
        if (expectedAnswer < 0) {
            QVERIFY(asker.answers.isEmpty());
        } else {
            QCOMPARE(asker.answers.size(), 1);
            // Every answer carries 1024 in wParam and, in lParam, the left coordinate the main
            // window ends up with.
            QCOMPARE(asker.answers.first(), qMakePair(1024, expectedAnswer));
        }
        // The registration and both globals are reset so that the next row starts from the
        // defaults.
        UnregisterMessageWindow(askerHandle);
        PositionFromOption = false;
        PeerWindowLeft = 0;
    }
};

// QTEST_MAIN creates the application object that the windows and the palette rows need.
QTEST_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
