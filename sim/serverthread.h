// A simulated server lives in a thread of its own; stopping shuts it down in
// that thread, ends the thread and frees both.
#pragma once

#include <QMetaObject>
#include <QThread>

template <typename Server> void StopServerThread(QThread *&thread, Server *&server)
{
    if (!thread)
        return;
    QMetaObject::invokeMethod(server, [server] { server->shutdown(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete server;
    server = nullptr;
    delete thread;
    thread = nullptr;
}
