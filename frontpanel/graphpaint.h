// Draws one frame of the graph into an off-screen 32-bit image: cursor, traces,
// scale labels and the time-span text, with a one-pixel pen and no
// antialiasing.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <array>
#include <vector>

#include "graphscale.h"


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

// What one paint leaves for the next: the polyline's points and the texts
// already rendered, which mostly stay the same from one sample to the next.
struct GraphPaintScratch {
    struct Text {
        QString text;
        QRgb colour = 0, back = 0;
        QFont font;
        QImage image;
    };
    std::vector<QPoint> Points;
    std::array<Text, 2 * GraphTraces + 1> Texts;
};

void PaintGraphImage(QImage &image, const GraphPaintInput &in, GraphPaintScratch &scratch);

// Where the texts go.
QPoint UpperLabelPos(int k);
QPoint LowerLabelPos(int k, int height, int labelHeight);
QPoint SpanTextPos(int height, int labelHeight);
