// The real main and communication windows driven through their own controls:
// the address typed into the communication window, the link started and ended
// from the Settings menu, the windows' named children found or the test stops.
// A test class derives from it (after QObject) and calls OpenWindows() from
// init() and Disconnect()/CloseWindows() from cleanup().
#pragma once

#include <QAction>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "widgetlookup.h"

class PsuSim;
class TPsuFrontpF;
class Tpsucomf;

// Handles what is posted to the GUI thread and what that posts in turn.
void Settle(int rounds = 3);

// What ConnectTo waits for once the link is started.
enum class ConnectUntil {
    DeviceInfo,   // the window has taken the unit's device information (also for a refused unit)
    Polled,       // the link is ready and three polls have come in
    Scaled,       // as Polled, and the voltage bar has the unit's range
};

class WindowsFixture {
public:
    explicit WindowsFixture(ConnectUntil until = ConnectUntil::Polled) : m_until(until) {}

    // Creates both windows; beforeShow runs between creation and show().
    void OpenWindows(const std::function<void()> &beforeShow = {});
    void CloseWindows();

    template <typename T> T *child(const QString &name) const { return NamedChild<T>(w, name); }
    QAction *action(const QString &name) const { return child<QAction>(name); }
    // The communication window's log as shown.
    QString LogText() const;

    // Types the loopback address and port and connects through the Settings menu.
    void StartConnect(quint16 port);
    // StartConnect to the simulator, then waits as the fixture was built to.
    bool ConnectTo(PsuSim &sim);
    // Ends the link from the menu if it is up and fails the test unless every
    // worker has gone.
    void Disconnect();

    static bool WaitLinkReady(int ms = 10000);
    // Until the statistics have counted n readings in all.
    static bool WaitStatCount(qint64 n, int ms = 5000);
    // The link is ready and a couple of polls have come in.
    static bool WaitPolled();
    static bool WaitNoWorker(int ms = 10000);
    // Waits with the event loop running (the worker hands work to the GUI
    // thread and waits for it) until a line the unit received contains text.
    static bool SimGot(const PsuSim &sim, const QString &text, int ms = 3000,
                       Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    TPsuFrontpF *w = nullptr;
    Tpsucomf *comm = nullptr;

private:
    ConnectUntil m_until;
};
