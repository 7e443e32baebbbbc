// The unit's status page without windows: the reading of replies, one fetch
// against the simulated unit's web port, and the simulator's broken replies.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "fullqueue.h"
#include "simweb.h"
#include "webfetch.h"
#include "webstatus.h"
#include "waits.h"

// Registers SimWebPage with the meta-type system so a QTest data column can hold it and QFETCH can
// read it back in fetchPages.
Q_DECLARE_METATYPE(SimWebPage)

namespace {

// The line WebStatusLine gives when all four values are read from UnitBody: temperature 42, fan
// 3000, mains 230 and the online time 12d 4h, each in its fixed slot.
const QString Complete = QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains: 230 VAC  Uptime:12d 4h");
// The same line with every slot empty; a reply with nothing usable still yields the labels, not an
// empty string.
const QString Nothing = QStringLiteral("Temp: \u00B0C  Fan:  rpm  Mains:  VAC  Uptime:");

// The page as the unit lays it out, with the given indicator block.
QByteArray UnitBody(const QByteArray &indicators = "<indicators></indicators>")
{
    // Values sit in a <value> element, or <printas> for the online time, behind their marker tag,
    // with CRLF line ends. Rows below build broken pages by replacing exact substrings such as
    // "<value>42<" and "12d 4h", so this text must keep them.
    return "<measurements>\r\n <system>\r\n  <value>42</value>\r\n </system>\r\n"
           " <fan>\r\n  <value>3000</value>\r\n </fan>\r\n <vac>\r\n  <value>230</value>\r\n </vac>\r\n"
           " <onlinetime>\r\n  <printas>12d 4h</printas>\r\n </onlinetime>\r\n" +
           indicators + "\r\n</measurements>\r\n";
}
QByteArray UnitPage(const QByteArray &indicators = "<indicators></indicators>")
{
    // Only a status line and the blank line, no headers and no Content-Length, so the reader has
    // to find the body without them.
    return "HTTP/1.1 200 OK\r\n\r\n" + UnitBody(indicators);
}

// Runs fn in a thread of its own while this thread's event loop runs;
// false when it has not ended within ms.
bool RunAside(const std::function<void()> &fn, int ms)
{
    // The wait below spins this thread's event loop while fn runs elsewhere, so servers and timers
    // living on this thread keep accepting, writing and firing.
    QThread *t = QThread::create(fn);
    t->start();
    const bool ended = QTest::qWaitFor([t] { return t->isFinished(); }, ms);
    // On timeout the thread object is kept, since Qt does not allow destroying a QThread that is
    // still running.
    if (ended)
        delete t;
    return ended;
}

WebFetchResult Fetch(quint16 port, const WebFetchLimits &limits = {})
{
    // With the flag false no socket-created line goes into LogLines, as fetchPages checks; the
    // cancel callback never asks the fetch to end.
    return FetchWebStatus(QStringLiteral("127.0.0.1"), QString::number(port), false, limits, [] { return false; });
}

// A port on the loopback that nobody listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the server frees it again, so a connect
    // there is refused. 0 comes back when listening fails.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestWebStatus : public QObject {
    Q_OBJECT

private slots:
    void requestIsTheBareRequestLine()
    {
        // Compares exact bytes: the request carries no Host header and ends in two bare LF
        // characters, not CRLF.
        QCOMPARE(WebStatusRequest, QByteArray("GET /cgi-bin/getMeasurements.cgi HTTP/1.1\n\n"));
        QCOMPARE(WebStatusRequest.size(), 43);
    }

    void cleaning()
    {
        // Eight spaces come out as two.
        QCOMPARE(CleanWebReply(QStringLiteral("a        b")), QStringLiteral("a  b"));
        // Each line end, whether CRLF, CR or LF, becomes one ';'.
        QCOMPARE(CleanWebReply(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a;b;c;d"));
        // An empty line keeps its own ';', so two CRLFs in a row give two.
        QCOMPARE(CleanWebReply(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a;;b"));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("indicators");
        // Indicators is a sum of flags: SYSERR 1, ETH 2, INTERF 4, so ETH with INTERF gives 6 and
        // SYSERR with ETH gives 3; -1 means no indicator block was found.
        QTest::newRow("complete, empty indicator block") << UnitPage() << Complete << 0;
        QTest::newRow("ETH and INTERF") << UnitPage("<indicators><ETH>1</ETH><INTERF>1</INTERF></indicators>")
                                        << Complete << 6;
        QTest::newRow("SYSERR") << UnitPage("<indicators>\r\n <SYSERR>1</SYSERR>\r\n</indicators>") << Complete << 1;
        QTest::newRow("no indicator block") << UnitPage("") << Complete << -1;
        // Flags count wherever they stand in the page, before or after the block, as long as the
        // block is there.
        QTest::newRow("SYSERR before the block")
            << UnitPage("<SYSERR>1</SYSERR><indicators><ETH>1</ETH></indicators>") << Complete << 3;
        QTest::newRow("ETH after the block")
            << UnitPage("<indicators></indicators><ETH>1</ETH>") << Complete << 2;
        QTest::newRow("INTERF before all values")
            << UnitPage().replace("<system>", "<INTERF><system>") << Complete << 4;
        // A tag found at the very first character counts as not found, and the block's own <ETH>
        // further on is not seen either, so the sum is 0.
        QTest::newRow("a flag first within the page's first characters")
            << QByteArray("<ETH>") + UnitPage("<indicators><ETH></indicators>") << Complete << 0;
        QTest::newRow("block without its end") << UnitPage("<indicators><INTERF>") << Complete << 4;
        // The same holds for the block: at offset 0 it is taken as absent, giving -1, and with no
        // value tags every slot is empty.
        QTest::newRow("block at the very start") << QByteArray("<indicators><SYSERR></indicators>") << Nothing << -1;
        QTest::newRow("empty") << QByteArray() << Nothing << -1;
        QTest::newRow("no markers") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n<html>gone</html>") << Nothing << -1;
        // The form of the line ends does not matter: CR only, LF only without headers, or garbled
        // header bytes all still give the complete line.
        QTest::newRow("CR without LF") << UnitPage().replace("\r\n", "\r") << Complete << 0;
        QTest::newRow("LF only, no headers") << UnitBody().replace("\r\n", "\n") << Complete << 0;
        QTest::newRow("malformed headers") << QByteArray("HTTP/1.1 2O0\nbroken header\r\r\n\0\x01\x7f\n", 33) +
                                                  UnitBody()
                                           << Complete << 0;
        // The page ends two bytes into the mains value, leaving "23" with no end tag, so mains is
        // empty and the online time and the block behind it are gone, hence -1.
        QTest::newRow("truncated in the mains value")
            << UnitPage().left(UnitPage().indexOf("230") + 2)
            << QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains:  VAC  Uptime:") << -1;
        // A value of six characters is dropped whole rather than cut, while five ("41.5C") still
        // fit.
        QTest::newRow("six-character temperature")
            << UnitPage().replace("<value>42<", "<value>123456<")
            << QStringLiteral("Temp: \u00B0C  Fan: 3000 rpm  Mains: 230 VAC  Uptime:12d 4h") << 0;
        QTest::newRow("five characters still fit") << UnitPage().replace("<value>42<", "<value>41.5C<")
                                                   << QString(Complete).replace("42", "41.5C") << 0;
        // A hundred dashes between <fan> and its value put the end tag beyond the reach the reader
        // allows, so only the fan slot is empty.
        QTest::newRow("end tag too far behind its tag")
            << UnitPage().replace("<fan>", "<fan>" + QByteArray(100, '-'))
            << QStringLiteral("Temp: 42\u00B0C  Fan:  rpm  Mains: 230 VAC  Uptime:12d 4h") << 0;
        // A tag that is missing gives no value, never the value of whatever
        // stands at the start of the page.
        QTest::newRow("missing fan tag, a value at the start")
            << QByteArray("<value>7</value>") + UnitPage().replace("<fan>", "<fxn>")
            << QStringLiteral("Temp: 42\u00B0C  Fan:  rpm  Mains: 230 VAC  Uptime:12d 4h") << 0;
        // The marker is there but its <value> tag is gone, which leaves the mains slot empty.
        QTest::newRow("missing value tag behind the marker")
            << UnitPage().replace("<vac>\r\n  <value>230</value>", "<vac>\r\n  230")
            << QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains:  VAC  Uptime:12d 4h") << 0;
        // The limit for the online time: 41 characters are kept whole, 42 empty the slot.
        QTest::newRow("online time of 41 characters") << UnitPage().replace("12d 4h", QByteArray(41, '9'))
                                                      << QString(Complete).replace("12d 4h", QString(41, '9')) << 0;
        QTest::newRow("online time of 42 characters")
            << UnitPage().replace("12d 4h", QByteArray(42, '9')) << QString(Complete).replace("12d 4h", QString())
            << 0;
        // Two spaces and a tab come out as one space, and the 0x01 byte inside the temperature
        // vanishes, so it still reads 42.
        QTest::newRow("blanks folded, control characters dropped")
            << UnitPage().replace("12d 4h", "12d  \t4h").replace("<value>42<", "<value>4\x01" "2<") << Complete
            << 0;
        // Bytes 0x1f and 0x7f and the two-byte UTF-8 C1 control are all removed, again leaving 42
        // and 12d 4h.
        QTest::newRow("unit separator, DEL and C1 controls dropped")
            << UnitPage().replace("<value>42<", "<value>4\x1f\x7f\xc2\x85" "2<").replace("12d 4h", "12d\x1f 4h")
            << Complete << 0;
        // A megabyte of 'x' behind the page: the reader keeps what fits its limit, and the values
        // at the front still come out.
        QTest::newRow("oversized page: what fits is read")
            << UnitPage() + QByteArray(1 << 20, 'x') << Complete << 0;
    }

    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QFETCH(int, indicators);
        const WebStatusValues v = ReadWebStatusReply(reply);
        QCOMPARE(WebStatusLine(v), line);
        QCOMPARE(v.Indicators, indicators);
    }

    // Empty text gives the default 80 and blanks around a number are ignored; zero, 65536 and
    // non-numbers all come back as 0.
    void portText()
    {
        QCOMPARE(WebPortFromText(QString()), quint16(80));
        QCOMPARE(WebPortFromText(QStringLiteral(" 8080 ")), quint16(8080));
        QCOMPARE(WebPortFromText(QStringLiteral("0")), quint16(0));
        QCOMPARE(WebPortFromText(QStringLiteral("65536")), quint16(0));
        QCOMPARE(WebPortFromText(QStringLiteral("http")), quint16(0));
    }

    // ---- one fetch against the simulated web port --------------------------------------------

    void fetchPages_data()
    {
        QTest::addColumn<SimWebPage>("page");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("indicators");
        // Whether the fetch must log that the reply passed the 65536-byte limit; only the Huge
        // page sets it.
        QTest::addColumn<bool>("cut");
        // fetchPages makes the simulator send ETH and INTERF, hence 6 whenever the block arrives.
        QTest::newRow("complete") << SimWebPage::Complete << Complete << 6 << false;
        QTest::newRow("missing tags") << SimWebPage::MissingTags
                                      << QStringLiteral("Temp: 42\u00B0C  Fan:  rpm  Mains:  VAC  Uptime:12d 4h") << -1
                                      << false;
        QTest::newRow("CR without LF") << SimWebPage::CrOnly << Complete << 6 << false;
        QTest::newRow("malformed headers") << SimWebPage::BadHeaders << Complete << 6 << false;
        QTest::newRow("truncated") << SimWebPage::Truncated
                                   << QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains:  VAC  Uptime:") << -1
                                   << false;
        QTest::newRow("huge") << SimWebPage::Huge << Complete << 6 << true;
        QTest::newRow("empty") << SimWebPage::Empty << Nothing << -1 << false;
        // No reply within the first-piece time is no error: the line stays empty.
        QTest::newRow("silent") << SimWebPage::Silent << Nothing << -1 << false;
    }

    // Each row starts a fresh simulator and fetches once; beyond line and flags, it checks that
    // exactly one request arrived and that it was the bare request line.
    void fetchPages()
    {
        QFETCH(SimWebPage, page);
        QFETCH(QString, line);
        QFETCH(int, indicators);
        QFETCH(bool, cut);
        SimWebValues values;
        values.Indicators = QStringList{"ETH", "INTERF"};
        SimWeb web(page, values);
        QVERIFY(web.start());
        const WebFetchResult r = Fetch(web.port());
        QCOMPARE(r.Error, 0);
        QCOMPARE(r.StatusText, line);
        QCOMPARE(r.Indicators, indicators);
        const QString cutLine = QStringLiteral("Web status reply longer than 65536 bytes, the rest ignored");
        QCOMPARE(r.LogLines, cut ? QStringList{cutLine} : QStringList());
        QCOMPARE(web.requests(), QList<QByteArray>{WebStatusRequest});
    }

    void fetchIsBoundedInTime()
    {
        // A unit that never stops sending is cut off by the reply time.
        QTcpServer trickler;
        // The timer writes one '<' every 20 ms to every accepted socket, a reply that never ends;
        // ReplyTimeMs of 1000 must end the fetch long before the 30-second bound.
        QVERIFY(trickler.listen(QHostAddress::LocalHost, 0));
        QTimer drip;
        connect(&drip, &QTimer::timeout, &trickler, [&trickler] {
            for (QTcpSocket *s : trickler.findChildren<QTcpSocket *>())
                s->write("<");
        });
        drip.start(20);
        WebFetchLimits limits;
        limits.ReplyTimeMs = 1000;
        WebFetchResult r;
        // The fetch must run off this thread: the server and the timer live here and only act
        // while RunAside spins this thread's loop.
        QVERIFY(RunAside([&] { r = Fetch(trickler.serverPort(), limits); }, 30000));
        QCOMPARE(r.Error, 0);
        // Only '<' arrived, which gives empty slots and no error.
        QCOMPARE(r.StatusText, Nothing);

        // A request to end is noticed while waiting for the first piece.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // With a ten-minute first-piece time, only the cancel flag, set after 200 ms, can end the
        // wait within 30 seconds.
        limits.FirstPieceMs = 600000;
        std::atomic<bool> cancel{false};
        QTimer::singleShot(200, [&cancel] { cancel = true; });
        QVERIFY(RunAside([&] {
            r = FetchWebStatus(QStringLiteral("127.0.0.1"), QString::number(silent.serverPort()), false, limits,
                               [&cancel] { return cancel.load(); });
        }, 30000));
        QCOMPARE(r.StatusText, Nothing);
    }

    void fetchWaitsForASlowHandshake()
    {
        // A listener whose accept queue is full drops the SYN: the handshake
        // only completes on the retransmission, about a second later.
        FullQueueListener queue;
        QVERIFY(queue.ok());
        const int listener = queue.fd();

        std::thread unit([listener] {
            QThread::msleep(300);
            const auto acceptOne = [listener] {
                pollfd p{listener, POLLIN, 0};
                // poll bounds each wait to 20 seconds, so a connection that never comes yields -1
                // instead of blocking the thread forever.
                return ::poll(&p, 1, 20000) > 0 ? ::accept(listener, nullptr, nullptr) : -1;
            };
            ::close(acceptOne());   // the filler: the queue has room again
            const int c = acceptOne();
            if (c < 0)
                return;
            char buf[512];
            pollfd p{c, POLLIN, 0};
            // The page is sent only after the request has been read; MSG_NOSIGNAL keeps a closed
            // peer from raising SIGPIPE.
            if (::poll(&p, 1, 20000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0) {
                const QByteArray page = UnitPage();
                ::send(c, page.constData(), size_t(page.size()), MSG_NOSIGNAL);
            }
            ::close(c);
        });
        WebFetchLimits limits;
        limits.ConnectTimeoutMs = 20000;
        // ConnectTimeoutMs of 20 seconds leaves room for the retransmitted SYN; join waits for the
        // unit thread before the result is checked.
        const WebFetchResult r = Fetch(queue.port(), limits);
        unit.join();
        QCOMPARE(r.Error, 0);
        QCOMPARE(r.StatusText, Complete);
    }

    void fetchErrors_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("error");
        // ClosedPort gives a port that refuses; a port that is no number or above 65535 gives
        // EINVAL, an empty host ENXIO.
        QTest::newRow("refused") << "127.0.0.1" << QString::number(ClosedPort()) << ECONNREFUSED;
        QTest::newRow("port that is no number") << "127.0.0.1" << "http" << EINVAL;
        QTest::newRow("port out of range") << "127.0.0.1" << "70000" << EINVAL;
        QTest::newRow("no address") << "" << "80" << ENXIO;
    }

    void fetchErrors()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(int, error);
        // With the flag true the first log line announces the socket; the error text then fills
        // both StatusText and the last log line, and Indicators stays -1.
        const WebFetchResult r = FetchWebStatus(host, port, true, WebFetchLimits(), [] { return false; });
        QCOMPARE(r.Error, error);
        QVERIFY(r.Error != 0);
        const QString line = QStringLiteral("Web communication socket error: ") + QString::number(error);
        QCOMPARE(r.StatusText, line);
        QCOMPARE(r.LogLines.first(), QStringLiteral("Web communication socket created."));
        QCOMPARE(r.LogLines.last(), line);
        QCOMPARE(r.Indicators, -1);
    }

    // ---- the simulator -------------------------------------------------------------------

    void simulatorPages()
    {
        SimWebPage p;
        // Every page has a name that simWebPageFromName accepts; an unknown name returns false.
        for (const char *name : {"complete", "missing", "cronly", "badheaders", "truncated", "huge", "empty", "silent"})
            QVERIFY2(simWebPageFromName(QString::fromLatin1(name), &p), name);
        QVERIFY(!simWebPageFromName(QStringLiteral("other"), &p));

        const QByteArray cr = simWebReply(SimWebPage::CrOnly, {});
        QVERIFY(cr.contains('\r'));
        QVERIFY(!cr.contains('\n'));
        QVERIFY(simWebReply(SimWebPage::Huge, {}).size() > (1 << 20));
        QVERIFY(simWebReply(SimWebPage::Empty, {}).isEmpty());
        const QByteArray complete = simWebReply(SimWebPage::Complete, {});
        // The body starts 4 bytes past the first CRLFCRLF, and Content-Length must equal the bytes
        // from there to the end.
        const int body = complete.indexOf("\r\n\r\n") + 4;
        QVERIFY(complete.contains("Content-Length: " + QByteArray::number(complete.size() - body) + "\r\n"));
    }

    void simulatorAnswersEveryConnection()
    {
        SimWeb web;
        QVERIFY(web.start());
        // One simulator answers each new connection with the same page: three fetches, three
        // connections.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(Fetch(web.port()).StatusText, QStringLiteral("Temp: 42\u00B0C  Fan: 3000 rpm  Mains: 230 VAC  Uptime:12d 4h"));
        QVERIFY(web.waitForRequests(3, SoonMs));
        QCOMPARE(web.connections(), 3);
        // setPage changes what later connections get; after stop the port refuses.
        web.setPage(SimWebPage::Empty);
        QCOMPARE(Fetch(web.port()).StatusText, Nothing);
        web.stop();
        QCOMPARE(Fetch(web.port()).Error, ECONNREFUSED);
    }
};

// Runs with a QCoreApplication and no widgets; its event loop still serves the QTcpServer and
// QTimer objects above.
QTEST_GUILESS_MAIN(TestWebStatus)
#include "tst_webstatus.moc"
