/*
 * Turns the command line into the program's start. EarlyRequest answers help and version before
 * any window exists. Otherwise StartProgram creates the main, communication and graph windows and
 * loads the saved configuration, and only then lets the options override it. It then decides the
 * automatic connect, fills the info label and posts the discovery requests. The application title
 * lives in one function-local static that two small functions read and write.
 */
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "colorsu.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "numtext.h"
#include "versioninfo.h"
#include "winmsg.h"

const QString FirstUseHint = QStringLiteral(
    "Connect to an PSU first.\n"
    "Click on [Communication] in menu [Settings] and set IP address of\n"
    "your Power Supply from Delta Elektronika BV.\n"
    "\n"
    "If the IP address is not known, PSU can be discovered by clicking on\n"
    "item [Search for PSU devices on Network] in the [Settings] menu.\n"
    "Use [Find Devices] to begin discovery. Address of found unit can\n"
    "be changed on that screen, as well as DHCP enabled.\n"
    "\n"
    "Default IP address can be saved by clicking on item \n"
    "[Save Program Configuration] in [Tools] on Communication screen.\n");

static QString &applicationTitle()
{
    // Initialised on the first call, so ApplicationTitle gives AppTitleDefault until
    // SetApplicationTitle changes it.
    static QString title = AppTitleDefault;
    return title;
}

void SetApplicationTitle(const QString &title) { applicationTitle() = title; }
QString ApplicationTitle() { return applicationTitle(); }

CommandLine::CommandLine(const QStringList &args) : m_args(args) {}

int CommandLine::findOption(char shortName, const QString &longName) const
{
    const QString shortForm = QStringLiteral("-") + QLatin1Char(shortName);
    const QString longForm = QStringLiteral("--") + longName;
    // A repeated option: the last one counts.
    for (int i = m_args.size() - 1; i >= 0; --i) {
        const QString &a = m_args.at(i);
        if (a == shortForm || a == longForm || a.startsWith(longForm + QLatin1Char('=')))
            return i;
    }
    return -1;
}

bool CommandLine::hasOption(char shortName, const QString &longName) const
{
    return findOption(shortName, longName) >= 0;
}

QString CommandLine::optionValue(char shortName, const QString &longName) const
{
    const int i = findOption(shortName, longName);
    if (i < 0)
        return QString();
    const QString &a = m_args.at(i);
    const QString longForm = QStringLiteral("--") + longName;
    // Only the long form carries its value after '='. "--long" alone gives an empty value, while
    // "-x" takes the next argument whatever it is, or empty when it is the last. StartProgram
    // treats an empty value as the option not given.
    if (a.startsWith(longForm + QLatin1Char('=')))
        return a.mid(longForm.size() + 1);
    if (a == longForm)
        return QString();
    return i + 1 < m_args.size() ? m_args.at(i + 1) : QString();
}

QByteArray HelpOutput()
{
    return (DescriptionText() + QLatin1Char(' ') + FileVersionText() + QLatin1Char('\n') + HelpText +
            QLatin1Char('\n'))
        .toUtf8();
}

QByteArray VersionOutput() { return (FileVersionText() + QLatin1Char('\n')).toUtf8(); }

bool EarlyRequest(const QStringList &args, QByteArray &out)
{
    if (args.isEmpty())
        return false;
    // Only the first argument is checked: any text containing '?' there asks for help, and exactly
    // "-v" asks for the version.
    if (args.first().contains(QLatin1Char('?'))) {
        out = HelpOutput();
        return true;
    }
    if (args.first() == QLatin1String("-v")) {
        out = VersionOutput();
        return true;
    }
    return false;
}

static int positionValue(const QString &text)
{
    qint64 v = 0;
    // Text that is not a number, or does not fit an int, gives 10. So "abc" moves the window to
    // 10, and "-20" moves it to -20.
    if (!TryParseInt(text, v) || v < INT_MIN || v > INT_MAX)
        return 10;
    return int(v);
}

StartedWindows StartProgram(const CommandLine &cmd,
                            const std::function<void(StartedWindows &)> &afterConfiguration,
                            const std::function<bool()> &shiftHeld)
{
    StartedWindows w;
    InitMessageLayer();

    // Windows in this order: main, communication, graph.
    w.main = new TPsuFrontpF;
    w.comm = new Tpsucomf;
    w.graph = new TNgrafF;

    // The configuration is loaded before the options are read, so address, port and position given
    // on the command line override the saved ones.
    w.main->LoadConfiguration();
    w.main->CreateMacroButtons();
    if (afterConfiguration)
        afterConfiguration(w);

    QString v = cmd.optionValue('l', QStringLiteral("left"));
    if (!v.isEmpty()) {
        PositionFromOption = true;
        w.main->move(positionValue(v), w.main->y());
    }
    v = cmd.optionValue('u', QStringLiteral("upper"));
    if (!v.isEmpty()) {
        PositionFromOption = true;
        w.main->move(w.main->x(), positionValue(v));
    }
    v = cmd.optionValue('a', QStringLiteral("address"));
    if (!v.isEmpty())
        w.comm->hoste()->setText(v);
    v = cmd.optionValue('p', QStringLiteral("port"));
    if (!v.isEmpty())
        w.comm->porte()->setText(v);
    v = cmd.optionValue('t', QStringLiteral("title"));
    if (!v.isEmpty()) {
        TitleOption.set(v);
        SetApplicationTitle(QStringLiteral("Zenvold - ") + v);
        w.comm->setWindowTitle(w.comm->windowTitle() + QStringLiteral(" - ") + v);
        TitleFromOption = true;
    }

    if (cmd.hasOption('f', QStringLiteral("fast")))
        PostMessage(CommHandle, LinkCommand, 5, 0);

    // The bar option counts even without a value. BarColour takes the colour either way, but
    // BarColourSet is true only when the named colour differs from clDefault.
    if (cmd.hasOption('b', QStringLiteral("bar"))) {
        const TColor c = ColourFromName(cmd.optionValue('b', QStringLiteral("bar")));
        OptionBarColour = c;
        OptionBarColourSet = c != clDefault;
        BarColourSet = bool(OptionBarColourSet);
        BarColour = c;
    }

    // Shift held at start suppresses the automatic connect. The keyboard is read
    // now, since the main window has not seen any key yet; ShiftDown is left to
    // follow the key, so the slave refusal and slow change are not bypassed later.
    const bool shiftAtStart = shiftHeld ? shiftHeld()
                                        : bool(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    // noconnect wins over everything. Otherwise connect forces the connect even with Shift held;
    // without it, the saved autoconnect choice decides, unless Shift was held at start.
    if (!cmd.hasOption('n', QStringLiteral("noconnect")) &&
        (cmd.hasOption('c', QStringLiteral("connect")) ||
         (w.comm->autoconnectmn()->isChecked() && !shiftAtStart))) {
        PostMessage(CommHandle, LinkCommand, 2, 0);
        DelayWithMessages(10);
        PostMessage(CommHandle, LinkCommand, 1, 0);
        w.connectRequested = true;
    }

    QLabel *info = w.main->psuinfost();
    const QString address = w.comm->hoste()->text();
    // Without an address, the first-use hint is shown in a colour chosen by DarkTheme, and the
    // info page is brought to the front.
    if (!address.isEmpty()) {
        info->setText(QStringLiteral("Connnect to: ") + address);
    } else {
        info->setText(FirstUseHint);
        const QColor c = TColorToQColor(DarkTheme ? 0x0000FF : 0x000050);
        info->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
        w.main->tabInfo()->setCurrentWidget(w.main->infisheet());
    }

    w.msgWindow = new TWVarnikMsg;
    w.msgWindow->setGeometry(-3, -3, 1, 1);
    w.msgWindow->show();
    w.msgWindow->hide();

    if (cmd.hasOption('d', QStringLiteral("discovery")))
        PostMessage(MainHandle, FrontpCommand, 401, 0);
    // search posts the same request as discovery and also sets DoDiscoveryAfterShow; giving both
    // options posts the request twice.
    if (cmd.hasOption('s', QStringLiteral("search"))) {
        DoDiscoveryAfterShow = true;
        PostMessage(MainHandle, FrontpCommand, 401, 0);
    }
    return w;
}
