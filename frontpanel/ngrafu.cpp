#include "ngrafu.h"

#include <QFontMetrics>
#include <QMutexLocker>
#include <QScrollBar>
#include <QShowEvent>

#include "frontp_util.h"
#include "globalsu.h"
#include "graphimage.h"
#include "statistics.h"
#include "ui_NgrafF.h"
#include "windowteardown.h"

TNgrafF *NgrafF = nullptr;

bool ShowV = true, ShowA = true, ShowP = true, ShowR = true;
bool WholeGraphTime = true;
bool FixedScale = false, AdaptiveFixedScale = true;
bool GraphResized = true;
TColor SpanColour = SpanColourLight;
double ChartPaintMs = 0;

TColor TraceColour(int k)
{
    static const int Row[GraphTraces] = {1, 2, 4, 3};
    return StatColours[Row[k < 0 || k >= GraphTraces ? 0 : k]];
}

TNgrafF::TNgrafF(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::NgrafF)
{
    ui->setupUi(this);
    // FormCreate
    NgrafF = this;
    m_handle = RegisterMessageWindow(this, this);
    GraphHandle = m_handle;
    ShowV = ShowA = ShowP = ShowR = true;
    WholeGraphTime = true;
    PaintAvgMs = -1;
    CursorX = -1;
    ui->GrafHistScB->hide();

    connect(ui->GrafIM, &TGraphImage::Clicked, this, &TNgrafF::GrafIMClick);
    connect(ui->GrafIM, &TGraphImage::MouseMoved, this, &TNgrafF::GrafIMMouseMove);
    connect(ui->GrafIM, &TGraphImage::MouseLeft, this, &TNgrafF::GrafIMMouseLeave);
    connect(ui->GrafIM, &TGraphImage::WheelStep, this, &TNgrafF::GrafIMMouseWheel);
    connect(ui->GrafIM, &TGraphImage::Resized, this, [] { GraphResized = true; });
    connect(ui->GrafHistScB, &QScrollBar::valueChanged, this, &TNgrafF::GrafHistScBChange);
}

TNgrafF::~TNgrafF()
{
    DetachWindowHandlers(this);
    UnregisterMessageWindow(m_handle);
    HWND mine = m_handle;
    GraphHandle.compare_exchange_strong(mine, 0);
    if (NgrafF == this)
        NgrafF = nullptr;
}

TGraphImage *TNgrafF::GrafIM() const { return ui->GrafIM; }
QScrollBar *TNgrafF::GrafHistScB() const { return ui->GrafHistScB; }
const QImage &TNgrafF::Bitmap() const { return ui->GrafIM->Bitmap; }

void TNgrafF::UserMessage(int msg, qintptr wParam, qintptr lParam)
{
    Q_UNUSED(lParam);
    if (msg != GraphCommand)
        return;
    switch (wParam) {
    case 1:
        PaintGraph();
        break;
    case 2:
        GraphResized = true;
        PaintGraph();
        break;
    default:
        break;
    }
}

void TNgrafF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TNgrafF::FormShow()
{
    // A graph shown again while paused keeps its way back into the history.
    ui->GrafHistScB->setVisible(GraphPaused);
    QFont f = font();
    f.setFamily(MonospaceDisplayFont().family());
    f.setStyleHint(QFont::Monospace);
    setFont(f);
    LabelHeight = int(QFontMetrics(f).height() * 1.81);
    GraphHandle = m_handle;
}

bool TNgrafF::event(QEvent *event)
{
    // What the form's background colour follows: its palette and which of
    // the palette's groups is in use (enabled, shown, in the active window).
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Hide:
        m_formColourKnown = false;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TNgrafF::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        GraphResized = true;
}

void TNgrafF::UpdateGraph()
{
    if (!isVisible())
        return;
    qint64 count;
    {
        QMutexLocker l(&GraphLock);
        count = GraphCount;
    }
    int minimum;
    if (ScrollMinimumFor(count, ui->GrafIM->width(), minimum))
        ui->GrafHistScB->setMinimum(minimum);
    if (!GraphPaused)
        PaintGraph();
}

void TNgrafF::PaintGraph()
{
    if (GraphPainting)
        return;
    GraphPainting = true;
    QElapsedTimer started;
    started.start();

    const int w = ui->GrafIM->width();
    const int h = ui->GrafIM->height();
    if (w < GraphMaxWidth && w > 0 && h > 0) {
        // The worker waits at most for this copy, never for the drawing.
        {
            QMutexLocker l(&GraphLock);
            CopyGraphFrame(GraphBuffer, GraphCount, w, ui->GrafHistScB->value(), Frame);
        }
        Scales = GraphScales(ScaleModeOf(FixedScale, AdaptiveFixedScale), Frame, MeasStatistics, CurrentRatings(), h);

        QImage &bitmap = ui->GrafIM->Bitmap;
        if (GraphResized || bitmap.size() != QSize(w, h)) {
            bitmap = QImage(w, h, QImage::Format_RGB32);
            GraphResized = false;
        }
        // Kept from frame to frame: most of it stays, and building it anew
        // (a font, colours, texts) costs more than setting what changes.
        GraphPaintInput &in = m_input;
        in.Frame = &Frame;
        in.Scales = Scales;
        in.Show = {{ShowV, ShowA, ShowP, ShowR}};
        for (int k = 0; k < GraphTraces; ++k)
            in.Colours[size_t(k)] = TColorToQColor(TraceColour(k));
        // Looked up only when it may have changed: palette() asks whether
        // the window is active, slow code to run at every sample.
        if (!m_formColourKnown) {
            in.FormColour = palette().color(QPalette::Window);
            m_formColourKnown = true;
        }
        in.SpanColour = TColorToQColor(SpanColour);
        if (in.Font != font())
            in.Font = font();
        in.LabelHeight = LabelHeight;
        in.CursorX = CursorX;
        if (WholeGraphTime) {
            GraphSpan = NextGraphSpan(GraphSpan, GraphSpanMs(Frame), w > Frame.Count);
            UpdateGraphSpanText(GraphSpan, m_spanTextOf, in.SpanText);
        } else {
            in.SpanText.clear();
        }
        // Only what changed goes on to the screen: while the history is
        // shorter than the width that is not the whole image.
        const QRegion changed = PaintGraphImage(bitmap, in, m_scratch);
        in.Frame = nullptr;

        GraphSample at;
        if (CursorSampleOf(Frame, CursorX, at)) {
            GraphReadout.set(GraphReadoutText(at));
            PostMessage(MainHandle, FrontpCommand, 501, 0);
        }
        // Straight to the window where it can be: a repaint through Qt costs
        // several times the copy, at every poll.
        if (m_scratch.ShiftX != 0) {
            if (!ui->GrafIM->ShowNow(bitmap.rect())) {
                // The picture moved as a whole: so does what the window shows
                // of it, and only the parts drawn anew are copied to it again.
                ui->GrafIM->scroll(m_scratch.ShiftX, 0, bitmap.rect());
                ui->GrafIM->update(m_scratch.Repaired);
            }
        } else if (!ui->GrafIM->ShowNow(changed)) {
            ui->GrafIM->update(changed);
        }
    }

    PaintAvgMs = NextPaintAverage(PaintAvgMs, double(started.nsecsElapsed()) / 1e6);
    ChartPaintMs = PaintAvgMs;
    GraphPainting = false;
}

void TNgrafF::GrafIMClick()
{
    GraphPaused = !GraphPaused;
    ui->GrafHistScB->setVisible(GraphPaused);
    PaintGraph();
    PostMessage(MainHandle, FrontpCommand, GraphPaused ? 120 : 124, 0);
}

void TNgrafF::GrafIMMouseMove(int x)
{
    if (GraphPainting)
        return;
    CursorX = x;
    if (GraphPaused)
        PaintGraph();
}

void TNgrafF::GrafIMMouseLeave() { CursorX = -1; }

void TNgrafF::GrafIMMouseWheel(int steps)
{
    if (ui->GrafHistScB->isVisible())
        ui->GrafHistScB->setValue(ui->GrafHistScB->value() + steps);
}

void TNgrafF::GrafHistScBChange()
{
    if (GraphPaused)
        PaintGraph();
}
