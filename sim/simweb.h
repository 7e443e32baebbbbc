// The simulated unit's status page: a small HTTP server on 127.0.0.1 that
// answers every request with the page, or with one of the broken replies a
// unit or the network can produce. Runs in a thread of its own, like PsuSim.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

enum class SimWebPage {
    Complete,    // headers and the whole page
    MissingTags, // no fan, no mains and no indicator block
    CrOnly,      // every line ends with CR alone
    BadHeaders,  // a broken status line and header lines, then the page
    Truncated,   // the connection ends in the middle of the mains value
    Huge,        // the page followed by a megabyte of filler
    Empty,       // the connection closes without a byte
    Silent,      // reads the request and never answers
};

struct SimWebValues {
    QString Temperature = QStringLiteral("42");
    QString Fan = QStringLiteral("3000");
    QString Mains = QStringLiteral("230");
    QString Uptime = QStringLiteral("12d 4h");
    QStringList Indicators;   // e.g. "ETH", "INTERF", "SYSERR"
};

// "complete", "missing", "cronly", "badheaders", "truncated", "huge", "empty", "silent".
bool simWebPageFromName(const QString &name, SimWebPage *page);
// The bytes that the server sends for a page.
QByteArray simWebReply(SimWebPage page, const SimWebValues &values);

class QThread;
class SimWebServer;
struct SimWebShared;

class SimWeb {
public:
    explicit SimWeb(SimWebPage page = SimWebPage::Complete, SimWebValues values = {});
    ~SimWeb();
    SimWeb(const SimWeb &) = delete;
    SimWeb &operator=(const SimWeb &) = delete;

    bool start(quint16 port = 0);   // 0 = any free port
    quint16 port() const;
    QString errorString() const;    // why the last start could not listen
    void stop();

    // Later requests get the new page.
    void setPage(SimWebPage page, const SimWebValues &values = {});
    // What each connection sent before the server answered, in order.
    QList<QByteArray> requests() const;
    int connections() const;
    bool waitForRequests(int count, int timeoutMs) const;

private:
    std::unique_ptr<SimWebShared> m_shared;
    QThread *m_thread = nullptr;
    SimWebServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_error;
};
