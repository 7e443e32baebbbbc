// The communication window's side of the device web status: the start of a
// fetch and its end, both in the GUI thread; the fetch itself is webfetch.*.
#include "emnet.h"

#include <QLineEdit>

#include "globalsu.h"
#include "webfetch.h"
#include "winmsg.h"
#include "ui_psucomf.h"

void Tpsucomf::StartWebStatus()
{
    if (IsPscEth)
        return;   // PSC-ETH interfaces serve no status page
    WebPollTicks = 0;
    if (WebBusy) {
        LogLine(QStringLiteral("Web communication socket Conflict."));
        return;
    }
    WebBusy = true;
    auto *fetch = new TWebStatusThread(ui->hoste->text(), WebPort, !m_webSocketKept);
    const quint32 epoch = m_webSocketEpoch;
    // The thread object lives in the GUI thread, so this runs there once the
    // fetch has ended, even when this window has gone meanwhile.
    connect(fetch, &QThread::finished, fetch, [fetch, epoch] {
        if (psucomf)
            psucomf->WebStatusDone(fetch->Result(), epoch);
        else
            WebBusy = false;
        fetch->deleteLater();
    });
    m_webFetch = fetch;
    fetch->start();
}

void Tpsucomf::WebStatusDone(const WebFetchResult &result, quint32 epoch)
{
    for (const QString &line : result.LogLines)
        LogLine(line);
    WebStatusText.set(result.StatusText);
    WebIndicators = result.Indicators;
    WebError = result.Error;
    // A disconnect during the fetch dropped the socket; the fetch only ended
    // with it.
    m_webSocketKept = result.Error == 0 && epoch == m_webSocketEpoch;
    PostMessage(MainHandle, FrontpCommand, 310, 0);
    WebBusy = false;
}

void Tpsucomf::DiscardWebSocket()
{
    ++m_webSocketEpoch;
    m_webSocketKept = false;
}
