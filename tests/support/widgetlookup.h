// Finds a named child widget or action of a window, or stops the test.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

template <typename T> T *NamedChild(const QObject *parent, const QString &name)
{
    T *c = parent->findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}
