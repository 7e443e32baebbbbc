// The communication window: connection settings, the program's event log, the
// SCPI console, the link switches and the output-check settings. Every
// request a window makes of the power supply passes through its message
// method.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "winmsg.h"

namespace Ui { class psucomf; }
class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QThread;
struct WebFetchResult;

// Builder ids of the link mailbox: a request replaces a waiting one only when
// both carry the same id. Requests where each one counts (console lines,
// triggers, pulses, checks ...) carry none and always queue.
enum CommBuilder : int {
    BuildPoll = 1,
    BuildSetpoints,
    BuildNegSetpoints,
    BuildDioOutputs,
    BuildRelays,
    BuildSinkSettings,
    BuildSequenceSelect,
    BuildSequencer,
    BuildOutput,
    BuildDetailedLogging,
    BuildPulsing,
};

// What a typed address and port may be.
bool IsValidHostText(const QString &host);
// A port number 1..65535, else 0.
quint16 PortFromText(const QString &text);
// Graph interval text: the leading integer, 8 when there is none, at least 5.
qint32 GraphIntervalFromText(const QString &text);

class Tpsucomf : public QMainWindow, public TMessageWindow {
    Q_OBJECT
public:
    explicit Tpsucomf(QWidget *parent = nullptr);
    ~Tpsucomf() override;

    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

    // Appends a time-stamped entry to the log. GUI thread only.
    void LogLine(const QString &text);

    // Used by start-up, the configuration and the discovery window.
    QLineEdit *hoste() const;
    QLineEdit *porte() const;
    QAction *autoconnectmn() const;
    QAction *prgrestartmn() const;
    QAction *psuwebstmn() const;
    QAction *measautomn() const;
    QAction *fastmodecb() const;
    QAction *AllowB_PUDmn() const;
    // Items that only units other than P150/P300 offer (enabled by the main window).
    QAction *pulsingmi() const;
    QAction *GeneratePulsesMN() const;
    QAction *highlightum() const;
    QAction *GetInterfaceCardsMN() const;

    // Request builders (LinkCommand 101, 110, 102, 104, 105, 107, 108).
    void ApplySetpoints();
    void SendNegSetpoints();
    void SendDioOutputs();
    void SendRelays();
    void SendSinkSettings();
    void SelectSequence(qint32 action);
    void SetSequencerRequest(qint32 action);
    // The device web status (LinkCommand 310): starts one fetch in its own
    // thread unless the unit has a PSC-ETH interface or a fetch runs.
    void StartWebStatus();
    // The end of a fetch, in the GUI thread: its log lines, results and the
    // main window's notice. `epoch` is the socket epoch the fetch began in.
    void WebStatusDone(const WebFetchResult &result, quint32 epoch);
    // At disconnect: the next fetch sets up a new socket.
    void DiscardWebSocket();

    // Event handlers.
    void connectbClick();
    void disconnectbClick();
    void sendbClick();
    void fastmodecbClick();
    void LogMemoDblClick();
    void clearlogmnClick();
    void openpsuwebpMNClick();
    void saveccfgmnClick();
    void MenuItem2Click();
    void measautomnClick();
    void logingmiClick();
    void pulsingmiClick();
    void GeneratePulsesMNClick();
    void getdataClick();
    void highlightumClick();
    void GetInterfaceCardsMNClick();
    void MenuItem8Click();
    void readdatemnClick();
    void setdatemnClick();
    void AllowB_PUDmnClick();
    void lasterr_mnClick();
    void saveveryedKeyPress(int key);
    void AddGraphDelayKeyPress(int key);
    void ScpiCmdCBKeyPress(int key);
    void BoundEditExit(QLineEdit *edit);
    void checkdelayLEExit();
    void CheckVoltLEExit();
    void CheckAmpLEExit();
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the link takes requests; otherwise logs that `what` was not sent.
    bool LinkTakesRequests(const QString &what);
    // As LinkTakesRequests, and the unit is polled (LinkReady): set-points only.
    bool LinkPolls(const QString &what);
    // Hands a request to the link; logs "SEND> " + logText unless it is empty.
    // Returns false (and logs why) when it was not handed over.
    bool Request(qint32 code, const QString &param, int builder, const QString &logText,
                 const QString &what);
    void NotSent(const QString &what, const QString &why);
    // After the pulses: the unit's output back to the main window's output toggle.
    void RestoreOutputAfterPulses();
    void SetFastMode(bool on);
    void ApplyFastModeTick();
    void SetConnectedControls(bool connected);
    void SetMainCaption(const QString &caption);
    void MarkInvalid(QLineEdit *edit, bool invalid);
    // Shows what an output-check edit took and logs when it was not the typed text.
    void CheckEntryTaken(QLineEdit *edit, const QString &what, const QString &typed,
                         const struct CheckEntry &e, const QString &shown);

    std::unique_ptr<Ui::psucomf> ui;
    bool m_lastWasSetpoint = false;   // the newest request sent was a set-point text
    QString m_lastSetpointText;
    // The web fetch's socket set-up is kept from one successful fetch to the
    // next; an error or a disconnect (a new epoch) drops it.
    bool m_webSocketKept = false;
    quint32 m_webSocketEpoch = 0;
    QPointer<QThread> m_webFetch;
};

extern Tpsucomf *psucomf;
