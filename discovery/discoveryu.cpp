/*
 * Drives the discovery window. A search fills a grid with one row per unit that answered. The
 * selected row can then be switched to DHCP or given a static address, or be used to fill in the
 * connection address. A QTimer runs the search as numbered ticks. The first tick starts
 * m_listener, later ticks start and stop m_sender twice, first with RequestByte 0x05 and then with
 * 0x00, and the tick after the second stop ends the search. Work done elsewhere reports back
 * through DiscoveryCommand messages to the registered handle, and UserMessage turns them into log,
 * status and grid updates. Found datagrams are read under FoundLock. Disabled action buttons mean
 * busy, and closing waits until the work is done.
 */
#include "discoveryu.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>

#include "colorsu.h"
#include "emnet.h"
#include "globalsu.h"
#include "msgwu.h"
#include "screenfit.h"
#include "ui_DiscoveryF.h"
#include "windowteardown.h"

// Set by the constructor, and cleared by Withdraw only while it still points to that window.
TDiscoveryF *DiscoveryF = nullptr;

namespace {

// Search tick period in ms. It is atomic so that reads and writes from different threads do not
// race. SetSearchTickMs keeps it at 1 or more.
std::atomic<int> tickMs{100};

// Grid column order; ColumnCount sizes ColumnWidths and bounds the width loop.
enum Column { ColMac, ColIp, ColMask, ColGateway, ColDhcp, ColSerial, ColUser, ColumnCount };
// Starting widths in pixels; resizeEvent later stretches ColUser to fill the grid.
const int ColumnWidths[ColumnCount] = {156, 121, 122, 121, 53, 125, 539};
// Kept free right of the last column besides a vertical scroll bar: the grid's frame.
constexpr int GridEdgePixels = 5;
// One row per possible found entry; entry n is shown in row n - 1.
constexpr int SearchRows = FoundTableSize - 1;   // entries 1 to 255

// ShowResponse leaves only these cells editable, and GridEdited checks only these.
bool IsAddressColumn(int c) { return c == ColIp || c == ColMask || c == ColGateway; }

// Only the address columns are edited, also in rows that hold no response yet.
class ReadOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Returning no editor makes the cell read-only, whatever its item flags say.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
};

// The serial column: its text 12 pixels in, and an 8-pixel colour marker.
class SerialMarkerDelegate : public ReadOnlyDelegate {
public:
    using ReadOnlyDelegate::ReadOnlyDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        // The text is shifted 12 pixels right, leaving room for the marker at the cell's left
        // edge.
        o.rect.adjust(12, 0, 0, 0);
        ReadOnlyDelegate::paint(p, o, index);
        const QString serial = index.data().toString();
        const QString user = index.sibling(index.row(), ColUser).data().toString();
        // The colour depends on the serial and on the user data of the same row; clDefault means
        // no marker is drawn.
        const TColor c = SerialMarkerColour(serial, user, AllowPudColour);
        if (c != clDefault)
            p->fillRect(QRect(option.rect.left(), option.rect.top() + 1, 8, option.rect.height() - 2), TColorToQColor(c));
    }
};

// Address cells: the text being typed shows in the status.
class AddressDelegate : public QStyledItemDelegate {
public:
    AddressDelegate(QObject *parent, std::function<void(const QString &)> show)
        : QStyledItemDelegate(parent), m_show(std::move(show)) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line-edit editors are hooked. textEdited fires for typing, not for setText, so only
        // the user's input reaches the status.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            QObject::connect(line, &QLineEdit::textEdited, line, m_show);
        return editor;
    }
private:
    std::function<void(const QString &)> m_show;
};

} // namespace

int SearchTickMs() { return tickMs; }

// Values below 1, zero and negatives included, become 1 ms. A running timer keeps its old interval
// until the next search starts it.
void SetSearchTickMs(int ms) { tickMs = qMax(1, ms); }

TDiscoveryF::TDiscoveryF(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::DiscoveryF)
{
    ui->setupUi(this);
    // The status bar also shows the hint of the control under the mouse.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (!child->toolTip().isEmpty())
            child->setStatusTip(child->toolTip());
    }
    // Closing deletes the window; an accepted closeEvent has already withdrawn DiscoveryF and
    // DiscHandle by then.
    setAttribute(Qt::WA_DeleteOnClose);
    KeepOnScreenWhenShown(this);
    DiscoveryF = this;
    // Kept in m_handle so that Withdraw clears DiscHandle only while it still holds this window's
    // handle.
    m_handle = RegisterMessageWindow(this, this);
    DiscHandle = m_handle;

    QTableWidget *g = ui->PSUsSG;
    for (int c = 0; c < ColumnCount; ++c)
        g->setColumnWidth(c, ColumnWidths[c]);
    // Each column gets one delegate: the serial marker; read-only for MAC, DHCP and user; the
    // address editor for the three address columns.
    g->setItemDelegateForColumn(ColSerial, new SerialMarkerDelegate(g));
    auto *readOnly = new ReadOnlyDelegate(g);
    for (int c : {ColMac, ColDhcp, ColUser})
        g->setItemDelegateForColumn(c, readOnly);
    auto *addresses = new AddressDelegate(g, [this](const QString &t) { SetStatus(t); });
    for (int c : {ColIp, ColMask, ColGateway})
        g->setItemDelegateForColumn(c, addresses);
    // The log keeps at most DiscoveryLogLines blocks and drops the oldest.
    ui->nlogm->setMaximumBlockCount(DiscoveryLogLines);
    ui->nlogm->clear();
    ClearGrid();

    // Created stopped; only SearchBClick starts it.
    DiscoveryTimer = new QTimer(this);
    DiscoveryTimer->setInterval(SearchTickMs());
    connect(DiscoveryTimer, &QTimer::timeout, this, &TDiscoveryF::DiscoveryTimerTimer);
    connect(ui->SearchB, &QPushButton::clicked, this, &TDiscoveryF::SearchBClick);
    connect(ui->SetDHCPb, &QPushButton::clicked, this, &TDiscoveryF::SetDHCPbClick);
    connect(ui->DisableDHCPb, &QPushButton::clicked, this, &TDiscoveryF::DisableDHCPbClick);
    connect(ui->SetStaticAddrB, &QPushButton::clicked, this, &TDiscoveryF::SetStaticAddrBClick);
    connect(ui->connectb, &QPushButton::clicked, this, &TDiscoveryF::connectbClick);
    // GridEdited runs on user edits; code that fills or clears the grid blocks its signals so it
    // does not reach it.
    connect(g, &QTableWidget::cellChanged, this, &TDiscoveryF::GridEdited);
    // A click shows the row's MAC and the clicked cell's text; a missing item gives an empty part.
    connect(g, &QTableWidget::cellClicked, this, [this](int row, int column) {
        const QTableWidgetItem *mac = ui->PSUsSG->item(row, ColMac);
        const QTableWidgetItem *cell = ui->PSUsSG->item(row, column);
        SetStatus(QLatin1Char(' ') + (mac ? mac->text() : QString()) + QLatin1Char(' ') + (cell ? cell->text() : QString()));
    });
}

TDiscoveryF::~TDiscoveryF()
{
    DetachWindowHandlers(this);
    // From here on the threads' events are dropped; stopping them waits for their end.
    Withdraw();
    // The timer stops before the sender and listener are released, so no tick starts a new one.
    DiscoveryTimer->stop();
    m_sender.reset();
    m_listener.reset();
}

// Runs from an accepted closeEvent and again from the destructor. The second call finds m_handle
// at 0 and DiscoveryF no longer pointing here, and changes nothing.
void TDiscoveryF::Withdraw()
{
    if (m_handle != 0) {
        HWND mine = m_handle;
        // The compare-exchange clears DiscHandle only if it still holds this handle, so a newer
        // window's handle is left in place.
        DiscHandle.compare_exchange_strong(mine, 0);
        UnregisterMessageWindow(m_handle);
        m_handle = 0;
    }
    if (DiscoveryF == this)
        DiscoveryF = nullptr;
}

// wParam selects the action. 40 sets the connected state, but only for lParam 1 or 2. 218 shows
// the interface being searched. 400 closes the window. The UdpEv codes show log text, a responder,
// a new entry or a hex dump. Any other code is ignored.
void TDiscoveryF::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    if (msg != DiscoveryCommand)
        return;
    switch (wParam) {
    case 40:
        if (lParam == 1 || lParam == 2) {
            m_connected = lParam == 1;
            ui->connectb->setText(m_connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
        }
        break;
    case UdpEvLog:
        // The text is read from UdpLogText when the message is handled; the message itself does
        // not carry it.
        AddLog(UdpLogText.get());
        break;
    case UdpEvResponder:
        ShowResponder(quint32(lParam));
        break;
    case UdpEvSenderDone:
        if (m_sender)
            m_sender->Stop();
        break;
    case UdpEvNewEntry:
        ShowResponse();
        break;
    case UdpEvHexDump:
        ui->nlogm->appendPlainText(UdpLogText.get());
        break;
    case 218:
        SetStatus(QStringLiteral(" Searching on ") + IpToStr(quint32(lParam)));
        break;
    case 400:
        // close() goes through closeEvent, so the window only closes when it is not busy.
        close();
        break;
    default:
        break;
    }
}

// SetActionButtons(false) marks the start of every search and configuration action, and true marks
// its end.
bool TDiscoveryF::Busy() const { return !ui->SearchB->isEnabled(); }

QString TDiscoveryF::StatusText() const { return m_status; }

// m_status is what the status bar returns to after a hover hint.
void TDiscoveryF::SetStatus(const QString &text)
{
    m_status = text;
    ui->DiscSTB->showMessage(text);
}

bool TDiscoveryF::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // A hint shows while the mouse is over its control; then the status is back.
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        ui->DiscSTB->showMessage(tip.isEmpty() ? m_status : tip);
        return true;
    }
    return QWidget::event(e);
}

void TDiscoveryF::AddLog(const QString &line)
{
    ui->nlogm->appendPlainText(line);
    // Refusals must reach the operator, not only the hidden log.
    if (line.startsWith(QLatin1Char('!'))) {
        // Only the first refusal of a search is kept, for the final "Search Done." status, though
        // each one is shown at once.
        if (m_searchError.isEmpty())
            m_searchError = line;
        SetStatus(line);
    }
}

// Shows the log and fixes the grid at 240 pixels high. UdpVerbose is set, and nothing in this
// window clears it.
void TDiscoveryF::VerboseSetUp()
{
    ui->nlogm->setVisible(true);
    ui->PSUsSG->setMinimumHeight(240);
    ui->PSUsSG->setMaximumHeight(240);
    UdpVerbose = true;
}

void TDiscoveryF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Holding Shift while the window opens turns on verbose mode.
    if (ShiftDown)
        VerboseSetUp();
    QComboBox *cb = ui->AdrListCB;
    cb->clear();
    QStringList items{QStringLiteral("Default NIC"), QStringLiteral("All Network Interfaces")};
    // The local addresses follow the two fixed entries; ChooseInterfaces reads index 2 and up as
    // one address.
    items += LocalIPv4List().split(QLatin1Char(','), Qt::SkipEmptyParts);
    cb->addItems(items);
    // Two or more local addresses, i.e. more than three items, select all interfaces by default;
    // otherwise the default NIC is selected.
    cb->setCurrentIndex(items.size() > 3 ? 1 : 0);
    if (DoDiscoveryAfterShow)
        PostMessage(MainHandle, FrontpCommand, 400, 0);
}

void TDiscoveryF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The last column ends inside the grid, so no horizontal scroll bar covers it.
    QTableWidget *g = ui->PSUsSG;
    int others = 0;
    for (int c = 0; c < ColUser; ++c)
        others += g->columnWidth(c);
    // For example, a 1300-pixel grid with the other columns at their starting 698 pixels and a
    // 17-pixel scroll bar gives 1300 - 698 - 17 - 5 = 580, but never less than the header's
    // minimum section size.
    const int rest = g->width() - others - ScrollBarWidth() - GridEdgePixels;
    g->setColumnWidth(ColUser, qMax(g->horizontalHeader()->minimumSectionSize(), rest));
}

void TDiscoveryF::keyPressEvent(QKeyEvent *event)
{
    // Enter that no control took: "Find devices" is the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && ui->SearchB->isEnabled()) {
        ui->SearchB->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A double click that reaches the window itself turns on verbose mode.
void TDiscoveryF::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    VerboseSetUp();
}

void TDiscoveryF::closeEvent(QCloseEvent *event)
{
    if (!Busy()) {
        // Freed at the next pass of the event loop; until then it is no longer the window.
        event->accept();
        Withdraw();
        return;
    }
    // The work goes on; its end closes the window.
    event->ignore();
    // m_closeWhenDone makes the end of the search, or of a configuration action, post code 400,
    // which calls close again.
    m_closeWhenDone = true;
    setWindowTitle(QStringLiteral("Closing, please wait..."));
    PostMessage(MainHandle, FrontpCommand, 40, 0);
    PostMessage(MainHandle, FrontpCommand, 41, 0);
}

// The four action buttons together act as the busy flag. connectb is not touched, so the link can
// still be ended while work runs.
void TDiscoveryF::SetActionButtons(bool enabled)
{
    ui->SearchB->setEnabled(enabled);
    ui->SetDHCPb->setEnabled(enabled);
    ui->DisableDHCPb->setEnabled(enabled);
    ui->SetStaticAddrB->setEnabled(enabled);
}

// Index 0 is the default NIC, 1 is all interfaces, and 2 and up is the single address parsed from
// the item text.
void TDiscoveryF::ChooseInterfaces()
{
    const int index = ui->AdrListCB->currentIndex();
    AllInterfaces = index == 1;
    OneInterface = index >= 2;
    if (OneInterface)
        InterfaceIP = StrToIp(ui->AdrListCB->itemText(index));
}

void TDiscoveryF::ClearGrid()
{
    // Blocked so that no cellChanged reaches GridEdited while the cells are removed.
    const QSignalBlocker block(ui->PSUsSG);
    ui->PSUsSG->clearContents();
}

// Ends a configuration action; the search ends in DiscoveryTimerTimer instead. A DiscHandle of 0
// means the window was withdrawn, and then nothing is posted.
void TDiscoveryF::FinishWork()
{
    SetActionButtons(true);
    if (m_closeWhenDone && DiscHandle != 0)
        PostMessage(DiscHandle, DiscoveryCommand, 400, 0);
}

// ---- search --------------------------------------------------------------------

void TDiscoveryF::SearchBClick()
{
    if (Busy())
        return;
    // Busy from the click on, not only from the first tick: no action or close slips in between.
    SetActionButtons(false);
    // Setup runs at tick 0, on the first timeout, one tick period after the click.
    m_searchTick = 0;
    DiscoveryTimer->start(SearchTickMs());
}

void TDiscoveryF::DiscoveryTimerTimer()
{
    // Each step depends on the tick number read on entry. ShowResponder may move m_searchTick back
    // between ticks to lengthen a phase, and m_ticksRun counts every tick to cap those extensions.
    const int t = m_searchTick;
    ++m_ticksRun;
    // Setup makes rows for every entry, resets the counts, chooses the interfaces and starts a new
    // listener. Resetting m_listener releases any listener left from a previous search.
    if (t < 1) {
        SetActionButtons(false);
        ui->nlogm->clear();
        ClearGrid();
        ui->PSUsSG->setRowCount(SearchRows);
        ResetFoundCount();
        m_ticksRun = 0;
        m_searchError.clear();
        ChooseInterfaces();
        if (OneInterface)
            SendMessage(DiscHandle, DiscoveryCommand, 218, qintptr(InterfaceIP.load()));
        m_listener.reset(new TUDPls);
        m_listener->Start();
    }
    if (t == SearchFirstRequestTick) {
        RequestByte = 0x05;
        m_sender.reset(new TUDPcl);
        m_sender->Start();
    }
    if (t == SearchFirstStopTick && m_sender)
        m_sender->Stop();
    // The new sender for the second phase is only created after the old one has stopped.
    if (t == SearchSecondRequestTick) {
        // The first phase's sender has ended before the byte changes.
        if (m_sender && m_sender->IsRunning())
            m_sender->Stop();
        RequestByte = 0x00;
        m_sender.reset(new TUDPcl);
        m_sender->Start();
    }
    if (t == SearchSecondStopTick && m_sender)
        m_sender->Stop();
    // End of the search: the grid shrinks to the entries found, the buttons come back, and a
    // pending close is posted.
    if (t > SearchSecondStopTick) {
        if (m_listener && m_listener->IsRunning())
            m_listener->Stop();
        ui->PSUsSG->setRowCount(FoundCountNow());
        SetActionButtons(true);
        if (m_closeWhenDone && DiscHandle != 0)
            PostMessage(DiscHandle, DiscoveryCommand, 400, 0);
        DiscoveryTimer->stop();
        SetStatus(m_searchError.isEmpty() ? QStringLiteral("Search Done.")
                                          : QStringLiteral("Search Done. ") + m_searchError);
        // The tick is raised to 1 just below, but the timer is stopped; the next search sets it to
        // 0 in SearchBClick.
        m_searchTick = 0;
    }
    // The bar shows the tick just run, unless ShowResponder has moved it back in the meantime.
    ui->SearchPB->setValue(m_searchTick);
    ++m_searchTick;
}

void TDiscoveryF::ShowResponder(quint32 ip)
{
    SetStatus(QStringLiteral(" Response ") + QString::number(FoundCountNow()) + QStringLiteral(" from: ") + IpToStr(ip));
    // Every response restarts the quiet time of its phase, within the cap.
    if (m_ticksRun < ProlongLimitTicks) {
        if (m_searchTick > SearchSecondRequestTick)
            m_searchTick = SearchSecondRequestTick + 1;
        else if (m_searchTick > SearchFirstRequestTick + 1)
            m_searchTick = SearchFirstRequestTick + 2;
    }
}

void TDiscoveryF::ShowResponse()
{
    QByteArray d;
    int row = 0;
    {
        // The datagram and the count are copied together under the lock, then parsed outside it.
        // The count is the 1-based number of this entry.
        QMutexLocker l(&FoundLock);
        d = LastDatagram;
        row = FoundCount;
    }
    if (d.size() < MinResponseBytes) {
        ui->nlogm->appendPlainText(QStringLiteral(" UDP message too short"));
        return;
    }
    // Counts outside 1 to rowCount are dropped without a message.
    if (row < 1 || row > ui->PSUsSG->rowCount())
        return;
    const UnitResponse r = ParseResponse(d);
    // Blocked so that filling the cells does not run GridEdited.
    const QSignalBlocker block(ui->PSUsSG);
    auto set = [this, row](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        // Only address cells stay editable; the delegates also keep the other cells read-only.
        if (!IsAddressColumn(column))
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        ui->PSUsSG->setItem(row - 1, column, item);
    };
    set(ColMac, MacText(r.mac));
    set(ColIp, IpToStr(r.ip));
    set(ColMask, IpToStr(r.mask));
    set(ColGateway, IpToStr(r.gateway));
    set(ColSerial, ResponseText(r.serial));
    set(ColUser, ResponseText(r.userData));
    set(ColDhcp, DhcpText(r.dhcp));
}

// ---- grid editing -------------------------------------------------------------------

void TDiscoveryF::GridEdited(int row, int column)
{
    if (!IsAddressColumn(column))
        return;
    QTableWidgetItem *item = ui->PSUsSG->item(row, column);
    if (!item)
        return;
    // A valid address is written without leading zeros; anything else stays
    // as typed and is refused when it is to be sent.
    quint32 ip = 0;
    if (ParseDottedQuad(item->text(), &ip)) {
        const QSignalBlocker block(ui->PSUsSG);
        item->setText(IpToStr(ip));
        SetStatus(item->text());
    } else {
        SetStatus(QStringLiteral("Not a valid address: ") + item->text());
    }
}

// ---- configuration actions -------------------------------------------------------------

bool TDiscoveryF::SelectedUnit(QByteArray *entry, QString *why) const
{
    // currentRow is -1 with no selection, which gives 0 and the error. Rows past the found count
    // hold no unit.
    const int r = ui->PSUsSG->currentRow() + 1;
    if (r < 1 || r > FoundCountNow()) {
        *why = QStringLiteral("Error: select a unit found by the search first");
        return false;
    }
    *entry = FoundEntry(r);
    if (entry->size() < MinResponseBytes) {
        *why = QStringLiteral("Error: the selected row holds no complete response");
        return false;
    }
    return true;
}

// The selection and the seven-digit code must both pass before anything is sent; each failure puts
// its reason in the status.
bool TDiscoveryF::ConfigurableUnit(QByteArray *entry, QString *code)
{
    QString why;
    if (!SelectedUnit(entry, &why)) {
        SetStatus(why + QStringLiteral(" - nothing sent!"));
        return false;
    }
    *code = DhcpConfigCode.get();
    if (!IsValidConfigCode(*code)) {
        SetStatus(QStringLiteral("Error: the DHCP configuration code must be seven digits - nothing sent!"));
        return false;
    }
    return true;
}

// Sends one DHCP switch to each send-list item. The status shows the first failure if there was
// one, otherwise the last success.
void TDiscoveryF::DhcpAction(bool enable)
{
    QByteArray entry;
    QString code, why;
    if (!ConfigurableUnit(&entry, &code))
        return;
    SetActionButtons(false);
    ChooseInterfaces();
    const QString what = enable ? QStringLiteral("Enable DHCP") : QStringLiteral("Disable DHCP");
    QString list = SendList();
    QString item, failure, done;
    // NextSendItem takes items from list one at a time. If no item comes out, nothing is sent and
    // the no-address error follows.
    while (NextSendItem(list, &item)) {
        ConfigPacket = BuildDhcpSwitch(entry, enable, code.toLatin1());
        if (SendConfigDatagram(item, ConfigPacket, &why))
            done = QLatin1Char(' ') + what + QStringLiteral(" on: ") + item;
        else if (failure.isEmpty())
            failure = QStringLiteral("Error: ") + what + QStringLiteral(" not sent on: ") + item + QStringLiteral(" - ") + why;
        SetStatus(failure.isEmpty() ? done : failure);
    }
    if (done.isEmpty() && failure.isEmpty())
        SetStatus(QStringLiteral("Error: no local address to send from - nothing sent!"));
    FinishWork();
}

void TDiscoveryF::SetDHCPbClick() { DhcpAction(true); }

void TDiscoveryF::DisableDHCPbClick() { DhcpAction(false); }

void TDiscoveryF::SetStaticAddrBClick()
{
    QByteArray entry;
    QString code, why;
    if (!ConfigurableUnit(&entry, &code))
        return;
    const int row = ui->PSUsSG->currentRow();
    quint32 value[3] = {0, 0, 0};
    const char *names[3] = {"IP address", "Mask", "Gateway"};
    // ColIp + k reads the address, mask and gateway cells in order. The address and mask must be
    // nonzero; the gateway may be 0.0.0.0.
    for (int k = 0; k < 3; ++k) {
        const QTableWidgetItem *cell = ui->PSUsSG->item(row, ColIp + k);
        const QString text = cell ? cell->text().trimmed() : QString();
        if (!ParseDottedQuad(text, &value[k]) || (k < 2 && value[k] == 0)) {
            SetStatus(QStringLiteral("Error: ") + QLatin1String(names[k]) + QStringLiteral(" \"") + text
                      + QStringLiteral("\" is not valid - nothing sent!"));
            return;
        }
    }
    const quint32 address = value[0], mask = value[1], gateway = value[2];
    const QString question = QStringLiteral("Set the static address %1, mask %2, gateway %3 on the unit %4?")
                                 .arg(IpToStr(address), IpToStr(mask), IpToStr(gateway), MacText(entry.left(MacBytes)));
    // No is the default button, so Enter without a choice sets nothing.
    if (QMessageBox::question(this, QStringLiteral("Set Static IP Address"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
        SetStatus(QStringLiteral("Static address not set."));
        return;
    }

    // DelayWithMessages lets events run, and they may close and delete this window. self then
    // becomes null, and the loop returns before any member is touched.
    QPointer<TDiscoveryF> self(this);
    SetActionButtons(false);
    ChooseInterfaces();
    QString list = SendList();
    QString item, failure, done;
    while (NextSendItem(list, &item)) {
        // For each item, three packets go out in order: DHCP off, the static address, then the
        // closing packet. Each one is sent only if the one before it went out, and the first two
        // are followed by a wait.
        bool sent = SendConfigDatagram(item, BuildDhcpSwitch(entry, false, code.toLatin1()), &why);
        DelayWithMessages(StaticDhcpOffWaitMs);
        if (!self)
            return;
        if (sent) {
            ConfigPacket = BuildStaticAddress(entry, address, mask, gateway);
            sent = SendConfigDatagram(item, ConfigPacket, &why);
            DelayWithMessages(StaticAddressWaitMs);
            if (!self)
                return;
        }
        if (sent) {
            ConfigPacket = BuildClosing(entry);
            sent = SendConfigDatagram(item, ConfigPacket, &why);
        }
        if (sent)
            done = QStringLiteral(" Set Static IP on: ") + item + QStringLiteral("  for: ") + IpToStr(address);
        else if (failure.isEmpty())
            failure = QStringLiteral("Error: Static IP not set on: ") + item + QStringLiteral(" - ") + why;
        SetStatus(failure.isEmpty() ? done : failure);
    }
    if (done.isEmpty() && failure.isEmpty())
        SetStatus(QStringLiteral("Error: no local address to send from - nothing sent!"));
    FinishWork();
}

void TDiscoveryF::connectbClick()
{
    QByteArray entry;
    QString why;
    quint32 ip = 0;
    // unit is true only for a selected, complete, found row whose address can be read.
    const bool unit = SelectedUnit(&entry, &why) && ResponseAddress(entry, &ip);
    // Connecting needs a listed unit; ending the link does not.
    if (!unit && !m_connected) {
        SetStatus(why + QStringLiteral(" - not connected!"));
        return;
    }
    // If psucomf is null, the address is not filled in, but both messages are still posted.
    if (unit && psucomf) {
        psucomf->hoste()->setText(IpToStr(ip));
        psucomf->porte()->setText(QStringLiteral("8462"));
    }
    // Codes 50 and then 40 are posted to the main window, in that order.
    PostMessage(MainHandle, FrontpCommand, 50, 0);
    PostMessage(MainHandle, FrontpCommand, 40, 0);
}
