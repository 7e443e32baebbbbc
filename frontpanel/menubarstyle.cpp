/*
 * Gives menu-bar items that have both a picture and a caption a laid-out icon followed by the
 * caption; every other item and element is left to the proxied style. sizeFromContents and
 * drawControl build the same content width (icon size, gap, caption width without mnemonic marks),
 * so the drawn content fits the size the bar reserved. styleHint keeps the first answer to the
 * plain Alt-navigation query.
 */
#include "menubarstyle.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

constexpr int IconTextGap = 4;

// Null unless the option is a menu item with both a picture and a caption; callers then fall back
// to the base style unchanged.
const QStyleOptionMenuItem *IconAndText(const QStyleOption *option)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item || item->icon.isNull() || item->text.isEmpty())
        return nullptr;
    return item;
}

// The width of a caption as drawn, its mnemonic marks left out.
int TextWidth(const QFontMetrics &fm, const QString &text)
{
    QString shown = text;
    // "&&" shows a literal "&", so it is parked as a placeholder before lone marks are removed and
    // then restored: "Save && &Exit" is measured as "Save & Exit".
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return fm.horizontalAdvance(shown);
}

} // namespace

int IconTextMenuBarStyle::IconSize(const QWidget *widget) const
{
    return pixelMetric(PM_SmallIconSize, nullptr, widget);
}

QSize IconTextMenuBarStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                             const QWidget *widget) const
{
    if (type == CT_MenuBarItem) {
        if (const QStyleOptionMenuItem *item = IconAndText(option)) {
            const int icon = IconSize(widget);
            // Same width sum as drawControl uses; the height is at least the icon size, even with
            // a smaller font.
            const QSize contents(icon + IconTextGap + TextWidth(item->fontMetrics, item->text),
                                 qMax(icon, item->fontMetrics.height()));
            return QProxyStyle::sizeFromContents(type, option, contents, widget);
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void IconTextMenuBarStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    const QStyleOptionMenuItem *item = element == CE_MenuBarItem ? IconAndText(option) : nullptr;
    if (!item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The item's background as the style draws it, then picture and text.
    QStyleOptionMenuItem plain = *item;
    // Icon and text are cleared so the base style draws only the background and highlight, not a
    // second copy of either.
    plain.icon = QIcon();
    plain.text.clear();
    QProxyStyle::drawControl(element, &plain, painter, widget);

    const int icon = IconSize(widget);
    const int width = icon + IconTextGap + TextWidth(item->fontMetrics, item->text);
    QRect r = item->rect;
    // Centres the content; with a rect of width 100 and content of 60, the left edge moves by 20,
    // and qMax keeps it in place when the content is wider.
    r.setLeft(r.left() + qMax(0, (r.width() - width) / 2));
    const bool enabled = item->state & State_Enabled;
    const QPixmap pm = item->icon.pixmap(icon, icon, enabled ? QIcon::Normal : QIcon::Disabled);
    painter->drawPixmap(r.left(), r.top() + (r.height() - icon) / 2, pm);
    r.setLeft(r.left() + icon + IconTextGap);
    drawItemText(painter, r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
                 item->palette, enabled, item->text, QPalette::ButtonText);
}

int IconTextMenuBarStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                    QStyleHintReturn *returnData) const
{
    // Only the query with no option and no return data is cached, since those arguments could
    // change the answer; -1 means the base style was not yet asked.
    if (hint == SH_MenuBar_AltKeyNavigation && !option && !returnData) {
        if (m_altKeyNavigation < 0)
            m_altKeyNavigation = QProxyStyle::styleHint(hint, option, widget, returnData);
        return m_altKeyNavigation;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
