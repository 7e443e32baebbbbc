// Draws one frame of the graph into an off-screen 32-bit image: cursor, traces,
// scale labels and the time-span text, with a one-pixel pen and no
// antialiasing.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <array>
#include <utility>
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

// What one paint leaves for the next: what it drew (the next paint touches
// only what differs, not the whole image), the texts already rendered, which
// mostly stay the same from one sample to the next, and the glyphs of the
// fonts in use, from which a text that changes every sample is put together.
struct GraphPaintScratch {
    struct Text {
        QString text;
        QRgb colour = 0, back = 0;
        quint64 font = 0;         // generation of the font it was rendered in
        bool byValue = false;     // a scale label: made from `value`
        double value = 0;
        QImage image;
        QSize size;   // the image's, kept beside it: asked for at every paint
    };
    struct Glyphs {
        QFont font;
        QRgb colour = 0, back = 0;
        int rule = -1;   // how glyph positions round; -1: texts are drawn whole
        struct Glyph {
            QImage image;               // drawn a margin in from its left edge
            std::vector<QPoint> ink;    // its pixels in the text colour
            qreal advance = 0;
        };
        std::vector<Glyph> glyphs;   // in the order of the characters they were made for
        const Glyph *Find(QChar ch) const;
        int height = 0;   // of the font's line
    };
    struct Segment {
        QPoint a, b;
        QRgb colour = 0;
        bool operator==(const Segment &o) const { return a == o.a && b == o.b && colour == o.colour; }
    };
    static constexpr int TextSlots = 2 * GraphTraces + 1;   // upper, lower label of each trace; the span
    struct Drawn {
        qint64 ImageKey = 0;   // the image as this frame left it; any other is cleared whole
        QRgb Back = 0;
        std::array<std::vector<QPoint>, GraphTraces> Traces;   // polylines; empty when not drawn
        std::array<QRgb, GraphTraces> TraceColours{};
        std::vector<Segment> Lines;                            // cursor line and squares
        QRect LineBounds;                                      // of the traces and lines
        std::array<QRect, TextSlots> Texts;                    // where each text went; null when not drawn
        qint64 Plotted = 0;   // pixels the lines set
        qint64 Newest = 0;    // which sample the newest point shows (count less scroll)
    };
    std::array<Text, TextSlots> Texts;
    std::vector<Glyphs> GlyphSets;
    Drawn Last, Next;   // a frame is built in Next, then the two change places
    std::vector<QRect> Dirty;   // kept, as the vectors above, to spare allocations per frame
    QFont SourceFont, Font;   // the caller's font and the one drawn with
    quint64 FontGeneration = 1;
    // How the last paint came about when it moved the last picture sideways
    // (the history scrolling by): by ShiftX pixels (negative: to the left),
    // then Repaired drawn anew. ShiftX 0: nothing moved.
    int ShiftX = 0;
    QRegion Repaired;
};

// Paints over what the same scratch painted last on this image, touching
// only what differs from it; an image changed by anything else, resized or of
// another background is cleared whole. Returns the part of the image that may
// have changed: empty when the frame is the same picture as the last.
QRegion PaintGraphImage(QImage &image, const GraphPaintInput &in, GraphPaintScratch &scratch);
// The text as drawn whole, and as put together from its glyphs (a null image
// when the font's glyphs do not give the same picture).
QImage RenderTextWhole(const QString &text, const QColor &colour, const QColor &back, const QFont &font);
QImage RenderTextFromGlyphs(const QString &text, const QColor &colour, const QColor &back, const QFont &font,
                            GraphPaintScratch &scratch);

// Where the texts go.
QPoint UpperLabelPos(int k);
QPoint LowerLabelPos(int k, int height, int labelHeight);
QPoint SpanTextPos(int height, int labelHeight);
