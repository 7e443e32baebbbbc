// The main window's two layouts (narrow column, wide with the graph beside
// the tabs), the graph window's place in it, the rules applied on resizing,
// the identification colour bar with its mark in the icons, and the splash.
#include "frontp.h"
#include "inputhold.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QTabWidget>
#include <cmath>

#include "frontp_util.h"
#include "layoutrules.h"
#include "ngrafu.h"
#include "screenfit.h"
#include "textutilu.h"
#include "ui_PsuFrontpF.h"

namespace {

// The start-up picture, 477 x 208: a trace on a grid under the program's name.
QImage SplashPicture()
{
    QImage img(477, 208, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient back(0, 0, 0, 208);
    back.setColorAt(0, QColor(0xF4, 0xF6, 0xFA));
    back.setColorAt(1, QColor(0xB8, 0xC8, 0xE0));
    p.fillRect(img.rect(), back);
    p.setPen(QColor(0xD0, 0xD8, 0xE8));
    for (int x = 0; x < 477; x += 30)
        p.drawLine(x, 0, x, 207);
    for (int y = 14; y < 208; y += 30)
        p.drawLine(0, y, 476, y);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath trace;
    for (int x = 0; x < 477; ++x) {
        const double y = 140 - 50 * std::tanh((x - 160) / 40.0) + 6 * std::sin(x / 9.0) * std::exp(-std::fabs(x - 300) / 60.0);
        if (x == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x10, 0x60, 0xC0), 2));
    p.drawPath(trace);
    QFont f = p.font();
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x20, 0x28, 0x40));
    p.drawText(QRect(0, 150, 477, 50), Qt::AlignCenter, QStringLiteral("Zenvold Controller"));
    return img;
}

// The splash, painted over the place of the graph until the graph shows.
class SplashOverlay : public QWidget {
public:
    SplashOverlay(QWidget *parent, const QRect &fill, const QImage &picture, const QPoint &pictureAt,
                  const QString &text, const QPoint &textAt)
        : QWidget(parent), m_fill(fill), m_picture(picture), m_pictureAt(pictureAt), m_text(text), m_textAt(textAt)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(fill | QRect(pictureAt, picture.size()) | QRect(textAt, QSize(fontMetrics().horizontalAdvance(text), fontMetrics().height())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.translate(-pos());
        p.fillRect(m_fill, parentWidget()->palette().window());
        p.drawImage(m_pictureAt, m_picture);
        p.setPen(parentWidget()->palette().windowText().color());
        p.drawText(m_textAt.x(), m_textAt.y() + p.fontMetrics().ascent(), m_text);
    }

private:
    QRect m_fill;
    QImage m_picture;
    QPoint m_pictureAt;
    QString m_text;
    QPoint m_textAt;
};

} // namespace

bool TPsuFrontpF::IsWideLayout() const { return WideLayout; }

int TPsuFrontpF::MenuHeight() const
{
    return ui->frontmenu->isVisible() ? ui->frontmenu->height() : ui->frontmenu->sizeHint().height();
}

int TPsuFrontpF::StatusBarHeight() const
{
    return ui->frontstb->isVisible() ? ui->frontstb->height() : ui->frontstb->sizeHint().height();
}

int TPsuFrontpF::ClientHeight() const { return ui->centralwidget->height() + StatusBarHeight(); }

void TPsuFrontpF::SetWindowSize(int w, int clientHeight) { resize(w, clientHeight + MenuHeight()); }

void TPsuFrontpF::SetMaximizeButton(bool on)
{
    if (windowFlags().testFlag(Qt::WindowMaximizeButtonHint) == on)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMaximizeButtonHint, on);
    if (visible)
        show();
}

void TPsuFrontpF::PlaceLayoutRow(int tabTop, int panelTop)
{
    ui->tabInfo->move(ui->tabInfo->x(), tabTop);
    for (QWidget *p : {static_cast<QWidget *>(ui->runpan), static_cast<QWidget *>(ui->outindpan),
                       static_cast<QWidget *>(ui->freezel), static_cast<QWidget *>(ui->seqstl)})
        p->move(p->x(), panelTop);
    ui->tabInfo->resize(ui->tabInfo->width(), std::max(0, TabHeight(ClientHeight(), StatusBarHeight(), tabTop)));
}

void TPsuFrontpF::narrowMNClick()
{
    if (WideLayout) {
        WideWidth = width();
        WideHeight = height() - MenuHeight();
    }
    WideLayout = false;
    m_wideArranged = false;
    SetWindowSize(NarrowWidth, NarrowHeight);
    PlaceLayoutRow(NarrowTabTop, NarrowPanelTop);
    setMaximumWidth(NarrowWidth);
    ui->narrowMN->setChecked(!WideLayout);
    ui->wideMN->setChecked(WideLayout);
    SetMaximizeButton(false);
    LastClientHeight = 0;   // the next resize places the panels again
    FormResize();
    FormChangeBounds();
}

void TPsuFrontpF::wideMNClick()
{
    WideLayout = true;
    GraphShown = true;
    m_pointer->hide();
    setMaximumWidth(QWIDGETSIZE_MAX);
    // Before the new size: a window manager takes the size as the window's
    // hints stand when it gets it.
    SetMaximizeButton(true);
    ProcessMessages();
    // The window manager may keep a window from growing past the screen's
    // edge: the wide size goes where it fits.
    const QPoint at = OnScreenPosition(this, pos(), QSize(WideWidth, WideHeight + MenuHeight()));
    if (at != pos())
        move(at);
    SetWindowSize(WideWidth, WideHeight);
    m_wideArranged = true;
    PlaceLayoutRow(WideTabTop, WidePanelTop);
    setMaximumWidth(QWIDGETSIZE_MAX);
    ui->narrowMN->setChecked(false);
    ui->wideMN->setChecked(true);
    LastClientHeight = 0;
    FormResize();
    FormChangeBounds();
}

LayoutFrame TPsuFrontpF::CurrentFrame() const
{
    LayoutFrame f;
    f.windowWidth = width();
    f.clientWidth = ui->centralwidget->width();
    f.clientHeight = ClientHeight();
    f.statusBarHeight = StatusBarHeight();
    f.panelv = ui->panelv->geometry();
    f.panelp = ui->panelp->geometry();
    f.tabInfo = ui->tabInfo->geometry();
    f.runpanTop = ui->runpan->y();
    return f;
}

// The wide layout's places while the window has the width for them, the
// narrow one's while it has not (the window manager kept it narrow, or the
// operator made it so), so the graph always has a place.
void TPsuFrontpF::FollowWidth()
{
    const bool wide = WideLayout && WideArrangementFits(CurrentFrame());
    if (wide == m_wideArranged)
        return;
    m_wideArranged = wide;
    if (wide)
        PlaceLayoutRow(WideTabTop, WidePanelTop);
    else
        PlaceLayoutRow(NarrowTabTop, NarrowPanelTop);
    LastClientHeight = 0;   // the panels are placed again
}

void TPsuFrontpF::FormChangeBounds()
{
    if (!NgrafF)
        return;
    const QRect place = GraphPlace(m_wideArranged, CurrentFrame());
    if (m_splash)
        m_splash->hide();   // the graph takes the place back
    if (NgrafF->parentWidget() != ui->centralwidget) {
        const bool wasVisible = NgrafF->isVisible();
        NgrafF->setParent(ui->centralwidget);
        NgrafF->setVisible(wasVisible);
    }
    NgrafF->setGeometry(place.x(), place.y(), place.width(), std::max(0, place.height()));
}

void TPsuFrontpF::FormResize()
{
    FollowWidth();
    const int stb = StatusBarHeight();
    const int clientHeight = ClientHeight();
    // The tab pages and the bottom colour bar keep to the bottom edge, the top bar to the width.
    ui->tabInfo->resize(ui->tabInfo->width(), std::max(0, TabHeight(clientHeight, stb, ui->tabInfo->y())));
    ui->colorpan_top->setGeometry(0, 0, ui->centralwidget->width(), 10);
    ui->colorpan_bottom->setGeometry(0, ui->centralwidget->height() - 8, ui->centralwidget->width(), 8);
    ui->spointsl->move(ui->spointsl->x(), ui->sruntime->y());
    if (m_splash)
        m_splash->hide();   // a repaint of its place removes the splash
    if (clientHeight == LastClientHeight)
        return;
    LastClientHeight = clientHeight;
    if (!FirstTimerTick && NgrafF)
        NgrafF->setVisible(m_wideArranged || clientHeight >= NarrowGraphMinHeight);
    const int top = StatusPanelTop(m_wideArranged, clientHeight, stb, ui->outindpan->height(), ui->tabInfo->y());
    ui->outindpan->move(ui->outindpan->x(), top);
    ui->freezel->move(ui->freezel->x(), top);
    ui->runpan->move(ui->runpan->x(), top);
    ui->seqstl->move(ui->seqstl->x(), top + 6);
}

void TPsuFrontpF::DrawSplash()
{
    FormChangeBounds();
    ProcessMessages();
    const QImage picture = SplashPicture();
    if (picture.isNull()) {
        ui->runpan->setText(QStringLiteral("NoPic!"));
        return;
    }
    const QRect panelp = ui->panelp->geometry();
    const int panelvHeight = ui->panelv->height();
    const QRect fill(QPoint(panelp.left(), panelp.top() + panelvHeight + 8), QPoint(width() - panelp.left() - 1, 399));
    const QPoint pictureAt(panelp.left(), panelp.top() + panelp.height() + 8);
    const QString text = StripControlChars(SplashText);
    const QPoint textAt(picture.width() - ui->centralwidget->fontMetrics().horizontalAdvance(text),
                        panelp.top() + panelvHeight + 10);
    delete m_splash;
    m_splash = new SplashOverlay(ui->centralwidget, fill, picture, pictureAt, text, textAt);
    m_splash->show();
    m_splash->raise();
}

QRect TPsuFrontpF::SplashGeometry() const { return m_splash && m_splash->isVisible() ? m_splash->geometry() : QRect(); }

void TPsuFrontpF::ApplyColourBar()
{
    ui->colorpan_top->setVisible(BarColourSet);
    ui->colorpan_bottom->setVisible(BarColourSet);
    if (!BarColourSet)
        return;
    SetBackColour(ui->colorpan_top, BarColour);
    SetBackColour(ui->colorpan_bottom, BarColour);
    // The mark goes on the icons as they were before any mark.
    if (m_plainIcon.isNull()) {
        const QIcon own = windowIcon().isNull() ? QApplication::windowIcon() : windowIcon();
        m_plainIcon = own.isNull() ? QImage() : own.pixmap(48, 48).toImage();
        if (m_plainIcon.isNull()) {
            m_plainIcon = QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
            m_plainIcon.fill(Qt::transparent);
        }
    }
    const QIcon marked(QPixmap::fromImage(MarkedIcon(m_plainIcon, BarColour)));
    setWindowIcon(marked);
    QApplication::setWindowIcon(marked);
}
