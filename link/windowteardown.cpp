#include "windowteardown.h"

#include <QCoreApplication>
#include <QWidget>

void DetachWindowHandlers(QWidget *window)
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::disconnect(app, nullptr, window, nullptr);
        app->removeEventFilter(window);
    }
    // Connections with the window as receiver or as the context of a functor.
    const QList<QObject *> own = window->findChildren<QObject *>();
    for (QObject *o : own) {
        QObject::disconnect(o, nullptr, window, nullptr);
        o->removeEventFilter(window);
    }
}
