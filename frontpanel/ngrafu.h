// The graph window, docked into the main window.
#pragma once

#include <QWidget>
#include <memory>

#include "winmsg.h"

namespace Ui { class NgrafF; }

class TNgrafF : public QWidget, public TMessageWindow {
    Q_OBJECT
public:
    explicit TNgrafF(QWidget *parent = nullptr);
    ~TNgrafF() override;
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

private:
    std::unique_ptr<Ui::NgrafF> ui;
};

extern TNgrafF *NgrafF;
