// The graph window, docked into the main window: four traces of the history
// the link worker collects, their scale labels, a time-span text and a cursor
// read-out. A click freezes it and shows a scroll bar over the history.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <vector>

#include "colorsu.h"
#include "graphpaint.h"
#include "graphscale.h"
#include "winmsg.h"

namespace Ui { class NgrafF; }
class QScrollBar;
class TGraphImage;

// Set by the main window's View menu; read at the next paint.
extern bool ShowV, ShowA, ShowP, ShowR;
extern bool WholeGraphTime;
extern bool FixedScale, AdaptiveFixedScale;
// The bitmap takes the image's size at the next paint.
extern bool GraphResized;
// Colour of the time-span text; the main window sets the dark-theme one.
extern TColor SpanColour;
constexpr TColor SpanColourLight = 0x009080;
constexpr TColor SpanColourDark = 0x00FFA0;
// Averaged paint time, for the main window's diagnostics line.
extern double ChartPaintMs;

// Trace colours: the statistics rows of voltage, current, power, resistance.
TColor TraceColour(int k);

class TNgrafF : public QWidget, public TMessageWindow {
    Q_OBJECT
public:
    explicit TNgrafF(QWidget *parent = nullptr);
    ~TNgrafF() override;
    void UserMessage(int msg, qintptr wParam, qintptr lParam) override;

    // A new sample: the scroll range follows the history, then a paint unless paused.
    void UpdateGraph();
    void PaintGraph();

    void GrafIMClick();
    void GrafIMMouseMove(int x);
    void GrafIMMouseLeave();
    void GrafIMMouseWheel(int steps);
    void GrafHistScBChange();

    TGraphImage *GrafIM() const;
    QScrollBar *GrafHistScB() const;
    const QImage &Bitmap() const;

    int CursorX = -1;
    int LabelHeight = 0;
    double GraphSpan = 0;
    double PaintAvgMs = -1;
    // What the last paint drew.
    GraphFrame Frame;
    TraceScales Scales;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::NgrafF> ui;
    GraphPaintInput m_input;
    double m_spanTextOf = 0;   // the span the input's text was made for
    bool m_formColourKnown = false;   // the input's background is the form's
    GraphPaintScratch m_scratch;
    HWND m_handle = 0;
};

extern TNgrafF *NgrafF;
