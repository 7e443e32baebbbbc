/*
 * Implements the window fixtures: helpers that handle posted events or answer modal boxes, and
 * WindowsFixture, which drives the real windows through their own controls. ConnectTo starts the
 * link through StartConnect and then waits as m_until says: either for the device information text
 * alone, or for the link-ready flag, optionally the scaled voltage bar, and three statistics
 * readings. The Wait helpers check globals or the simulator's transcript through QTest::qWaitFor,
 * which keeps the event loop running meanwhile.
 */
#include "windowsfixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "clnttcpth.h"
#include "emnet.h"
#include "frontp.h"
#include "globalsu.h"
#include "psusim.h"
#include "statistics.h"
#include "transcriptlines.h"

namespace {
const QString DisconnectCaption = QStringLiteral("&Disconnect!");
}

void Settle(int rounds)
{
    // Each round sends posted events and then processes the rest, so events posted while the
    // previous round was handled get their turn in the next.
    for (int k = 0; k < rounds; ++k) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void AnswerNextBox(QMessageBox::StandardButton button, QString *text)
{
    // The 20 ms repeating timer keeps firing until a modal box is active, then clicks the button
    // and deletes itself; this lets the call return before the box exists.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (text)
                *text = box->text();
            box->button(button)->click();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

void WindowsFixture::OpenWindows(const std::function<void()> &beforeShow)
{
    w = new TPsuFrontpF;
    comm = new Tpsucomf;
    if (beforeShow)
        beforeShow();
    w->show();
    QCoreApplication::processEvents();
}

void WindowsFixture::OpenWindowsForPrograms()
{
    OpenWindows([this] {
        w->ProgramFileDialog = [](bool) { return QString(); };
        w->ProgramQuestion = [](const QString &, const QString &) { return true; };
    });
}

void WindowsFixture::CloseWindows()
{
    delete comm;
    comm = nullptr;
    delete w;
    w = nullptr;
}

QString WindowsFixture::LogText() const
{
    return NamedChild<QPlainTextEdit>(comm, QStringLiteral("LogMemo"))->toPlainText();
}

void WindowsFixture::StartConnect(quint16 port)
{
    comm->hoste()->setText(QStringLiteral("127.0.0.1"));
    comm->porte()->setText(QString::number(port));
    action("connectmi")->trigger();
}

bool WindowsFixture::ConnectTo(PsuSim &sim)
{
    if (m_until == ConnectUntil::DeviceInfo) {
        auto *info = child<QLabel>("psuwebinfl");
        // The label is cleared first, so text left from an earlier connect does not count as the
        // new unit's information.
        info->clear();
        StartConnect(sim.port());
        return QTest::qWaitFor([info] { return !info->text().isEmpty(); }, SoonMs);
    }
    StartConnect(sim.port());
    // Posted events are handled once when the action's caption has not yet become the Disconnect
    // caption.
    if (action("connectmi")->text() != DisconnectCaption) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    if (!WaitLinkReady())
        return false;
    if (m_until == ConnectUntil::Scaled) {
        // The device information has set the bars.
        const int max = sim.profile() == SimProfile::Cp ? 5050 : 150;
        if (!QTest::qWaitFor([&] { return child<QScrollBar>("voltsb")->maximum() == max; }, SoonMs))
            return false;
    }
    // Both Polled and Scaled end by waiting for three statistics readings in all.
    return WaitStatCount(3);
}

void WindowsFixture::Disconnect()
{
    if (action("connectmi")->text() == DisconnectCaption)
        action("connectmi")->trigger();
    // On failure QVERIFY fails the test and returns from this function.
    QVERIFY(WaitNoWorker());
}

bool WindowsFixture::WaitLinkReady(int ms)
{
    return QTest::qWaitFor([] { return LinkReady.load(); }, ms);
}

bool WindowsFixture::WaitStatCount(qint64 n, int ms)
{
    return QTest::qWaitFor([n] { return MeasStatistics.StatCount >= n; }, ms);
}

bool WindowsFixture::WaitPolled()
{
    return WaitLinkReady() && WaitStatCount(2);
}

bool WindowsFixture::WaitFurtherPolls(const PsuSim &sim, int n)
{
    // The whole transcript is counted on each call, so the target is relative to the count at the
    // start; with 4 polls before and n 3, it waits for 7.
    const auto polls = [&sim] {
        const QStringList lines = sim.transcript();
        return std::count_if(lines.begin(), lines.end(), IsPoll);
    };
    const int before = polls();
    return QTest::qWaitFor([&] { return polls() >= before + n; }, SoonMs);
}

bool WindowsFixture::WaitNoWorker(int ms)
{
    return QTest::qWaitFor([] { return TClntTcpTh::RunningWorkers() == 0; }, ms);
}

bool WindowsFixture::SimGot(const PsuSim &sim, const QString &text, int ms, Qt::CaseSensitivity cs)
{
    return QTest::qWaitFor([&] {
        for (const QString &l : sim.transcript()) {
            if (l.contains(text, cs))
                return true;
        }
        return false;
    }, ms);
}
