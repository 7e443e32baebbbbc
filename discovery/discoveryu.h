// The discovery window: finds the units on the local network, lists their
// network settings, switches a unit between DHCP and a static address and
// hands a unit's address to the connection. The search runs on a 100 ms
// timer that starts and stops the UDP threads of udp_net.
#pragma once

#include <QWidget>
#include <memory>

#include "udp_net.h"
#include "winmsg.h"

namespace Ui { class DiscoveryF; }
class QTimer;

// Timer ticks of a search: first request phase from 1, second from 22, end at 43.
constexpr int SearchFirstRequestTick = 1;
constexpr int SearchFirstStopTick = 21;
constexpr int SearchSecondRequestTick = 22;
constexpr int SearchSecondStopTick = 42;
// Responses restart the quiet time of their phase only during the first
// ProlongLimitTicks of a search, so a chatty network cannot keep it going.
constexpr int ProlongLimitTicks = 150;
// The log keeps this many lines.
constexpr int DiscoveryLogLines = 2000;
// The search timer's period (100 ms); tests may change it.
int SearchTickMs();
void SetSearchTickMs(int ms);
// Waits of the static-address action between its datagrams.
constexpr quint32 StaticDhcpOffWaitMs = 2500;
constexpr quint32 StaticAddressWaitMs = 500;

class TDiscoveryF : public QWidget, public TMessageWindow {
    Q_OBJECT
public:
    explicit TDiscoveryF(QWidget *parent = nullptr);
    ~TDiscoveryF() override;

    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

    void SearchBClick();
    void DiscoveryTimerTimer();
    void SetDHCPbClick();
    void DisableDHCPbClick();
    void SetStaticAddrBClick();
    void connectbClick();
    // Shows the log and makes the transport verbose for the rest of the run.
    void VerboseSetUp();

    // A search or a configuration action runs.
    bool Busy() const;
    QString StatusText() const;
    int SearchTick() const { return m_searchTick; }
    bool CloseWhenDone() const { return m_closeWhenDone; }

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void SetStatus(const QString &text);
    void AddLog(const QString &line);
    void ShowResponse();
    void ShowResponder(quint32 ip);
    void SetActionButtons(bool enabled);
    void ChooseInterfaces();
    void ClearGrid();
    void FinishWork();
    // Entry of the selected row when it holds a complete response; else the reason.
    bool SelectedUnit(QByteArray *entry, QString *why) const;
    // The selected unit and the configuration code, or false with the reason in the status.
    bool ConfigurableUnit(QByteArray *entry, QString *code);
    void DhcpAction(bool enable);
    void GridEdited(int row, int column);
    // The window stops taking messages and can be created anew.
    void Withdraw();

    std::unique_ptr<Ui::DiscoveryF> ui;
    HWND m_handle = 0;
    QTimer *DiscoveryTimer = nullptr;
    std::unique_ptr<TUDPls> m_listener;
    std::unique_ptr<TUDPcl> m_sender;
    int m_searchTick = 0;
    int m_ticksRun = 0;
    bool m_closeWhenDone = false;
    bool m_connected = false;   // as the main window last said (message 40)
    QString m_searchError;      // the first refusal of the running search
    QString m_status;           // the status proper; hints show over it only for a while
    QByteArray ConfigPacket;
};

// The window while it exists.
extern TDiscoveryF *DiscoveryF;
