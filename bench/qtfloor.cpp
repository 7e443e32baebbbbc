// The least the program's design can cost while it polls: the C poller's
// loop in a thread of a Qt program with its window shown, one event posted
// to the GUI thread per poll (the display's update, doing nothing here) and
// an empty 100 ms timer on the GUI thread (the main window's). A yardstick of
// bench_link; the same arguments as bench_cpoller.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <thread>

extern "C" int cpoller_main(int argc, char **argv);

namespace {

class Sink : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++polls;
        return true;
    }
    long polls = 0;
};

Sink *TheSink = nullptr;

} // namespace

extern "C" void cpoller_each(void) { QCoreApplication::postEvent(TheSink, new QEvent(QEvent::User)); }

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("floor")));
    w.show();
    Sink sink;
    TheSink = &sink;
    QTimer tick;
    tick.start(100);
    int result = 0;
    std::thread poller([&] {
        result = cpoller_main(argc, argv);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    poller.join();
    return result;
}
