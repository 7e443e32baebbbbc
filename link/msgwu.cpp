#include "msgwu.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>

#include "frontp.h"
#include "placementlink.h"
#include "screenfit.h"
#include "ui_WVarnikMsg.h"
#include "windowteardown.h"

TWVarnikMsg *WVarnikMsg = nullptr;

TWVarnikMsg::TWVarnikMsg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), ui(new Ui::WVarnikMsg)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    WVarnikMsg = this;
    // FormCreate: a window not placed by an option would ask the other instances now.
    if (!PositionFromOption)
        PostMessage(MainHandle, FrontpCommand, 1026, 0);
    MsgWindowHandle = RegisterMessageWindow(this, this);
    // Other instances reach this window through a local socket of ours; a
    // window not placed by an option asks them where they stand.
    auto *placement = new TPlacementLink(QString(), MsgWindowHandle, this);
    placement->Listen();
    if (!PositionFromOption)
        placement->AskOthers(MainHandle);
}

TWVarnikMsg::~TWVarnikMsg()
{
    DetachWindowHandlers(this);
    UnregisterMessageWindow(MsgWindowHandle.exchange(0));
    if (WVarnikMsg == this)
        WVarnikMsg = nullptr;
}

void TWVarnikMsg::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    Q_UNUSED(wParam);
    if (msg != PlacementQuery)
        return;
    // A window placed by "-l" or "-u" stays put and does not answer.
    if (PositionFromOption)
        return;
    // LParam names the asking main window; only a registered window gets an
    // answer, and an unknown one does not move this window either.
    const HWND asker = lParam > 0 ? HWND(lParam) : 0;
    if (!IsMessageWindow(asker))
        return;
    QWidget *main = MainHandle != 0 ? static_cast<QWidget *>(PsuFrontpF) : nullptr;
    if (!main)
        return;
    const int left = PeerWindowLeft == 0 ? 20 : main->x();
    MoveOnScreen(main, QPoint(left, 1));
    PostMessage(asker, FrontpCommand, 1024, main->x());
}

namespace {

QColor resolveColour(TColor c)
{
    const QPalette pal = QApplication::palette();
    if (c == clDefault)
        return pal.color(QPalette::Window);
    if ((quint32(c) & 0xFF000000u) == 0x80000000u) {
        switch (quint32(c) & 0xFFu) {
        case 5: return pal.color(QPalette::Window);
        case 8: return pal.color(QPalette::WindowText);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);
        case 18: return pal.color(QPalette::ButtonText);
        default: return pal.color(QPalette::Window);
        }
    }
    return TColorToQColor(c);
}

} // namespace

double Luminance(TColor c)
{
    const QColor q = resolveColour(c);
    return 0.3 * q.red() + 0.59 * q.green() + 0.11 * q.blue();
}

bool IsDarkTheme() { return Luminance(clWindow) < Luminance(clWindowText); }

qint32 ScrollBarWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void ShowWarning(const QString &s)
{
    QMessageBox box(QMessageBox::Warning, MainCaption.get(), s, QMessageBox::Ok);
    box.exec();
}
