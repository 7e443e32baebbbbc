// The hidden 1x1 message window through which another instance can ask where
// this instance's main window stands, and small GUI helpers.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "colorsu.h"
#include "winmsg.h"

namespace Ui { class WVarnikMsg; }

class TWVarnikMsg : public QWidget, public TMessageWindow {
    Q_OBJECT
public:
    explicit TWVarnikMsg(QWidget *parent = nullptr);
    ~TWVarnikMsg() override;
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

private:
    std::unique_ptr<Ui::WVarnikMsg> ui;
};

extern TWVarnikMsg *WVarnikMsg;

// System colours: the high byte 0x80 marks an index into the desktop's palette.
constexpr TColor clWindow = TColor(0x80000005u);
constexpr TColor clWindowText = TColor(0x80000008u);

// 0.3 red + 0.59 green + 0.11 blue, channels 0..255; system colours and
// clDefault (the window background) are resolved through the application palette.
double Luminance(TColor c);
// The desktop's window background is darker than its window text.
bool IsDarkTheme();
// Width of a vertical scroll bar in pixels.
qint32 ScrollBarWidth();
// Modal warning box with OK, titled with the main window's caption.
void ShowWarning(const QString &s);
