// The real main window for a test class to derive from (after QObject):
// WindowsFixture with the real communication window, connected to the
// simulator through the windows' own controls (address typed into the
// communication window, the link started and ended from the Settings menu);
// SpiedWindowFixture with a stand-in in the communication window's place.
// Both are opened from init() and closed from cleanup().
#pragma once

#include <QAction>
#include <QByteArray>
#include <QMessageBox>
#include <QList>
#include <QObject>
#include <QString>
#include <QTest>
#include <QVector>
#include <QtGlobal>
#include <functional>

#include "frontp.h"
#include "globalsu.h"
#include "waits.h"
#include "widgetlookup.h"
#include "winmsg.h"

class PsuSim;
class Tpsucomf;

// Handles what is posted to the GUI thread and what that posts in turn.
void Settle(int rounds = 3);

// Answers the next modal message box with `button`, keeping its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString *text = nullptr);

// The main window's named children; a missing one stops the test.
class MainWindowLookup {
public:
    template <typename T> T *child(const QString &name) const { return NamedChild<T>(w, name); }
    QAction *action(const QString &name) const { return child<QAction>(name); }

    TPsuFrontpF *w = nullptr;
};

// A stand-in communication window keeping a Request (with its `code`) for
// every LinkCommand; the derived class fills it in UserMessage.
template <typename Request> class RequestSpy : public QObject, public TMessageWindow {
public:
    QList<int> codes() const
    {
        QList<int> c;
        for (const Request &r : requests)
            c << r.code;
        return c;
    }
    QVector<Request> requests;
};

// The main window alone; a Spy (a TMessageWindow) is registered as the
// communication window and sees every LinkCommand.
template <typename Spy> class SpiedWindowFixture : public MainWindowLookup {
public:
    // beforeShow runs between creation and show().
    void OpenWindow(const std::function<void()> &beforeShow = {})
    {
        w = new TPsuFrontpF;
        spy = new Spy;
        CommHandle = RegisterMessageWindow(spy, spy);
        if (beforeShow)
            beforeShow();
        w->show();
        Settle();
    }
    void CloseWindow()
    {
        delete w;
        w = nullptr;
        UnregisterMessageWindow(CommHandle.exchange(0));
        delete spy;
        spy = nullptr;
    }

    // Rows of one test function that each set up all they read may share a
    // window, as creating one is most of such a row's time. From init(): true
    // when a passed row of this function left its window open; any other
    // window is closed first, so a failed row's leftovers reach no other row.
    bool KeepWindowOfThePreviousRow()
    {
        if (w && m_sharingFunction == QTest::currentTestFunction())
            return true;
        if (w)
            EndSharing();
        m_sharingFunction.clear();
        return false;
    }
    // From cleanup(): the window stays open for the next row when `share`
    // and this row passed.
    void EndRow(bool share)
    {
        if (share && w && !QTest::currentTestFailed())
            m_sharingFunction = QTest::currentTestFunction();
        else
            EndSharing();
    }
    // From cleanupTestCase(): closes what the last row left open.
    void EndSharing()
    {
        m_sharingFunction.clear();
        CloseWindow();
    }

    Spy *spy = nullptr;

private:
    QByteArray m_sharingFunction;
};

// What ConnectTo waits for once the link is started.
enum class ConnectUntil {
    DeviceInfo,   // the window has taken the unit's device information (also for a refused unit)
    Polled,       // the link is ready and three polls have come in
    Scaled,       // as Polled, and the voltage bar has the unit's range
};

class WindowsFixture : public MainWindowLookup {
public:
    explicit WindowsFixture(ConnectUntil until = ConnectUntil::Polled) : m_until(until) {}

    // Creates both windows; beforeShow runs between creation and show().
    void OpenWindows(const std::function<void()> &beforeShow = {});
    // As OpenWindows, for a program run by the test: the program's questions
    // are answered yes and its file dialogs choose nothing.
    void OpenWindowsForPrograms();
    void CloseWindows();

    // The communication window's log as shown.
    QString LogText() const;

    // Types the loopback address and port and connects through the Settings menu.
    void StartConnect(quint16 port);
    // StartConnect to the simulator, then waits as the fixture was built to.
    bool ConnectTo(PsuSim &sim);
    // Ends the link from the menu if it is up and fails the test unless every
    // worker has gone.
    void Disconnect();

    static bool WaitLinkReady(int ms = SoonMs);
    // Until the statistics have counted n readings in all.
    static bool WaitStatCount(qint64 n, int ms = SoonMs);
    // The link is ready and a couple of polls have come in.
    static bool WaitPolled();
    // Until the unit has read n more polls: a request the windows made before
    // has reached it by then.
    static bool WaitFurtherPolls(const PsuSim &sim, int n = 3);
    static bool WaitNoWorker(int ms = SoonMs);
    // Waits with the event loop running (the worker hands work to the GUI
    // thread and waits for it) until a line the unit received contains text.
    static bool SimGot(const PsuSim &sim, const QString &text, int ms = SoonMs,
                       Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    Tpsucomf *comm = nullptr;

private:
    ConnectUntil m_until;
};
