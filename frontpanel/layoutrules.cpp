/*
 * Pure geometry for the main window's layouts. Each function takes plain numbers or a LayoutFrame
 * and returns a rectangle, a top or a height, and the window code applies the result itself.
 * MarkedIcon paints the colour bar over a converted copy of an icon and leaves the original
 * untouched.
 */
#include "layoutrules.h"

#include <QPainter>

QRect GraphPlace(bool wide, const LayoutFrame &f)
{
    if (wide) {
        const int top = f.panelv.top();
        const int left = f.panelv.left() + f.tabInfo.left() + f.tabInfo.width();
        // The graph starts right of tabInfo, keeps a right margin equal to panelv's left offset,
        // and ends 8 px above the status bar.
        return QRect(left, top, f.clientWidth - left - f.panelv.left(), f.clientHeight - f.statusBarHeight - top - 8);
    }
    const int top = f.panelp.top() + f.panelv.height() + 5;
    const int left = f.panelp.left();
    // The narrow graph sits 5 px below the panel block, keeps equal side margins of panelp.left(),
    // and ends 8 px above runpan.
    return QRect(left, top, f.windowWidth - 2 * f.panelp.left(), f.runpanTop - 8 - top);
}

bool WideArrangementFits(const LayoutFrame &f) { return GraphPlace(true, f).width() >= WideGraphMinWidth; }

int StatusPanelTop(bool wide, int clientHeight, int statusBarHeight, int panelHeight, int tabTop)
{
    const int followBottom = clientHeight - statusBarHeight - panelHeight - 8;
    if (wide)
        return clientHeight < WidePanelsFollowBelow ? followBottom : tabTop - 40;
    return clientHeight < NarrowPanelsFollowBelow ? followBottom : NarrowPanelTop;
}

int TabHeight(int clientHeight, int statusBarHeight, int tabTop) { return clientHeight - statusBarHeight - tabTop - 8; }

QImage MarkedIcon(const QImage &icon, TColor bar)
{
    QImage marked = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&marked);
    p.fillRect(QRect(0, 0, marked.width() - 1, 38), TColorToQColor(bar));
    return marked;
}
