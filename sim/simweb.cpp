/*
 * Serves the simulated status page over HTTP on the local host, from a thread of its own. SimWeb
 * owns a SimWebShared block and a SimWebServer that is moved into that thread. start blocks until
 * the server listens or fails. The page choice, values, request log and connection count cross
 * threads only under the shared mutex. Each accepted socket gathers its request until an empty
 * line, MaxRequestBytes or RequestWaitMs, then gets one reply built by simWebReply and is closed.
 */
#include "simweb.h"
#include "serverthread.h"

#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace {

// A request ends with an empty line; one that never does is answered after
// this many bytes or this long, as a real server gives up on it.
constexpr int MaxRequestBytes = 4096;
constexpr int RequestWaitMs = 1000;
// Filler appended to the Huge page; its Content-Length counts the filler too.
constexpr int HugeFillerBytes = 1 << 20;

// The onlinetime seconds are fixed; only their printed form comes from the values. Each indicator
// becomes an element named after it with the value 1: "ETH" gives <ETH>1</ETH>.
QByteArray Page(const SimWebValues &v, bool withFanAndMains, bool withIndicators)
{
    QByteArray p;
    p += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    p += "<measurements>\n";
    p += "  <system>\n    <name>Temperature</name>\n    <value>" + v.Temperature.toUtf8() +
         "</value>\n    <unit>C</unit>\n  </system>\n";
    if (withFanAndMains) {
        p += "  <fan>\n    <value>" + v.Fan.toUtf8() + "</value>\n    <unit>rpm</unit>\n  </fan>\n";
        p += "  <vac>\n    <value>" + v.Mains.toUtf8() + "</value>\n    <unit>V</unit>\n  </vac>\n";
    }
    p += "  <onlinetime>\n    <seconds>1050000</seconds>\n    <printas>" + v.Uptime.toUtf8() +
         "</printas>\n  </onlinetime>\n";
    if (withIndicators) {
        p += "  <indicators>\n";
        for (const QString &i : v.Indicators)
            p += "    <" + i.toUtf8() + ">1</" + i.toUtf8() + ">\n";
        p += "  </indicators>\n";
    }
    p += "</measurements>\n";
    return p;
}

// Content-Length must be the body's byte count; Connection: close tells the client the reply ends
// with the connection.
QByteArray Headers(int length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n\r\n";
}

} // namespace

// Matched case-insensitively; *page is left unchanged when no name matches.
bool simWebPageFromName(const QString &name, SimWebPage *page)
{
    static const QList<QPair<QString, SimWebPage>> names = {
        {QStringLiteral("complete"), SimWebPage::Complete},   {QStringLiteral("missing"), SimWebPage::MissingTags},
        {QStringLiteral("cronly"), SimWebPage::CrOnly},       {QStringLiteral("badheaders"), SimWebPage::BadHeaders},
        {QStringLiteral("truncated"), SimWebPage::Truncated}, {QStringLiteral("huge"), SimWebPage::Huge},
        {QStringLiteral("empty"), SimWebPage::Empty},         {QStringLiteral("silent"), SimWebPage::Silent},
    };
    for (const auto &n : names) {
        if (n.first.compare(name, Qt::CaseInsensitive) == 0) {
            *page = n.second;
            return true;
        }
    }
    return false;
}

QByteArray simWebReply(SimWebPage page, const SimWebValues &values)
{
    switch (page) {
    case SimWebPage::Complete: {
        const QByteArray body = Page(values, true, true);
        return Headers(body.size()) + body;
    }
    case SimWebPage::MissingTags: {
        const QByteArray body = Page(values, false, false);
        return Headers(body.size()) + body;
    }
    // Replacing LF by CR keeps the body's length, so Content-Length is taken after the replacement
    // and still matches.
    case SimWebPage::CrOnly: {
        QByteArray body = Page(values, true, true);
        body.replace('\n', '\r');
        QByteArray head = Headers(body.size());
        head.replace("\r\n", "\r");
        return head + body;
    }
    case SimWebPage::BadHeaders: {
        static const char bad[] = "HTTP/1.1 2O0 0K?\nContent-Length: many\r\nno colon in this header\n\r\r\n\0\x01\x7f\n";
        // sizeof minus one keeps the embedded NUL and drops only the terminating one, which a
        // plain C-string conversion would not do.
        return QByteArray(bad, int(sizeof bad) - 1) + Page(values, true, true);
    }
    // Ends one byte into the mains value: everything up to the "<value>" after "<vac>", plus its
    // first character ("<value>2" for 230). Content-Length still announces the whole body.
    case SimWebPage::Truncated: {
        const QByteArray body = Page(values, true, true);
        QByteArray all = Headers(body.size()) + body;
        const int mains = all.indexOf("<vac>");
        const int value = all.indexOf("<value>", mains) + 7;
        return all.left(value + 1);
    }
    case SimWebPage::Huge: {
        const QByteArray body = Page(values, true, true) + QByteArray(HugeFillerBytes, 'x');
        return Headers(body.size()) + body;
    }
    // Both give no bytes: Answer writes nothing for Empty and closes, while Silent never writes or
    // closes.
    case SimWebPage::Empty:
    case SimWebPage::Silent:
        break;
    }
    return QByteArray();
}

// State that SimWeb's thread and the server thread both use; every field is read and written under
// the mutex.
struct SimWebShared {
    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    SimWebPage page = SimWebPage::Complete;
    SimWebValues values;
    QList<QByteArray> requests;
    int connections = 0;
};

class SimWebServer : public QObject {
public:
    explicit SimWebServer(SimWebShared *shared) : m_shared(shared) {}

    bool listen(quint16 port, QString *error)
    {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &SimWebServer::accept);
        if (!m_server->listen(QHostAddress::LocalHost, port)) {
            *error = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            return false;
        }
        return true;
    }
    quint16 port() const { return m_server ? m_server->serverPort() : 0; }
    void shutdown()
    {
        // Aborts and deletes every socket below the server, then the listener.
        for (QTcpSocket *s : findChildren<QTcpSocket *>())
            s->abort();
        qDeleteAll(findChildren<QTcpSocket *>());
        delete m_server;
        m_server = nullptr;
    }

private:
    void accept()
    {
        // A buffer and an answered flag are shared by each socket's handlers and freed when the
        // socket is destroyed. The timer is a child of the socket and answers with whatever
        // arrived if no request end came within RequestWaitMs.
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            s->setParent(this);
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                ++m_shared->connections;
            }
            auto *buffer = new QByteArray;
            auto *answered = new bool(false);
            auto *timer = new QTimer(s);
            timer->setSingleShot(true);
            // readyRead and the timeout can both fire; the flag lets only the first one answer.
            const auto answer = [this, s, buffer, answered] {
                if (*answered)
                    return;
                *answered = true;
                Answer(s, *buffer);
            };
            connect(s, &QTcpSocket::readyRead, s, [s, buffer, answer] {
                *buffer += s->readAll();
                // A request ends at a blank line in LF or CRLF form, or at the byte limit.
                if (buffer->contains("\n\n") || buffer->contains("\r\n\r\n") || buffer->size() >= MaxRequestBytes)
                    answer();
            });
            connect(timer, &QTimer::timeout, s, answer);
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QObject::destroyed, [buffer, answered] {
                delete buffer;
                delete answered;
            });
            timer->start(RequestWaitMs);
        }
    }

    // The request is logged and the reply built under one lock, so a setPage at the same moment is
    // seen entirely or not at all. Waiters are woken after the lock is released.
    void Answer(QTcpSocket *s, const QByteArray &request)
    {
        SimWebPage page;
        QByteArray reply;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->requests.append(request);
            page = m_shared->page;
            reply = simWebReply(page, m_shared->values);
        }
        m_shared->requestArrived.notify_all();
        if (page == SimWebPage::Silent)
            return;   // the client gives up and closes
        s->write(reply);
        s->disconnectFromHost();   // after what is written has gone out
    }

    SimWebShared *m_shared;
    QTcpServer *m_server = nullptr;
};

SimWeb::SimWeb(SimWebPage page, SimWebValues values) : m_shared(std::make_unique<SimWebShared>())
{
    m_shared->page = page;
    m_shared->values = std::move(values);
}

SimWeb::~SimWeb() { stop(); }

// Refuses while a thread exists. The listen runs in the server thread through a blocking queued
// call, so start returns only once the port is bound or the listen failed. The locals captured by
// reference stay valid because the call blocks.
bool SimWeb::start(quint16 port)
{
    if (m_thread)
        return false;
    m_error.clear();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("simweb"));
    m_server = new SimWebServer(m_shared.get());
    m_server->moveToThread(m_thread);
    m_thread->start();
    bool ok = false;
    quint16 bound = 0;
    QString error;
    QMetaObject::invokeMethod(
        m_server, [this, port, &ok, &bound, &error] {
            ok = m_server->listen(port, &error);
            bound = m_server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // The reason stays available through errorString.
        m_error = error;
        stop();
        return false;
    }
    m_port = bound;
    return true;
}

quint16 SimWeb::port() const { return m_port; }

QString SimWeb::errorString() const { return m_error; }

void SimWeb::stop()
{
    StopServerThread(m_thread, m_server);
}

// Requests already answered keep the page they got.
void SimWeb::setPage(SimWebPage page, const SimWebValues &values)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->page = page;
    m_shared->values = values;
}

QList<QByteArray> SimWeb::requests() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->requests;
}

int SimWeb::connections() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->connections;
}

// Waits until at least count requests were logged or timeoutMs has passed; the condition is
// checked again on each wake-up, and its final value is returned.
bool SimWeb::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [this, count] { return m_shared->requests.size() >= count; });
}
