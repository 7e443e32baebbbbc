// One fetch of the unit's status page over a second TCP connection, in a
// short-lived thread of its own so that a slow or silent unit never blocks
// a window. The thread creates, uses and destroys its socket; the results
// and log lines reach the GUI thread when the thread has finished.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

struct WebFetchLimits {
    int ConnectTimeoutMs = 3000;
    int FirstPieceMs = 2000;     // the unit starts answering within this
    int PieceGapMs = 100;        // a pause, then this long for each further piece
    int ReplyTimeMs = 5000;      // a unit that trickles forever is cut off here
    int MaxReplyBytes = 64 * 1024;
};

struct WebFetchResult {
    QStringList LogLines;        // in the order they arose
    QString StatusText;          // the status line, or the error line
    qint32 Indicators = -1;
    qint32 Error = 0;            // errno value, 0 when the page was read
};

// The port text as a number: empty gives 80; else 1..65535 or 0 when invalid.
quint16 WebPortFromText(const QString &text);

// One blocking fetch: connect, send the request, read the reply within the
// limits, close, read the values. `announceSocket` logs that a new socket
// was set up. `cancelled` is polled in every wait.
WebFetchResult FetchWebStatus(const QString &host, const QString &portText, bool announceSocket,
                              const WebFetchLimits &limits, const std::function<bool()> &cancelled);

class TWebStatusThread : public QThread {
    Q_OBJECT
public:
    TWebStatusThread(const QString &host, const QString &portText, bool announceSocket,
                     QObject *parent = nullptr);
    ~TWebStatusThread() override;

    // Valid once the thread has finished.
    const WebFetchResult &Result() const { return m_result; }

    // Fetches whose thread has not ended yet.
    static int Running();
    // For the end of the program: every fetch stops at its next wait, and
    // this waits until all have ended, at most ms. True when none runs.
    static bool EndAll(int ms);

    static WebFetchLimits Limits;   // GUI thread; read when a fetch is created

protected:
    void run() override;

private:
    void Uncount();

    bool m_counted = true;   // under the running count's lock
    const QString m_host, m_port;
    const bool m_announce;
    const WebFetchLimits m_limits;
    WebFetchResult m_result;
};
