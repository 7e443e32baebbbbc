// The idle yardstick of bench_link: a Qt program with one shown window and
// no timer, doing nothing until it is ended.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("idle")));
    w.show();
    return app.exec();
}
