// The unit's status page: the request that asks for it and the reading of
// the reply into the one line the main window shows. Plain text work, no
// sockets; the fetch is webfetch.*.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Exactly this: the request line and two line feeds, no carriage returns and
// no header lines. The unit's web server answers nothing else the same way.
extern const QByteArray WebStatusRequest;

// Indicator bits of the page (WebIndicators); -1 when it has no indicator block.
enum : qint32 {
    WebIndicatorSysErr = 1,
    WebIndicatorEth = 2,
    WebIndicatorInterf = 4,
    WebNoIndicators = -1,
};

struct WebStatusValues {
    // Empty when the page does not have the value where it belongs (tag
    // missing, end tag too far, value too long).
    QString Temperature, Fan, Mains, Uptime;
    qint32 Indicators = WebNoIndicators;
};

// Blanks folded, CR and LF turned into ";" and ";;" into ";", in that order.
QString CleanWebReply(const QString &raw);
// Reads a cleaned reply.
WebStatusValues ParseWebStatus(const QString &cleaned);
// Cleans and reads a received reply.
WebStatusValues ReadWebStatusReply(const QByteArray &reply);
// "Temp: 42°C  Fan: 3000 rpm  Mains: 230 VAC  Uptime:12d 4h".
QString WebStatusLine(const WebStatusValues &v);
// The status line and log line of a fetch that failed with an errno value.
QString WebErrorLine(int err);
