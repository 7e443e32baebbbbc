#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "emnet.h"
#include "exitend.h"
#include "frontp.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "globalsu.h"
#include "signalquit.h"
#include "startup.h"
#include "numtext.h"
#include "programend.h"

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
    // The display may go with the event loop running: Qt then calls exit().
    EndSessionAtExit();
    const int rc = app.exec();
    DisarmEndAtExit();
    Q_UNUSED(rc);
    if (!EndWorkers()) {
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
