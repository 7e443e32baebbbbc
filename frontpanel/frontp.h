// The main window: live displays and statistics, the set-point controls, the
// output switch, option-card IO, the main timer and the message method through
// which the link worker and the other windows reach it.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "colorsu.h"
#include "displayformat.h"
#include "displaytexts.h"
#include "globalsu.h"
#include "programrunner.h"
#include "setpointinput.h"
#include "slowchange.h"
#include "winmsg.h"

struct LayoutFrame;

namespace Ui { class PsuFrontpF; }
class QAction;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;

// Set by the program runner when its program has ended normally.
extern bool ProgramDone;
// The program file in use; DataDir + "Default.time" until one is loaded or saved as.
extern QString ProgramFileName;

class TPsuFrontpF : public QMainWindow, public TMessageWindow, private TProgramHost {
    Q_OBJECT
public:
    explicit TPsuFrontpF(QWidget *parent = nullptr);
    ~TPsuFrontpF() override;

    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

    // Settings, program and macros from the configuration file.
    void LoadConfiguration();
    // The settings, program and macros into the configuration file.
    Q_INVOKABLE void SaveConfiguration();
    // The twelve macro buttons from the configured captions and commands.
    void CreateMacroButtons();

    QLabel *psuinfost() const;
    QTabWidget *tabInfo() const;
    QWidget *infisheet() const;

    // ---- core -----------------------------------------------------------------
    void FormShow();
    void FormActivate();
    void HlavnyCasovacTimer();
    void ShowConnected();
    void ShowDisconnected();
    void connectmiClick();
    void commmnClick();
    void SearchPSuMNClick();
    void opendatadirmnClick();
    void tabInfoChange();
    void TabmanualShow();
    void timerinfClick();
    void vlastnostiaplikacieQueryEndSession(bool &cancel);
    void AppEndSession();
    bool Connected() const;   // connectmi's Tag is 1

    // ---- displays and statistics ----------------------------------------------
    void DisplayUpdate(bool show, qint32 linkMs);
    void clearstatmnClick();
    void spointslClick();
    void vatittlemnClick();

    // ---- manual control -------------------------------------------------------
    void SendSetpoints(bool allowSlow);
    void OutputToggled();
    // Pulsing leaves the unit's output wherever its last pulse put it: sends
    // what the output toggle holds, as the toggle does (with the output check
    // and its hold when the check is on).
    void RestoreOutput();
    void OutputMNClick();
    void animateMNClick();
    void powersinkgbItemClick(int index);
    void relaygbItemClick(int index);
    void outsgbItemClick(int index);
    void singlemeasuremnClick();
    void nastvoltExecute();
    void nastprudExecute();
    void nastwattExecute();
    void manualmodeaExecute();
    void nastavnegiExecute();
    void nastavnegwExecute();
    // Enter in a set-point edit; allowSlow false when Shift is held.
    void PositiveEntered(SetpointKind kind, bool allowSlow);
    void NegativeEntered(SetpointKind kind);
    void EditWheel(SetpointKind kind, int steps);

    // ---- device information, sequencer, macros, About box ------------------------
    // Everything the window shows and offers for the unit just identified.
    void DeviceInfo();
    // The sequencer buttons and frame for SequencerState and the link's state.
    void SequencerButtons();
    void SeqCBChange();
    void seqrunbClick();
    void seqpausebClick();
    void seqstopbClick();
    void trigbClick();
    void MacroButtonClick(QPushButton *button);
    void aboutmnClick();
    void ShowAboutBox();
    void rsdPsCbChange();
    void varnikMNClick();
    void psuwebinflClick();
    void psuwebinflDblClick();
    void psuinfostDblClick();
    void Button1Click();

    // ---- hooks of features built elsewhere --------------------------------------
    void ProgramStep();
    void restartmClick();
    void WriteProgramLog();
    void AddMeasurement(qint32 flags, double volt, double amp);
    int StartSaveThread();
    // A click on the output indicator hands the measurements over at once.
    void outindpanClick();
    // The last batch of measurements is written before the program ends.
    void FinishRecording();
    void DrawSplash();
    void ApplyColourBar();
    void wideMNClick();
    void narrowMNClick();
    void FormChangeBounds();
    void FormResize();
    bool IsWideLayout() const;
    // Where the splash is showing; empty when it is not.
    QRect SplashGeometry() const;

    // ---- graph menu ---------------------------------------------------------------
    void ClerGraphMNClick();
    void fixedscalemnClick();
    void adaptfixmnClick();
    // FrontpCommand 600 draws the new sample unless paused on low power.
    bool GraphUpdateWanted() const;

    // ---- the application's own programs (frontp_program.cpp) ---------------------
    void statstopmenuClick();
    void setactualmnClick();
    void readtimingmnClick();
    void savetimesmnClick();
    void saveasmnClick();
    void selprglDblClick();
    void insertvaClick();
    void appendvaClick();
    void deletevaClick();
    void vacurvesgDblClick();
    // A program file into the records and grids (then one pass); false when unreadable.
    bool LoadProgram(const QString &path);
    bool SaveProgram(const QString &path);
    // The program as records (the configuration file reads and writes these).
    const ProgramData &ProgramRecords() const;
    void SetProgramRecords(const ProgramData &program);
    // Stand-ins for the file dialog (save: true for Save as) and the Yes/No
    // questions; empty uses the real dialogs.
    std::function<QString(bool save)> ProgramFileDialog;
    std::function<bool(const QString &title, const QString &text)> ProgramQuestion;

    // The window's caption. While "Show Voltage & Current in Taskbar" is
    // ticked the title shows the readings instead; the caption comes back
    // when it is unticked.
    void SetCaption(const QString &caption);
    QString Caption() const { return m_caption; }

    // The status bar text.
    QString StatusText() const;
    void SetStatusText(const QString &text);

    // The last error code of the unit, for the display.
    qint32 PsuErrorCode = 0;
    qint32 SequenceStep = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SetpointControls {
        QLineEdit *edit;
        QScrollBar *bar;
        QLineEdit *negEdit;
        QScrollBar *negBar;
    };
    SetpointControls Controls(SetpointKind kind) const;

    void FormCreate();
    void ConnectSignals();
    void ConnectRecording();
    // The configured font on the displays, info and log; the displays' size fitted.
    void ApplyDisplayFonts();
    void ConnectDeviceSignals();
    void ConnectGraphMenu();
    // Layout helpers: heights as the layouts count them (client = below the
    // menu, status bar included).
    int MenuHeight() const;
    int StatusBarHeight() const;
    int ClientHeight() const;
    void SetWindowSize(int w, int clientHeight);
    void SetMaximizeButton(bool on);
    void PlaceLayoutRow(int tabTop, int panelTop);
    LayoutFrame CurrentFrame() const;
    void FollowWidth();
    // The graph reads the menu's ticks as the window is shown.
    void ShowGraphMenu();
    // A sequencer button's click as SequencerClick describes it.
    void SequencerControl(int control);
    // Items and text of SeqCB, set without running its handler.
    void ShowSequenceList(const QStringList &items, const QString &selected);
    // Clicks on the Info tab's labels; true when handled.
    bool InfoMouseEvent(QObject *watched, QEvent *event);
    bool FormCloseQuery();
    void PointerAnimation();
    void WaitForLinkEnd(int minMs, int maxMs);
    void SetDecimalSeparator();
    // Safety: after the link is gone nothing may switch the output on by itself.
    void ResetOutputAfterLink();
    // Sends the output state `on` as the output toggle does; false when the
    // output check it asked for was refused (the toggle is then off).
    bool SendOutputRequest(bool on);

    // Scroll-bar change handlers (also run when the program moves a bar).
    void BarChanged(SetpointKind kind);
    void NegBarChanged(SetpointKind kind);
    // Moves a bar as the program; its handler runs but never sends.
    void SetBarPosition(QScrollBar *bar, int position);
    // Shows a set-point on its bar and edit without changing the value.
    void ShowSetpoint(SetpointKind kind, double value);
    void SetSetpoint(SetpointKind kind, double value);
    double Setpoint(SetpointKind kind, bool negative) const;
    // Every display of a set-point in its edit goes through here: the edit
    // the operator is in (entered by Tab, its Alt action, a press of the mouse
    // in it, or a key) keeps what they type and their selection until they
    // enter it (Enter, the wheel) or the focus leaves it, when SetpointEditLeft
    // shows the set-point again. An edit that merely holds the focus (since
    // start-up, back from a box or another window) or whose entry is taken
    // follows the program.
    void ShowSetpointText(QLineEdit *edit, double value, SetpointKind kind);
    void SetpointEditLeft(QLineEdit *edit);
    // The set-point edit o is, or nullptr.
    QLineEdit *SetpointEdit(QObject *o) const;
    bool OperatorMovesBar(QScrollBar *bar) const;
    void EditFocus(SetpointKind kind, bool in);
    // A set-point edit reached by Tab or its Alt action selects its whole text,
    // so what the operator types replaces the value.
    void SelectOnKeyboardFocus(QObject *watched, Qt::FocusReason reason);
    void FocusSetpointEdit(QLineEdit *edit);
    bool EditKeyPress(SetpointKind kind, bool negative, QKeyEvent *event);

    // Steps of the display update.
    void ShowStatistics(const MeasSnapshot &s);
    // The points count and the diagnostics line change with every poll but sit
    // on tab pages mostly not shown: formatting and setting them there cost as
    // much as the rest of the update. They are written when their page shows.
    void ShowPoints();
    void ShowDiagnostics();
    void ShowHiddenDisplayTexts();
    void PrepareDisplayLabels();
    void SetBar(QWidget *bar, const BarGeometry &g);
    void PrepareStatisticsGrid();
    void ApplyEditColour(SetpointKind kind, bool limit);
    void ShowOutputIndication(bool on);
    void SetFreezeNotice(const QString &text, TColor colour);

    // ---- programs ----------------------------------------------------------------
    void SetupProgramGrids();
    // Grids, labels and output boxes from the runner's records and texts.
    void ShowProgram();
    // Runs a runner action on the shared clock, running flag and channel words.
    template <typename F> void RunProgram(F action);
    void ApplyCurveStep(int row, const CurveStepRecord &step, bool send, bool allowSlow) override;
    void ShowActiveStep(int row) override;
    void RestartClock() override;
    void RestartDone() override;
    void FollowOutput(bool on) override;
    void ShowProgramSetpoints();
    void programsgridSelectCell(int col, int row);
    void programsgridValidateEntry(int col, int row);
    void vacurvesgSelectCell(int col, int row);
    void vacurvesgValidateEntry(int col, int row);
    // A cell edit still open ends as leaving the cell ends it (before a save).
    void EndProgramCellEdits();
    QString ChooseProgramFile(bool save);
    bool ConfirmProgramQuestion(const QString &title, const QString &text);
    void ShowProgramError(const QString &text);
    void ShowProgramFileName();

    TProgramRunner m_program;
    struct ShownStep {
        bool Valid = false;
        qint32 Duration = 0;
        double Volt = 0, Amp = 0;
        bool Coloured = false;
    };
    std::vector<ShownStep> m_curveShown;   // what the curve grid shows, per row
    int m_shownCurrentStep = -2;
    int m_cursorStep = -1;   // row the grid's cursor was last moved to by the runner
    bool m_programGridFilling = false;
    bool m_programBusy = false;
    bool m_outputRefused = false;
    bool m_outputCheckAsked = false;
    bool m_keepRamp = false;   // a plain send now continues a running slow change
    bool m_programByOperator = false;   // START/STOP or Restart is running the pass
    bool m_closeAfterPass = false;      // a close came while a pass ran

    std::unique_ptr<Ui::PsuFrontpF> ui;
    QTimer *HlavnyCasovac = nullptr;
    QWidget *m_pointer = nullptr;   // the start-up pointer, painted until the graph shows
    QLabel *m_statusLabel = nullptr;

    bool FormShown = false;
    bool FirstTimerTick = true;
    bool GraphShown = false;
    TColor m_pointerColour = 0x712A3E;
    int m_pointerTicks = 0;
    // connectmi's Tag (1 connected, 2 not), kept here too: the main timer and
    // every display update ask, and a property looked up by name is slow.
    int m_connectTag = 0;
    void SetConnectTag(int tag);
    bool m_pointerDimming = false;
    qint32 m_runtimeClock = 0;   // the program clock that runtimem shows, once m_runtimeShown
    bool m_runtimeShown = false;

    // indicator state of the display update
    bool OutputShown = false;
    qint32 LastStatusA = 0;
    bool SequenceRunSeen = false;
    qint32 LastCommMs = 0;
    TDisplayTexts m_displayTexts;   // the display update's texts, kept while their inputs stay
    bool m_pointsPending = false;   // spointsl is behind the statistics
    bool m_statisticsPending = false;   // so is StatSG
    QWidget *m_shownPage = nullptr;   // the page of tabInfo shown, followed by its change signal
    struct PendingDiagnostics {
        bool pending = false;
        qint32 statusA = 0, statusB = 0, watchdog = 0, linkMs = 0;
        double chartPaintMs = 0;
    } m_diagnostics;                // what psustatusl is to show
    bool ClearStatPending = false;
    int LastClientHeight = 0;

    // layouts
    bool WideLayout = false;
    bool m_wideArranged = false;   // the wide layout's places are in use: it has the width
    int WideWidth = 900, WideHeight = 580;
    QWidget *m_splash = nullptr;
    QImage m_plainIcon;

    // manual control
    TSlowChange m_slow;
    int m_programMove = 0;          // > 0 while the program moves a bar
    QLineEdit *m_typingIn = nullptr;   // the set-point edit the operator is in
    std::array<TColor, 3> m_editTag{{0, 0, 0}};
    std::array<int, 3> m_wheelRest{{0, 0, 0}};
    std::array<QCheckBox *, 4> m_sinkItems{};
    std::array<QCheckBox *, 4> m_relayItems{};
    std::array<QCheckBox *, 16> m_outsItems{};

    // device information, sequencer, macros
    bool SinkBoxesUpdating = false;   // the program sets the negative-sink boxes
    std::array<QPushButton *, 12> m_macroButtons{};
    QPointer<QMessageBox> m_slaveBox;

    QString m_caption;
    bool m_closing = false;
    bool m_closeAccepted = false;
};

extern TPsuFrontpF *PsuFrontpF;
