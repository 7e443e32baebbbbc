// Draws one frame of the graph into an off-screen image: cursor, traces,
// scale labels and the time-span text, with a one-pixel pen and no
// antialiasing.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <array>
#include <vector>

#include "graphscale.h"

class QImage;

struct GraphPaintInput {
    const GraphFrame *Frame = nullptr;
    TraceScales Scales;
    std::array<bool, GraphTraces> Show{{true, true, true, true}};
    std::array<QColor, GraphTraces> Colours;
    QColor FormColour;
    QColor SpanColour;
    QFont Font;
    int LabelHeight = 0;     // distance of the lower labels from the bottom edge
    int CursorX = -1;        // -1: no cursor
    QString SpanText;        // empty: no time-span text
};

// Paints the whole image; `points` is scratch space for the polylines.
void PaintGraphImage(QImage &image, const GraphPaintInput &in, std::vector<QPoint> &points);

// Where the texts go.
QPoint UpperLabelPos(int k);
QPoint LowerLabelPos(int k, int height, int labelHeight);
QPoint SpanTextPos(int height, int labelHeight);
