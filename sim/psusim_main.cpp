// psusim: the simulated power supply as a program, for manual runs and scripts.
#include "psusim.h"
#include "simweb.h"
#include "simdiscovery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes a byte to end 1 and the event loop reads end 0; both stay -1 until socketpair
// succeeds, which happens before any handler is installed.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // write is async-signal-safe, unlike anything Qt offers; the result is ignored because a
    // handler cannot report an error anyway.
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

bool intOption(const QCommandLineParser &parser, const QString &name, int *value)
{
    // An absent option leaves *value at the caller's default and counts as success.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok);
    // Negative numbers are rejected here; upper bounds such as 65535 for ports are the caller's to
    // check.
    if (!ok || *value < 0) {
        std::fprintf(stderr, "psusim: --%s needs a whole number >= 0\n", qPrintable(name));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("psusim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated lab power supply speaking SCPI on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port (default 8462, 0 = any free port)."), QStringLiteral("N"),
         QStringLiteral("8462")},
        {QStringLiteral("profile"),
         QStringLiteral("plain, cp, psceth, p300, slave, nondelta, silent, refused or nosink."), QStringLiteral("NAME"),
         QStringLiteral("plain")},
        {QStringLiteral("split"), QStringLiteral("Send each reply in N chunks."), QStringLiteral("N")},
        {QStringLiteral("delay"), QStringLiteral("Wait MS before each reply."), QStringLiteral("MS")},
        {QStringLiteral("garbled"), QStringLiteral("Measured values that do not parse.")},
        {QStringLiteral("nan"), QStringLiteral("Measured values read \"nan\".")},
        {QStringLiteral("crlf"), QStringLiteral("End reply lines with CR LF.")},
        {QStringLiteral("reset-after"), QStringLiteral("Reset a connection after N received lines."),
         QStringLiteral("N")},
        {QStringLiteral("error"), QStringLiteral("Preload an error-queue entry (repeatable)."), QStringLiteral("TEXT")},
        {QStringLiteral("unknown"), QStringLiteral("Know no command containing TEXT (no answer, error -113)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("transcript"), QStringLiteral("Append every received line to FILE."), QStringLiteral("FILE")},
        {QStringLiteral("load"), QStringLiteral("Load resistance in ohms (default 10)."), QStringLiteral("OHMS")},
        {QStringLiteral("noise"), QStringLiteral("Readings wander by up to AMPLITUDE volts and amperes (default 0)."),
         QStringLiteral("AMPLITUDE")},
        {QStringLiteral("web-port"), QStringLiteral("Serve the status page on this port (0 = any free port)."),
         QStringLiteral("N")},
        {QStringLiteral("web-page"),
         QStringLiteral("complete, missing, cronly, badheaders, truncated, huge, empty or silent."),
         QStringLiteral("NAME"), QStringLiteral("complete")},
        {QStringLiteral("discovery"),
         QStringLiteral("Answer discovery requests on 127.0.0.1 and 127.255.255.255 port 7024 as a unit at 127.0.0.1.")},
        {QStringLiteral("discovery-log"), QStringLiteral("Append every discovery datagram received to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("dialect"),
         QStringLiteral("manual (one line per query, the manual's reply forms; the default), lines-split (the same, "
                        "each line its own write), joined (one ';'-joined line) or legacy (joined, older forms)."),
         QStringLiteral("NAME")},
        {QStringLiteral("hostile"),
         QStringLiteral("flood, huge-lines, nul, byte-by-byte, reset-mid-reply or junk."), QStringLiteral("MODE")},
        {QStringLiteral("hostile-after"), QStringLiteral("Received lines before the hostile mode starts."),
         QStringLiteral("N")},
    });
    // process handles --help itself and ends the program on an unknown option.
    parser.process(app);

    SimProfile profile = SimProfile::Plain;
    if (!simProfileFromName(parser.value(QStringLiteral("profile")), &profile)) {
        std::fprintf(stderr, "psusim: unknown profile \"%s\"\n", qPrintable(parser.value(QStringLiteral("profile"))));
        // Exit code 2 marks bad arguments; 1 marks a failure to set up sockets or listen.
        return 2;
    }
    SimWebPage webPage = SimWebPage::Complete;
    if (!simWebPageFromName(parser.value(QStringLiteral("web-page")), &webPage)) {
        std::fprintf(stderr, "psusim: unknown web page \"%s\"\n", qPrintable(parser.value(QStringLiteral("web-page"))));
        return 2;
    }
    int webPort = 0;
    if (!intOption(parser, QStringLiteral("web-port"), &webPort) || webPort > 65535)
        return 2;
    SimFaults faults;
    int port = 8462;
    // The checks short-circuit, so the first bad option prints its message and no later one is
    // parsed.
    if (!intOption(parser, QStringLiteral("port"), &port) || port > 65535
        || !intOption(parser, QStringLiteral("split"), &faults.splitReplies)
        || !intOption(parser, QStringLiteral("delay"), &faults.delayMs)
        || !intOption(parser, QStringLiteral("reset-after"), &faults.resetAfter))
        return 2;
    faults.garbledNumbers = parser.isSet(QStringLiteral("garbled"));
    faults.nanNumbers = parser.isSet(QStringLiteral("nan"));
    faults.crlf = parser.isSet(QStringLiteral("crlf"));
    // values collects every repeated --error in the order given.
    faults.errorQueue = parser.values(QStringLiteral("error"));
    faults.unknownCommand = parser.value(QStringLiteral("unknown"));
    // Without --dialect the SimFaults default taken from PSUSIM_DIALECT stays in force.
    if (parser.isSet(QStringLiteral("dialect"))) {
        bool ok = false;
        faults.dialect = SimDialect::fromName(parser.value(QStringLiteral("dialect")), &ok);
        if (!ok) {
            std::fprintf(stderr, "psusim: unknown dialect \"%s\"\n", qPrintable(parser.value(QStringLiteral("dialect"))));
            return 2;
        }
    }
    if (parser.isSet(QStringLiteral("hostile"))) {
        const QString mode = parser.value(QStringLiteral("hostile"));
        const struct { const char *name; SimHostile mode; } modes[] = {
            {"flood", SimHostile::Flood}, {"huge-lines", SimHostile::HugeLines}, {"nul", SimHostile::NulBytes},
            {"byte-by-byte", SimHostile::ByteByByte}, {"reset-mid-reply", SimHostile::ResetMidReply},
            {"junk", SimHostile::Junk}};
        bool found = false;
        // Names in the table are distinct, so at most one entry matches.
        for (const auto &m : modes) {
            if (mode == QLatin1String(m.name)) {
                faults.hostile = m.mode;
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "psusim: unknown hostile mode \"%s\"\n", qPrintable(mode));
            return 2;
        }
    }
    if (!intOption(parser, QStringLiteral("hostile-after"), &faults.hostileAfter))
        return 2;

    // The faults are fixed at construction; load, noise and transcript are set afterwards but
    // before start, so the first connection already sees them.
    PsuSim sim(profile, faults);
    if (parser.isSet(QStringLiteral("load"))) {
        bool ok = false;
        const double ohms = parser.value(QStringLiteral("load")).toDouble(&ok);
        if (!ok || ohms <= 0) {
            std::fprintf(stderr, "psusim: --load needs a resistance > 0\n");
            return 2;
        }
        sim.setLoadOhms(ohms);
    }
    if (parser.isSet(QStringLiteral("noise"))) {
        bool ok = false;
        const double amplitude = parser.value(QStringLiteral("noise")).toDouble(&ok);
        // Written as !(amplitude >= 0) so a NaN, for which every comparison is false, is rejected
        // as well.
        if (!ok || !(amplitude >= 0) || amplitude > 1000) {
            std::fprintf(stderr, "psusim: --noise needs an amplitude from 0 to 1000\n");
            return 2;
        }
        sim.setNoise(amplitude);
    }
    if (parser.isSet(QStringLiteral("transcript"))
        && !sim.setTranscriptFile(parser.value(QStringLiteral("transcript")))) {
        std::fprintf(stderr, "psusim: cannot open the transcript file\n");
        return 2;
    }

    // Signals reach the event loop through a socket pair, so the handler stays async-signal-safe.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        std::perror("psusim: socketpair");
        return 1;
    }
    // The notifier fires in the event loop's thread when a signal byte arrives on end 0.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&notifier] {
        char byte;
        const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        (void)got;
        // Disabled after the first signal so further signals do not keep waking the loop while it
        // shuts down.
        notifier.setEnabled(false);
        QCoreApplication::quit();
    });
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // The handlers are in place before listening, so an interrupt during a run always ends through
    // app.exec returning.
    if (!sim.start(quint16(port))) {
        std::fprintf(stderr, "psusim: cannot listen on 127.0.0.1:%d: %s\n", port, qPrintable(sim.errorString()));
        return 1;
    }
    std::unique_ptr<SimDiscovery> discovery;
    if (parser.isSet(QStringLiteral("discovery"))) {
        SimNetUnit unit;
        // The serial is the third comma-separated field of the profile's identity string, e.g.
        // "X,Y,SN42,1.0" gives "SN42", cut to 13 bytes; user data is cut to 76 bytes.
        const QStringList idn = simProfileData(profile).idn.split(QLatin1Char(','));
        if (idn.size() > 2)
            unit.serial = idn.at(2).trimmed().toLatin1().left(13);
        unit.userData = sim.userData().toUtf8().left(76);
        discovery.reset(new SimDiscovery({unit}));
        if (parser.isSet(QStringLiteral("discovery-log"))
            && !discovery->setLogFile(parser.value(QStringLiteral("discovery-log")))) {
            std::fprintf(stderr, "psusim: cannot open the discovery log file\n");
            return 2;
        }
        if (!discovery->start()) {
            std::fprintf(stderr, "psusim: discovery: %s\n", qPrintable(discovery->errorString()));
            return 1;
        }
        std::printf("psusim answering discovery on 127.0.0.1 and 127.255.255.255 port 7024\n");
    }
    // Scripts can wait for this line and read the port from it, which matters when --port 0 lets
    // the system choose.
    std::printf("psusim listening on 127.0.0.1:%u\n", unsigned(sim.port()));
    // The web server object always exists but only listens when --web-port is given.
    SimWeb web(webPage);
    if (parser.isSet(QStringLiteral("web-port"))) {
        if (!web.start(quint16(webPort))) {
            std::fprintf(stderr, "psusim: cannot serve the status page on 127.0.0.1:%d: %s\n", webPort,
                         qPrintable(web.errorString()));
            return 1;
        }
        std::printf("psusim status page on 127.0.0.1:%u\n", unsigned(web.port()));
    }
    // Flushed because stdout to a pipe is fully buffered, and a script waiting for these lines
    // would otherwise see nothing.
    std::fflush(stdout);

    const int rc = app.exec();
    // Discovery and the simulator are stopped after the event loop ends; the pipe ends are closed
    // last, once no handler needs them.
    if (discovery)
        discovery->stop();
    sim.stop();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return rc;
}
