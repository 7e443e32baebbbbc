#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "emnet.h"
#include "frontp.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "clnttcpth.h"
#include "globalsu.h"
#include "savelogth.h"
#include "signalquit.h"
#include "startup.h"
#include "webfetch.h"
#include "numtext.h"

int main(int argc, char *argv[])
{
    // Our options come from a copy: Qt takes its own ("-title", "-display") out of argv.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QByteArray early;
    if (EarlyRequest(args, early)) {
        fwrite(early.constData(), 1, size_t(early.size()), stdout);
        fflush(stdout);
        return 0;
    }

    InitSharedState();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    // Qt set the C locale from the environment; numbers are always written with ".".
    UseCNumbers();
    app.setQuitOnLastWindowClosed(false);
    QuitOnTerminationSignals();

    StartedWindows w = StartProgram(CommandLine(args));
    w.main->show();
    const int rc = app.exec();
    Q_UNUSED(rc);
    // A link that nothing has told to end yet gets its orderly end too: the
    // unit is not to be left in remote control, its output perhaps on.
    if (!LinkWorker.isNull())
        LinkWorker->requestTerminate();
    // A link still running its orderly end must not outlive the globals it uses.
    // A web-status fetch stops at its next wait; a measurement file being
    // written is given its time, since its records would otherwise be lost.
    // Each is waited for, whatever the others do: a hung link must not cut
    // short the write of the last measurements.
    const bool linksEnded = TClntTcpTh::WaitForAllEnded(3000);
    const bool fetchesEnded = TWebStatusThread::EndAll(1000);
    const bool writesEnded = TSaveLogTH::EndAll(5000);
    if (!linksEnded || !fetchesEnded || !writesEnded) {
        // A link that hangs must not run on while the windows and globals go away.
        fflush(stdout);
        std::_Exit(0);
    }
    delete w.msgWindow;
    delete w.graph;
    delete w.comm;
    delete w.main;
    return 0;
}
