#include "ngrafu.h"

#include "ui_NgrafF.h"

TNgrafF *NgrafF = nullptr;

TNgrafF::TNgrafF(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::NgrafF)
{
    ui->setupUi(this);
    NgrafF = this;
    GraphHandle = RegisterMessageWindow(this, this);
}

TNgrafF::~TNgrafF()
{
    UnregisterMessageWindow(GraphHandle.exchange(0));
    if (NgrafF == this)
        NgrafF = nullptr;
}

void TNgrafF::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    if (msg != GraphCommand)
        return;
    Q_UNUSED(wParam);
    Q_UNUSED(lParam);
}
