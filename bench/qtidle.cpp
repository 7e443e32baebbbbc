// The idle yardsticks of bench_link: a Qt program with one shown window,
// doing nothing until it is ended; with "timer", woken every 100 ms by a timer
// that does nothing, as the main window's timer wakes vpqctl.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);   // ends with the benchmark, however that ends
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("idle")));
    w.show();
    QTimer tick;
    if (QCoreApplication::arguments().contains(QStringLiteral("timer")))
        tick.start(100);
    return app.exec();
}
