// The main window's graph menu items (clear, trace visibility, time span,
// scale modes) and the click on the program status panel that repaints the graph.
#include "frontp.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <functional>

#include "globalsu.h"
#include "ngrafu.h"
#include "ui_PsuFrontpF.h"

namespace {

// Runs a function on a left click released inside the watched widget.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            auto *w = qobject_cast<QWidget *>(watched);
            // The position check drops a release outside the panel, so a press that ends after the
            // pointer has left it is no click; the cast check covers a watched object that is not
            // a widget.
            if (me->button() == Qt::LeftButton && w && w->rect().contains(me->pos()))
                m_onClick();
        }
        // Every event goes on to the base filter, the click included, so the panel keeps its own
        // mouse handling.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

void TPsuFrontpF::ConnectGraphMenu()
{
    connect(ui->ClerGraphMN, &QAction::triggered, this, &TPsuFrontpF::ClerGraphMNClick);
    // toggled, not triggered: a click on a display toggles the item as well.
    connect(ui->voltcvisMN, &QAction::toggled, this, [](bool on) { ShowV = on; });
    connect(ui->currcvisMN, &QAction::toggled, this, [](bool on) { ShowA = on; });
    connect(ui->powcvisMN, &QAction::toggled, this, [](bool on) { ShowP = on; });
    connect(ui->rescvisMN, &QAction::toggled, this, [](bool on) { ShowR = on; });
    connect(ui->graphtimevisMN, &QAction::toggled, this, [](bool on) { WholeGraphTime = on; });
    connect(ui->fixedscalemn, &QAction::triggered, this, &TPsuFrontpF::fixedscalemnClick);
    connect(ui->adaptfixmn, &QAction::triggered, this, &TPsuFrontpF::adaptfixmnClick);
    // The filter's parent is the panel, so it goes with the panel; a click posts GraphCommand with
    // 1 to GraphHandle.
    ui->runpan->installEventFilter(
        new ClickFilter(ui->runpan, [] { PostMessage(GraphHandle, GraphCommand, 1, 0); }));
}

// Copies each item's check state into the shared flags, so they match the menu even where no
// toggled signal has fired yet.
void TPsuFrontpF::ShowGraphMenu()
{
    FixedScale = ui->fixedscalemn->isChecked();
    AdaptiveFixedScale = ui->adaptfixmn->isChecked();
    // Adaptive fixed scale can be picked only while fixed scale is ticked.
    ui->adaptfixmn->setEnabled(FixedScale);
    ShowV = ui->voltcvisMN->isChecked();
    ShowA = ui->currcvisMN->isChecked();
    ShowP = ui->powcvisMN->isChecked();
    ShowR = ui->rescvisMN->isChecked();
    WholeGraphTime = ui->graphtimevisMN->isChecked();
    SpanColour = DarkTheme ? SpanColourDark : SpanColourLight;
}

void TPsuFrontpF::ClerGraphMNClick() { ClearGraphHistory(); }

void TPsuFrontpF::fixedscalemnClick()
{
    FixedScale = ui->fixedscalemn->isChecked();
    ui->adaptfixmn->setEnabled(FixedScale);
}

void TPsuFrontpF::adaptfixmnClick()
{
    // Unticking adaptive scale first rereads the fixed-scale item, so FixedScale and the adaptive
    // item's enabled state follow it.
    if (!ui->adaptfixmn->isChecked())
        fixedscalemnClick();
    AdaptiveFixedScale = ui->adaptfixmn->isChecked();
}

bool TPsuFrontpF::GraphUpdateWanted() const
{
    // With autostop ticked and PowerPeak at 5.0 or below, no update is wanted; at 5.1, or with
    // autostop unticked, it is.
    return !(ui->autostop->isChecked() && PowerPeak <= 5.0);
}
