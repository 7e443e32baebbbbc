// The main window's frame: creation, showing, the main timer, the connection
// state, closing, keyboard handling and the message method.
#include "frontp.h"
#include "inputhold.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include "clnttcpth.h"
#include "discoveryu.h"
#include "emnet.h"
#include "frontp_util.h"
#include "globalsu.h"
#include "macros.h"
#include "menubarstyle.h"
#include "msgwu.h"
#include "ngrafu.h"
#include "numtext.h"
#include "outputhold.h"
#include "screenfit.h"
#include "sequencerui.h"
#include "startup.h"
#include "startpointer.h"
#include "statistics.h"
#include "textutilu.h"
#include "windowteardown.h"
#include "ui_PsuFrontpF.h"

// Set by FormCreate and cleared by the destructor only while it still points at this window.
TPsuFrontpF *PsuFrontpF = nullptr;
bool ProgramDone = false;

namespace {

// The caption at start-up, with any "-t" title appended, and again whenever a link ends
// (FrontpCommand 105).
const QString DefaultCaption = QStringLiteral("Zenvold Controller");

// Longest wait for the link's orderly end when the window closes.
constexpr int CloseWaitMaxMs = 3000;

// A 14 x 14 transparent pixmap holding a black-rimmed antialiased dot, used as the output state
// pictures.
QIcon DotIcon(const QColor &c)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(c);
    p.drawEllipse(1, 1, 12, 12);
    return QIcon(pm);
}

} // namespace

// ---- creation ------------------------------------------------------------------------

TPsuFrontpF::TPsuFrontpF(QWidget *parent) : QMainWindow(parent), ui(new Ui::PsuFrontpF)
{
    ui->setupUi(this);
    FormCreate();
}

void TPsuFrontpF::FormCreate()
{
    PsuFrontpF = this;
    // The flags give a title bar, system menu, minimise and close, but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    m_statusLabel = new QLabel(this);
    ui->frontstb->addWidget(m_statusLabel, 1);
    // The status action sits in the menu bar's right corner as an auto-raised tool button.
    auto *timerButton = new QToolButton(ui->frontmenu);
    timerButton->setObjectName(QStringLiteral("timerinfb"));
    timerButton->setDefaultAction(ui->timerinf);
    timerButton->setAutoRaise(true);
    ui->frontmenu->setCornerWidget(timerButton, Qt::TopRightCorner);
    // The menu bar sizes its corner item only when the item is set: set it
    // again whenever the status text changes, so the whole text shows.
    connect(ui->timerinf, &QAction::changed, this, [this, timerButton] {
        // The button is set again only when its current width no longer matches its size hint.
        // This keeps each text change from forcing a relayout.
        if (ui->frontmenu->cornerWidget(Qt::TopRightCorner) == timerButton &&
            timerButton->width() != timerButton->sizeHint().width())
            ui->frontmenu->setCornerWidget(timerButton, Qt::TopRightCorner);
    });
    QFont bold = ui->OutputMN->font();
    bold.setBold(true);
    ui->OutputMN->setFont(bold);
    ui->enabledoutmn->setIcon(DotIcon(QColor(0, 255, 0)));
    ui->disabledoutmn->setIcon(DotIcon(QColor(160, 160, 160)));
    // The output item shows its state picture beside its text.
    auto *menuStyle = new IconTextMenuBarStyle;
    menuStyle->setParent(ui->frontmenu);
    ui->frontmenu->setStyle(menuStyle);
    ui->OutputMN->setIcon(ui->disabledoutmn->icon());
    // The six set-point actions are added to the window itself, so their shortcuts work wherever
    // the focus is; eventFilter also gives them priority over Alt mnemonics.
    addActions({ui->nastprud, ui->nastvolt, ui->nastwatt, ui->manualmodea, ui->nastavnegi, ui->nastavnegw});
    // The power and sink edits come with a "-CP-" unit; until then their keys
    // belong to the menus and tabs.
    for (QAction *a : {ui->nastwatt, ui->nastavnegi, ui->nastavnegw})
        a->setEnabled(false);

    // Fixed-size arrays index the check-group items by position; items 8..15 of outsgb are inputs
    // and are disabled further down.
    m_sinkItems = {ui->powersinkgb0, ui->powersinkgb1, ui->powersinkgb2, ui->powersinkgb3};
    m_relayItems = {ui->relaygb0, ui->relaygb1, ui->relaygb2, ui->relaygb3};
    m_outsItems = {ui->outsgb0, ui->outsgb1, ui->outsgb2, ui->outsgb3, ui->outsgb4, ui->outsgb5,
                   ui->outsgb6, ui->outsgb7, ui->outsgb8, ui->outsgb9, ui->outsgb10, ui->outsgb11,
                   ui->outsgb12, ui->outsgb13, ui->outsgb14, ui->outsgb15};
    // The connection state: 2 disconnected, 1 connected.
    SetConnectTag(2);
    // Narrow tabs: all six captions fit the 504 px page control.
    ui->tabInfo->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 6px; }"));
    // The sequence and DIO tabs start hidden.
    ui->tabInfo->setTabVisible(ui->tabInfo->indexOf(ui->tabSequence), false);
    ui->tabInfo->setTabVisible(ui->tabInfo->indexOf(ui->tabDIO), false);

    // Displays: black panels, blue text; the power and resistance panels grey.
    SetBackColour(ui->panelv, 0x000000);
    SetBackColour(ui->panela, 0x000000);
    for (QLabel *l : {ui->statv, ui->stata, ui->statp, ui->statr})
        SetFontColour(l, 0xFF0080);
    for (QLineEdit *e : {ui->volted, ui->amped, ui->watted})
        SetFontColour(e, 0xFF0080);
    for (QLabel *l : {ui->vliml, ui->aliml, ui->wliml})
        SetFontColour(l, 0x00FFFF);
    SetFontColour(ui->freezel, 0x0000FF);
    SetFontColour(ui->seqstl, 0xFFFFFF);
    SetBackColour(ui->seqbpan, 0x00FF00);
    for (QWidget *bar : {ui->voltbarp, ui->ampbarp, ui->wattbarp})
        SetBackColour(bar, 0xFF0080);
    QFont mono = MonospaceDisplayFont();
    for (QLabel *l : {ui->statv, ui->stata, ui->statp, ui->statr}) {
        QFont f = mono;
        f.setPointSize(24);
        f.setBold(true);
        l->setFont(f);
    }
    ui->psuinfost->setFont(mono);
    // The Info text and the first-use hint are shown whole: the label takes the
    // size of its text and scrolls when the page is smaller.
    auto *infoArea = new QScrollArea(ui->infisheet);
    infoArea->setObjectName(QStringLiteral("psuinfoarea"));
    infoArea->setGeometry(ui->psuinfost->geometry());
    infoArea->setFrameShape(QFrame::NoFrame);
    infoArea->setWidgetResizable(true);
    infoArea->setWidget(ui->psuinfost);
    // The page shows through, as behind the other labels of the page.
    infoArea->viewport()->setAutoFillBackground(false);
    ui->psuinfost->setAutoFillBackground(false);
    ui->psustatusl->setFont(mono);

    // The 100 ms main timer is only created here; FrontpCommand 45, posted by the first FormShow,
    // starts it.
    HlavnyCasovac = new QTimer(this);
    HlavnyCasovac->setObjectName(QStringLiteral("HlavnyCasovac"));
    HlavnyCasovac->setInterval(100);
    connect(HlavnyCasovac, &QTimer::timeout, this, &TPsuFrontpF::HlavnyCasovacTimer);

    // Placed 217 px right of panelp and 58 px below its bottom edge, and hidden until the show
    // code animates it.
    m_pointer = new StartPointer(ui->centralwidget);
    m_pointer->setObjectName(QStringLiteral("startpointer"));
    m_pointer->setGeometry(ui->panelp->x() + 217, ui->panelp->y() + ui->panelp->height() + 58, StartPointer::Side,
                           StartPointer::Side);
    m_pointer->hide();

    ConnectSignals();
    ConnectRecording();
    SetupProgramGrids();
    // The filter is installed on the whole application, so eventFilter must pass over events of
    // other windows itself.
    qApp->installEventFilter(this);

    // 1. application events and names
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        bool cancel = false;
        vlastnostiaplikacieQueryEndSession(cancel);
    });
    // aboutToQuit also follows a normal close; AppEndSession then returns early because
    // m_closeAccepted is set.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TPsuFrontpF::AppEndSession);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnik Tolvrek Service"));
    // 2.
    MainHandle = RegisterMessageWindow(this, this);
    DarkTheme = IsDarkTheme();
    // 3.
    DisplayBusy = false;
    // 4. the title option gives the caption
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    // The "-t"/"--title" value is appended after " - ": "-t Lab2" gives "Zenvold Controller -
    // Lab2".
    const QString title = CommandLine(args).optionValue('t', QStringLiteral("title"));
    SetCaption(title.isEmpty() ? DefaultCaption : DefaultCaption + QStringLiteral(" - ") + title);
    MainCaption.set(Caption());
    // 5.
    SetDecimalSeparator();
    PrepareStatisticsGrid();
    PrepareDisplayLabels();
    // 6. one update from the start values, then every statistic from nothing
    MeasStatistics = TMeasStatistics();
    DisplayUpdate(true, 0);
    MeasStatistics = TMeasStatistics();
    MeasStatistics.Clear(MonotonicMs());
    LogStatistics.Reset();
    ui->spointsl->setText(QStringLiteral("0"));
    // 7.
    SetVoltage = 1.0;
    SetCurrent = 0.1;
    // 8.
    ProgramStartTime = NowDateTime();
    // Shows the start time until the first timer tick replaces it with the program clock.
    ui->runtimem->setText(QLocale::c().toString(QDateTime::currentDateTime(),
                                                QStringLiteral("hh:mm:ss dd.MMM.yyyy")));
    // 10. the input items only show
    for (int k = 8; k < 16; ++k)
        m_outsItems[size_t(k)]->setEnabled(false);
    // 11. the inputs of the four cards in their own colour
    for (int card = 0; card < 4; ++card) {
        // The names run alloutsgb0..63 with 16 per card; for example, card 2, item 8 is
        // alloutsgb40. A name that is not found is skipped.
        for (int k = 8; k < 16; ++k) {
            if (auto *cb = findChild<QCheckBox *>(QStringLiteral("alloutsgb%1").arg(card * 16 + k)))
                SetFontColour(cb, 0x808000);
        }
    }
    // 12. hint colour
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, TColorToQColor(0x808080));
    QToolTip::setPalette(tip);
    // 13.
    ui->allowinfirewallMN->setVisible(false);

    // The window's client area (status bar included) is 520 x 792.
    resize(520, 792 + ui->frontmenu->sizeHint().height());
}

TPsuFrontpF::~TPsuFrontpF()
{
    DetachWindowHandlers(this);
    // The timer stops first, so no tick runs against a window that is being torn down.
    if (HlavnyCasovac)
        HlavnyCasovac->stop();
    // FormDestroy
    if (IsMessageWindow(MainHandle))
        UnregisterMessageWindow(MainHandle.exchange(0));
    else
        MainHandle = 0;
    // Reparenting to nullptr keeps Qt's deletion of this window's children from taking the graph
    // window with it.
    if (NgrafF && NgrafF->parentWidget() && NgrafF->window() == this)
        NgrafF->setParent(nullptr);
    if (PsuFrontpF == this)
        PsuFrontpF = nullptr;
}

void TPsuFrontpF::ConnectSignals()
{
    connect(ui->exitmn, &QAction::triggered, this, &QWidget::close);
    connect(ui->connectmi, &QAction::triggered, this, &TPsuFrontpF::connectmiClick);
    connect(ui->commmn, &QAction::triggered, this, &TPsuFrontpF::commmnClick);
    connect(ui->SearchPSuMN, &QAction::triggered, this, &TPsuFrontpF::SearchPSuMNClick);
    connect(ui->opendatadirmn, &QAction::triggered, this, &TPsuFrontpF::opendatadirmnClick);
    connect(ui->singlemeasuremn, &QAction::triggered, this, &TPsuFrontpF::singlemeasuremnClick);
    connect(ui->animateMN, &QAction::triggered, this, &TPsuFrontpF::animateMNClick);
    connect(ui->OutputMN, &QAction::triggered, this, &TPsuFrontpF::OutputMNClick);
    connect(ui->clearstatmn, &QAction::triggered, this, &TPsuFrontpF::clearstatmnClick);
    connect(ui->vatittlemn, &QAction::triggered, this, &TPsuFrontpF::vatittlemnClick);
    connect(ui->timerinf, &QAction::triggered, this, &TPsuFrontpF::timerinfClick);
    connect(ui->narrowMN, &QAction::triggered, this, &TPsuFrontpF::narrowMNClick);
    connect(ui->wideMN, &QAction::triggered, this, &TPsuFrontpF::wideMNClick);
    // The filter flag follows the menu item's checked state on each click.
    connect(ui->cur_filter_mn, &QAction::triggered, this,
            [this] { CurrentFilterOn = ui->cur_filter_mn->isChecked(); });
    // Changing a window flag hides the window in Qt, so it is shown again if it was visible.
    connect(ui->staytop_mn, &QAction::triggered, this, [this] {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, ui->staytop_mn->isChecked());
        if (visible)
            show();
    });
    connect(ui->nastvolt, &QAction::triggered, this, &TPsuFrontpF::nastvoltExecute);
    connect(ui->nastprud, &QAction::triggered, this, &TPsuFrontpF::nastprudExecute);
    connect(ui->nastwatt, &QAction::triggered, this, &TPsuFrontpF::nastwattExecute);
    connect(ui->manualmodea, &QAction::triggered, this, &TPsuFrontpF::manualmodeaExecute);
    connect(ui->nastavnegi, &QAction::triggered, this, &TPsuFrontpF::nastavnegiExecute);
    connect(ui->nastavnegw, &QAction::triggered, this, &TPsuFrontpF::nastavnegwExecute);
    // Remembers the page shown before any tab change, for code that compares against it.
    m_shownPage = ui->tabInfo->currentWidget();
    connect(ui->tabInfo, &QTabWidget::currentChanged, this, [this] {
        ShowHiddenDisplayTexts();
        tabInfoChange();
        if (ui->tabInfo->currentWidget() == ui->Tabmanual)
            TabmanualShow();
    });

    // The output toggle: every change of its state, by the operator or the program.
    connect(ui->output, &QAbstractButton::toggled, this, &TPsuFrontpF::OutputToggled);
    // Check-group items: only a click by the operator runs the handler.
    for (int k = 0; k < 4; ++k) {
        connect(m_sinkItems[size_t(k)], &QAbstractButton::clicked, this, [this, k] { powersinkgbItemClick(k); });
        connect(m_relayItems[size_t(k)], &QAbstractButton::clicked, this, [this, k] { relaygbItemClick(k); });
    }
    for (int k = 0; k < 16; ++k)
        connect(m_outsItems[size_t(k)], &QAbstractButton::clicked, this, [this, k] { outsgbItemClick(k); });
    ConnectDeviceSignals();
    ConnectGraphMenu();

    // Voltage and current have only a main bar and edit. A kind that has negative controls also
    // gets a handler and key filter for its negative bar and edit.
    for (SetpointKind kind : {SetpointKind::Voltage, SetpointKind::Current, SetpointKind::Power}) {
        const SetpointControls c = Controls(kind);
        connect(c.bar, &QAbstractSlider::valueChanged, this, [this, kind] { BarChanged(kind); });
        c.edit->installEventFilter(this);
        if (c.negBar) {
            connect(c.negBar, &QAbstractSlider::valueChanged, this, [this, kind] { NegBarChanged(kind); });
            c.negEdit->installEventFilter(this);
        }
    }
    // The four displays, the two labels and the central area get the filter for their click and
    // double-click actions.
    for (QWidget *w : {static_cast<QWidget *>(ui->statv), static_cast<QWidget *>(ui->stata),
                       static_cast<QWidget *>(ui->statp), static_cast<QWidget *>(ui->statr),
                       static_cast<QWidget *>(ui->spointsl), static_cast<QWidget *>(ui->sruntime),
                       ui->centralwidget})
        w->installEventFilter(this);
}

QLabel *TPsuFrontpF::psuinfost() const { return ui->psuinfost; }
QTabWidget *TPsuFrontpF::tabInfo() const { return ui->tabInfo; }
QWidget *TPsuFrontpF::infisheet() const { return ui->infisheet; }

QString TPsuFrontpF::StatusText() const { return m_statusLabel->text(); }
void TPsuFrontpF::SetStatusText(const QString &text) { m_statusLabel->setText(text); }

// The caption is always stored. The title follows it only while vatittlemn is unchecked.
void TPsuFrontpF::SetCaption(const QString &caption)
{
    m_caption = caption;
    if (!ui->vatittlemn->isChecked())
        setWindowTitle(caption);
}

bool TPsuFrontpF::Connected() const { return m_connectTag == 1; }

// The tag is mirrored into connectmi's "Tag" property; 1 means connected, 2 disconnected.
void TPsuFrontpF::SetConnectTag(int tag)
{
    m_connectTag = tag;
    ui->connectmi->setProperty("Tag", tag);
}

void TPsuFrontpF::SetDecimalSeparator()
{
    // Numbers use "." whatever the system locale says; FrontpCommand 4096 applies this again.
    UseCNumbers();
    DecimalChar = QLatin1Char('.');
}

// ---- showing -----------------------------------------------------------------------------

void TPsuFrontpF::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A restore from minimised is a spontaneous show; the show handler is for show() only,
    // and only the first one: a later show (a change of the window flags hides and shows
    // the window) would move the set-point bars and so change the set-points unasked.
    if (!event->spontaneous() && !FormShown)
        FormShow();
}

void TPsuFrontpF::FormShow()
{
    // The edits and bars take the start set-points. Since FormShow runs once, later shows cannot
    // move the bars.
    ShowSetpointText(ui->volted, SetVoltage, SetpointKind::Voltage);
    ShowSetpointText(ui->amped, SetCurrent, SetpointKind::Current);
    SetBarPosition(ui->voltsb, BarPosition(SetVoltage, SetpointKind::Voltage));
    SetBarPosition(ui->ampssb, BarPosition(SetCurrent, SetpointKind::Current));
    ui->MacroMe->clear();
    ui->outpan->setToolTip(ui->output->toolTip());
    ui->seqbpan->setGeometry(ui->seqrunb->x() - 2, ui->seqrunb->y() - 2, ui->seqrunb->width() + 4,
                             ui->seqrunb->height() + 4);
    // The Info page stays when start-up chose it for the first-use hint.
    if (ui->tabInfo->currentWidget() != ui->infisheet)
        ui->tabInfo->setCurrentWidget(ui->Tabcurve);
    // The power bar starts at 1000.
    SetBarPosition(ui->wattsb, 1000);
    // Starts the main timer through the message queue, so its first tick comes after the show has
    // finished.
    if (!FormShown)
        PostMessage(MainHandle, FrontpCommand, 45, 0);
    FormShown = true;
    // When the frame is taller than the screen's free height, only the client area shrinks: 700
    // free, an 830 frame and an 800 client give 670, but never less than minimumHeight.
    if (QScreen *s = screen()) {
        const int avail = s->availableGeometry().height();
        if (avail > 0 && avail < frameGeometry().height())
            resize(width(), std::max(minimumHeight(), avail - (frameGeometry().height() - height())));
    }
    // With a dark theme the power and resistance panels turn darker grey, two statistics colours
    // change, and the statistics grid is prepared again to use them.
    if (DarkTheme) {
        SetBackColour(ui->panelp, 0x808080);
        SetBackColour(ui->panelr, 0x808080);
        StatColours[1] = 0xFF6040;
        StatColours[2] = 0x4040FF;
        PrepareStatisticsGrid();
    } else {
        SetBackColour(ui->panelp, 0xC0C0C0);
        SetBackColour(ui->panelr, 0xC0C0C0);
    }
    ui->SeqCB->resize(126, ui->SeqCB->height());
    ShowGraphMenu();
    FormChangeBounds();
}

void TPsuFrontpF::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // On leaving the window, ShiftDown is cleared here because eventFilter never sees the key
    // release.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            ShiftDown = false;   // the key-up of a Shift held while leaving never comes here
    }
}

void TPsuFrontpF::FormActivate() { ApplyColourBar(); }

// ---- main timer ---------------------------------------------------------------------------

void TPsuFrontpF::HlavnyCasovacTimer()
{
    // Ticks before the first show do nothing at all, not even the clock.
    if (!FormShown)
        return;
    const qint32 clock = ProgramClock;
    // The clock stands still for hours while no program runs.
    if (!m_runtimeShown || clock != m_runtimeClock) {
        SetTextIfChanged(ui->runtimem, FormatSeconds(clock));
        m_runtimeClock = clock;
        m_runtimeShown = true;
    }
    // The program log is written on each tick where the program clock is a multiple of 360.
    if (clock % 360 == 0)
        WriteProgramLog();

    // Only a link that is down while a program runs shows "FAILED"; a stopped program without a
    // link leaves runpan as it was.
    if (Connected()) {
        if (ProgramRunning)
            SetPanel(ui->runpan, QStringLiteral("Running..."), 0x00FFFF);
        else if (ProgramDone)
            SetPanel(ui->runpan, QStringLiteral("Done."), 0xFFFF80);
        else
            SetPanel(ui->runpan, QStringLiteral("Stopped!"), clDefault);
    } else if (ProgramRunning) {
        SetPanel(ui->runpan, QStringLiteral("FAILED"), 0x0000FF);
    }

    if (psucomf && psucomf->psuwebstmn()->isChecked() && LinkReady) {
        // The counter grows by one each 100 ms tick while web status is checked and the link is
        // ready. The request goes out once it passes the threshold. After a web error the next
        // threshold is 7000 ticks instead of 90.
        if (WebPollTicks > WebPollThreshold) {
            PostMessage(CommHandle, LinkCommand, 310, 0);
            WebPollThreshold = WebError != 0 ? 7000 : 90;
        }
        ++WebPollTicks;
    }

    SetTextIfChanged(ui->statstopmenu, ProgramRunning ? QStringLiteral("S&TOP") : QStringLiteral("S&TART"));
    // The discovery window, while open, gets the connection tag on every tick.
    if (DiscHandle != 0)
        PostMessage(DiscHandle, DiscoveryCommand, 40, m_connectTag);
    ui->singlemeasuremn->setEnabled(ManualMeasure);
    // Only the first tick draws the splash, if one is set, or otherwise posts FrontpCommand 80 to
    // show the graph.
    if (FirstTimerTick) {
        if (!SplashText.isEmpty())
            DrawSplash();
        else
            PostMessage(MainHandle, FrontpCommand, 80, 0);
        FirstTimerTick = false;
    }
    if (!GraphShown)
        PointerAnimation();
}

void TPsuFrontpF::PointerAnimation()
{
    // Each tick adds or removes 0x030303. The direction turns after 41 ticks, so the colour moves
    // 123 per channel over about 4.1 s each way.
    m_pointerColour += m_pointerDimming ? -0x030303 : 0x030303;
    static_cast<StartPointer *>(m_pointer)->SetColour(m_pointerColour);
    if (++m_pointerTicks > 40) {
        m_pointerTicks = 0;
        m_pointerDimming = !m_pointerDimming;
    }
}

// ---- connection state ------------------------------------------------------------------------

void TPsuFrontpF::ShowConnected()
{
    ui->connectmi->setText(QStringLiteral("&Disconnect!"));
    SetConnectTag(1);
    ui->contrlm->menuAction()->setEnabled(true);
    ui->contrlm->setEnabled(true);
    ui->timerinf->setText(QStringLiteral("Connected"));
}

void TPsuFrontpF::ShowDisconnected()
{
    ui->connectmi->setText(QStringLiteral("&Connect!"));
    SetConnectTag(2);
    ui->contrlm->menuAction()->setEnabled(false);
    ui->contrlm->setEnabled(false);
    ui->timerinf->setText(QStringLiteral("Not Connected"));
    ResetOutputAfterLink();
    // Starting the save thread returns a number, which is shown in the status text.
    const int r = StartSaveThread();
    SetStatusText(QStringLiteral(" Writing data to measurement file ") + QString::number(r));
    ui->colorpan_top->hide();
    ui->colorpan_bottom->hide();
}

void TPsuFrontpF::ResetOutputAfterLink()
{
    // The unit's output went off with the link (orderly end or watchdog). The
    // toggle and the request follow without running the toggle's handler, so
    // the next identification finds nothing that switches the output on.
    {
        const QSignalBlocker block(ui->output);
        ui->output->setChecked(false);
    }
    OutputRequested = false;
    ResetOutputHold();
    m_slow.Stop();
    ShowOutputIndication(false);
    // A zeroed status word means nothing from the old link counts as a set output bit.
    LastStatusA = 0;
}

void TPsuFrontpF::connectmiClick()
{
    // The decimal separator is refreshed through the queue before any connect or disconnect.
    PostMessage(MainHandle, FrontpCommand, 4096, 0);
    // With no address in the communication window, a click opens discovery instead. When discovery
    // does not search by itself after showing, FrontpCommand 400 starts the search.
    if (!psucomf || psucomf->hoste()->text().isEmpty()) {
        SearchPSuMNClick();
        if (!DoDiscoveryAfterShow)
            PostMessage(MainHandle, FrontpCommand, 400, 0);
        return;
    }
    // Tag 1 sends the same LinkCommand 3 that closing sends. Tag 2 sends LinkCommand 1, lets
    // messages run, then sends LinkCommand 2. Any other tag does nothing.
    switch (m_connectTag) {
    case 1:
        SendMessage(CommHandle, LinkCommand, 3, 0);
        break;
    case 2:
        SendMessage(CommHandle, LinkCommand, 1, 0);
        DelayWithMessages(1);
        SendMessage(CommHandle, LinkCommand, 2, 0);
        break;
    default:
        break;
    }
}

void TPsuFrontpF::commmnClick()
{
    if (psucomf) {
        psucomf->show();
        psucomf->raise();
    }
}

void TPsuFrontpF::SearchPSuMNClick()
{
    // The window is ours to free: it closes itself, or goes with this window.
    if (DiscHandle == 0 || !DiscoveryF)
        new TDiscoveryF(this);
    // The code after creation relies on DiscoveryF pointing at the window just made.
    DiscoveryF->show();
    DiscoveryF->raise();
}

void TPsuFrontpF::opendatadirmnClick() { QDesktopServices::openUrl(QUrl::fromLocalFile(DataDir)); }

void TPsuFrontpF::timerinfClick() { PostMessage(CommHandle, LinkCommand, 40, 0); }

void TPsuFrontpF::tabInfoChange()
{
    if (ui->tabInfo->currentWidget() == ui->TabMacro)
        SetStatusText(QStringLiteral("For Macro editing, look into configuration file please..."));
}

void TPsuFrontpF::TabmanualShow() { SequencerButtons(); }

// ---- closing and the end of the session ------------------------------------------------------

void TPsuFrontpF::closeEvent(QCloseEvent *event)
{
    // A second close while the first one waits for the link.
    if (m_closing) {
        // m_closing is set only while FormCloseQuery waits for the link, so a second close in that
        // time is refused.
        event->ignore();
        return;
    }
    // Asked for by the window manager while a program pass runs: the
    // question and the link's end come once the pass is done.
    if (m_programBusy) {
        m_closeAfterPass = true;
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Marks the link as ended, so AppEndSession, which follows quit, does not end it a second
    // time.
    m_closeAccepted = true;
    event->accept();
    // The program ends with the main window, whatever other windows are open.
    QCoreApplication::quit();
}

bool TPsuFrontpF::FormCloseQuery()
{
    // The question comes only while connected, with No as the default; without a link the window
    // closes at once.
    bool canClose = true;
    if (Connected()) {
        canClose = QMessageBox::question(this, QStringLiteral("Warning!"), QStringLiteral("Do you want to close?"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                   QMessageBox::Yes;
    }
    if (canClose) {
        // ProgramEnding and LinkCommand 3 go out before the wait. The recording is finished only
        // after the link has had up to 3 s to end.
        m_closing = true;
        ProgramEnding = true;
        SendMessage(CommHandle, LinkCommand, 3, 0);
        WaitForLinkEnd(200, CloseWaitMaxMs);
        FinishRecording();
        m_closing = false;
    }
    return canClose;
}

void TPsuFrontpF::WaitForLinkEnd(int minMs, int maxMs)
{
    // Always waits minMs, then polls every 20 ms until no worker runs or maxMs has passed. Workers
    // done at 450 ms end the wait near 460 ms. Workers that never finish end it near 3000 ms with
    // the default.
    QElapsedTimer t;
    t.start();
    DelayWithMessages(quint32(minMs));
    // The link sends its orderly end (output off, local control); let it finish.
    while (TClntTcpTh::RunningWorkers() > 0 && t.elapsed() < maxMs)
        DelayWithMessages(20);
}

void TPsuFrontpF::AppEndSession()
{
    if (m_closeAccepted)
        return;   // the close already ended the link
    // This path waits a fixed 50 ms instead of polling the workers.
    ProgramEnding = true;
    SendMessage(CommHandle, LinkCommand, 3, 0);
    DelayWithMessages(50);
    FinishRecording();
}

void TPsuFrontpF::vlastnostiaplikacieQueryEndSession(bool &cancel)
{
    SetStatusText(QStringLiteral("System Shut Down..."));
    if (Connected())
        SendMessage(CommHandle, LinkCommand, 3, 0);
    DelayWithMessages(100);
    // The shutdown is never refused; the link is only told to end when connected.
    cancel = false;
}

// ---- keyboard and mouse ------------------------------------------------------------------------

bool TPsuFrontpF::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Key events of other windows reach this application-wide filter too and are passed on
        // untouched.
        if (!w || w->window() != this)
            return QMainWindow::eventFilter(watched, event);
        auto *ke = static_cast<QKeyEvent *>(event);
        // Key preview: the window sees every key before the focused control.
        if (type == QEvent::KeyRelease) {
            // Releasing Shift, or any key while Shift is no longer held, clears ShiftDown.
            if (ke->key() == Qt::Key_Shift || !(ke->modifiers() & Qt::ShiftModifier))
                ShiftDown = false;
            return QMainWindow::eventFilter(watched, event);
        }
        if (type == QEvent::KeyPress)
            ShiftDown = (ke->modifiers() & Qt::ShiftModifier) || ke->key() == Qt::Key_Shift;
        // The set-point actions come before the mnemonics of menus, tabs and buttons.
        if ((ke->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            const QKeySequence seq(ke->key() | int(Qt::AltModifier));
            for (QAction *a : {ui->nastprud, ui->nastvolt, ui->nastwatt, ui->manualmodea, ui->nastavnegi,
                               ui->nastavnegw}) {
                if (a->isEnabled() && a->shortcut() == seq) {
                    if (type == QEvent::ShortcutOverride)
                        ke->accept();
                    else
                        a->trigger();
                    return true;
                }
            }
        }
        // Key presses in a set-point edit go to EditKeyPress, whose result decides whether the
        // edit still sees the key.
        if (type == QEvent::KeyPress) {
            for (SetpointKind kind : {SetpointKind::Voltage, SetpointKind::Current, SetpointKind::Power}) {
                const SetpointControls c = Controls(kind);
                if (watched == c.edit)
                    return EditKeyPress(kind, false, ke);
                if (c.negEdit && watched == c.negEdit)
                    return EditKeyPress(kind, true, ke);
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }

    if (type == QEvent::Wheel || type == QEvent::FocusIn || type == QEvent::FocusOut) {
        for (SetpointKind kind : {SetpointKind::Voltage, SetpointKind::Current, SetpointKind::Power}) {
            if (watched != Controls(kind).edit)
                continue;
            if (type == QEvent::Wheel) {
                // Wheel deltas add up in steps of 120. Touchpad deltas of 40, 40 and 50 give one
                // step and keep 10. A sum of -130 gives -1 step and keeps -10, because integer
                // division truncates. The edit never sees the wheel event, even when no step
                // results.
                auto *we = static_cast<QWheelEvent *>(event);
                int &rest = m_wheelRest[size_t(kind)];
                rest += we->angleDelta().y();
                const int steps = rest / 120;
                rest -= steps * 120;
                if (steps != 0)
                    EditWheel(kind, steps);
                return true;
            }
            EditFocus(kind, type == QEvent::FocusIn);
        }
        // Keyboard-focus selection is offered for every watched widget, not only set-point edits.
        if (type == QEvent::FocusIn)
            SelectOnKeyboardFocus(watched, static_cast<QFocusEvent *>(event)->reason());
        // A context menu takes the focus only for a moment: the typing goes on.
        else if (type == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            SetpointEditLeft(qobject_cast<QLineEdit *>(watched));
        return QMainWindow::eventFilter(watched, event);
    }

    // A press in a set-point edit (a click, the start of a selection) is the
    // operator's, however the edit got its focus (back from a box or another window).
    if (type == QEvent::MouseButtonPress) {
        // m_typingIn is set on the press, before the focus change that it may cause.
        if (QLineEdit *e = SetpointEdit(watched))
            m_typingIn = e;
    }
    // InfoMouseEvent sees releases and double-clicks first; when it takes one, no display click
    // runs.
    if ((type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) && InfoMouseEvent(watched, event))
        return true;
    if (type == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *w = qobject_cast<QWidget *>(watched);
        // Only a left release inside the widget counts, so dragging off a display cancels its
        // click, as with a button.
        if (me->button() == Qt::LeftButton && w && w->rect().contains(me->pos())) {
            if (watched == ui->outindpan) {
                outindpanClick();
                return true;
            }
            QAction *trace = nullptr;
            if (watched == ui->statv)
                trace = ui->voltcvisMN;
            else if (watched == ui->stata)
                trace = ui->currcvisMN;
            else if (watched == ui->statp)
                trace = ui->powcvisMN;
            else if (watched == ui->statr)
                trace = ui->rescvisMN;
            if (trace) {
                // The graph reads the trace items when it paints.
                trace->setChecked(!trace->isChecked());
                return true;
            }
            if (watched == ui->spointsl) {
                spointslClick();
                return true;
            }
        }
    } else if (type == QEvent::MouseButtonDblClick) {
        if (watched == ui->sruntime) {
            clearstatmnClick();
            return true;
        }
        // Double-clicking the free area restores the design height with the menu bar's current
        // height.
        if (watched == ui->centralwidget) {
            // FormDblClick: back to the design height.
            resize(width(), 792 + ui->frontmenu->height());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- message method ------------------------------------------------------------------------------

void TPsuFrontpF::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    // Any other message number is ignored.
    if (msg != FrontpCommand)
        return;
    // Only the low 32 bits of lParam are used by the cases that read arg; case 500 reads lParam
    // whole.
    const qint32 arg = qint32(lParam);
    switch (wParam) {
    case 0:
        // The display update comes first, so a running program's next step sees the new readings.
        DisplayUpdate(true, arg);
        if (ProgramRunning)
            ProgramStep();
        break;
    case 1:
        ShowConnected();
        break;
    case 2:
        ShowDisconnected();
        break;
    case 4:
        ui->timerinf->setText(arg != 0 ? QStringLiteral("TCP Error") : QStringLiteral("Connected"));
        break;
    case 9:
        // A countdown through the queue: arg 5 posts itself with 4, 3, 2, 1 and 0, and only then
        // sends LinkCommand 110, letting other messages run between passes.
        if (arg <= 0)
            SendMessage(CommHandle, LinkCommand, 110, 0);
        else
            PostMessage(MainHandle, FrontpCommand, 9, arg - 1);
        break;
    case 40:
        activateWindow();
        raise();
        break;
    case 41:
        if (DiscoveryF)
            DiscoveryF->hide();
        break;
    case 45:
        // Posted only by the first FormShow.
        HlavnyCasovac->start();
        break;
    case 50:
        connectmiClick();
        break;
    case 80:
        if (NgrafF) {
            FormChangeBounds();
            NgrafF->show();
        }
        // After this the timer stops animating the start pointer.
        GraphShown = true;
        m_pointer->hide();
        break;
    case 82:
        wideMNClick();
        break;
    case 83:
        clearstatmnClick();
        break;
    case 101:
        DeviceInfo();
        break;
    case 102:
        // A display update without the first argument set, followed by the set-points again while
        // the slow ramp runs.
        DisplayUpdate(false, LastCommMs);
        if (m_slow.Ramping())
            SendSetpoints(true);
        break;
    case 103:
        PsuErrorCode = arg;
        break;
    case 105:
        // The link has ended: both windows get their plain captions back, also
        // after a title of "-t" or of the unit's user data.
        SetCaption(DefaultCaption);
        if (psucomf)
            psucomf->setWindowTitle(QStringLiteral("PSU Communication"));
        // An older link can end while a newer one has already identified its
        // unit: that one stays as it is.
        if (!LinkIdentified)
            ResetOutputAfterLink();
        break;
    case 110:
        SequencerButtons();
        break;
    case 111:
        // The step number is kept and shown as the run button's hint.
        SequenceStep = arg;
        ui->seqrunb->setToolTip(SequenceStepHint(arg));
        break;
    case 112:
        ShowSequenceList(SequenceItems(SequenceList.get()), SelectedSequence.get());
        break;
    case 120:
        SetFreezeNotice(QStringLiteral("Graph Paused!"), 0x0000FF);
        break;
    case 121:
        SetFreezeNotice(QStringLiteral("Checking Output..."), 0x0080FF);
        SetBackColour(ui->outpan, 0x0080FF);
        break;
    case 122:
        // The check passed: the link's own request that follows may switch the
        // output on, unless another check is still waiting.
        OutputCheckEnded();
        // Repainting before the 10 ms pause makes "Output OK" show before the link's next step.
        SetFreezeNotice(QStringLiteral("Output OK"), 0x008000);
        repaint();
        QThread::msleep(10);
        PostMessage(CommHandle, LinkCommand, 130, 0);
        break;
    case 123:
        OutputCheckEnded();
        SetFreezeNotice(QStringLiteral("Output LIMIT!"), 0x0000FF);
        // This change is not blocked, so OutputToggled runs for it; any running program stops as
        // well.
        ui->output->setChecked(false);
        SetBackColour(ui->outpan, 0x0000FF);
        ProgramRunning = false;
        break;
    case 124:
        ui->freezel->hide();
        break;
    case 125:
    case 126:
    case 127:
    case 128:
    case 129:
        // A chain: 129 posts 128, and so on down to 125, which posts 124 and hides the notice.
        // Each step repaints and sleeps 70 ms, so from 129 the notice stays about 350 ms.
        repaint();
        QThread::msleep(70);
        PostMessage(MainHandle, FrontpCommand, wParam - 1, 0);
        break;
    case 201:
        restartmClick();
        break;
    case 310:
        ui->psuwebinfl->setText(WebStatusText.get());
        break;
    case 400:
        if (DiscoveryF)
            DiscoveryF->SearchBClick();
        break;
    case 401:
        SearchPSuMNClick();
        break;
    case 500:
        // lParam is in thousandths of a millisecond: 2500 shows "2.500000 ms".
        m_diagnostics.pending = false;   // this text is the newer one
        ui->psustatusl->setText(FormatPrintf("%4f", double(lParam) * 0.001) + QStringLiteral(" ms"));
        break;
    case 501:
        SetStatusText(QLatin1Char(' ') + GraphReadout.get());
        break;
    case 502:
    case 503:
        // Both numbers take the same path; MacroMemoText gets the message number to tell them
        // apart.
        ui->MacroMe->setPlainText(MacroMemoText(int(wParam), ui->MacroMe->toPlainText(), MacroResult.get()));
        break;
    case 600:
        if (NgrafF && GraphUpdateWanted())
            NgrafF->UpdateGraph();
        break;
    case 1024:
        // The remembered left edge only grows. Unless the position came from an option, the window
        // goes right of it: left 100 and width 520 give x = 650, y = 1.
        if (arg > PeerWindowLeft)
            PeerWindowLeft = arg;
        if (!PositionFromOption)
            MoveOnScreen(this, QPoint(PeerWindowLeft + width() + 30, 1));
        break;
    case 4096:
        SetDecimalSeparator();
        SetStatusText(QStringLiteral(" DecimalSeparator updated on ") +
                      QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
        break;
    case 4099:
        // Asked for while a pass or the output switch runs: after them, or the box would hold them.
        if (!DeferredWhileHeld([h = HWND(MainHandle)] { PostMessage(h, FrontpCommand, 4099, 0); }))
            ShowAboutBox();
        break;
    case 8192:
        // Another countdown: each pass processes messages and sleeps 1 ms. At 0 it sends
        // LinkCommand 0.
        ProcessMessages();
        QThread::msleep(1);
        if (arg > 0)
            PostMessage(MainHandle, FrontpCommand, 8192, arg - 1);
        else
            PostMessage(CommHandle, LinkCommand, 0, 0);
        break;
    default:
        break;
    }
}

void TPsuFrontpF::SetFreezeNotice(const QString &text, TColor colour)
{
    // Every notice makes freezel visible again; only FrontpCommand 124 hides it.
    ui->freezel->setText(text);
    SetFontColour(ui->freezel, colour);
    ui->freezel->show();
}

// ---- layout ------------------------------------------------------------------------------------

void TPsuFrontpF::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The layout changes first, then the bounds are reported, so the reported bounds are the final
    // ones.
    FormResize();
    FormChangeBounds();
}

void TPsuFrontpF::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    FormChangeBounds();
}

