// A menu-bar item that carries a picture shows the picture and its text side
// by side; the desktop's style would show the picture alone and hide the text.
#pragma once

#include <QProxyStyle>

class IconTextMenuBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    // The menu bar asks whether Alt moves into it for every event its window
    // gets (a repaint after each poll among them): the desktop's style answers
    // once.
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

private:
    int IconSize(const QWidget *widget) const;
    mutable int m_altKeyNavigation = -1;
};
