#include "graphpaint.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

const std::array<QString, GraphTraces> Units{
    {QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("W"), QStringLiteral("\u03A9")}};

// Text with its top-left corner at p on an opaque background.
void TextOut(QPainter &p, const QFontMetrics &fm, QPoint at, const QString &text, const QColor &colour,
             const QColor &back)
{
    p.fillRect(QRect(at, QSize(fm.horizontalAdvance(text), fm.height())), back);
    p.setPen(colour);
    p.drawText(at.x(), at.y() + fm.ascent(), text);
}

} // namespace

QPoint UpperLabelPos(int k) { return QPoint(10 + 70 * k, 10); }
QPoint LowerLabelPos(int k, int height, int labelHeight) { return QPoint(10 + 70 * k, height - labelHeight); }
QPoint SpanTextPos(int height, int labelHeight) { return QPoint(360, height - labelHeight); }

void PaintGraphImage(QImage &image, const GraphPaintInput &in, std::vector<QPoint> &points)
{
    const GraphFrame &f = *in.Frame;
    const int h = image.height();
    const int n = f.Window.LastX;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.fillRect(image.rect(), in.FormColour);

    auto pen = [&](const QColor &c) {
        QPen pen(c, 1);
        pen.setCapStyle(Qt::SquareCap);   // one-pixel lines include their end point
        p.setPen(pen);
    };

    // Cursor line and a square on every trace, hidden ones too.
    GraphSample at;
    if (CursorSampleOf(f, in.CursorX, at)) {
        pen(QColor(0xC0, 0xC0, 0xC0));
        p.drawLine(in.CursorX, 1, in.CursorX, h - 2);
        p.setBrush(Qt::NoBrush);
        for (int k = GraphTraces - 1; k >= 0; --k) {
            pen(in.Colours[size_t(k)]);
            const int y = TraceY(in.Scales, k, TraceValue(at, k), h);
            // 5 x 5 pixels around the sample: a stroked rect is one pixel wider.
            p.drawRect(QRect(in.CursorX - 2, y - 2, 4, 4));
        }
    }

    // Resistance first, voltage last and on top.
    points.resize(size_t(std::max(0, n + 1)));
    for (int k = GraphTraces - 1; k >= 0; --k) {
        if (!in.Show[size_t(k)] || n < 0)
            continue;
        for (int i = 0; i <= n; ++i)
            points[size_t(i)] = QPoint(n - i, TraceY(in.Scales, k, TraceValue(f.Drawn[size_t(i)], k), h));
        pen(in.Colours[size_t(k)]);
        p.drawPolyline(points.data(), n + 1);
    }

    QFont font = in.Font;
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    for (int k = GraphTraces - 1; k >= 0; --k) {
        if (!in.Show[size_t(k)])
            continue;
        const QColor &c = in.Colours[size_t(k)];
        TextOut(p, fm, UpperLabelPos(k), GraphSIText(in.Scales.Max[size_t(k)]) + Units[size_t(k)], c, in.FormColour);
        TextOut(p, fm, LowerLabelPos(k, h, in.LabelHeight), GraphSIText(in.Scales.Min[size_t(k)]) + Units[size_t(k)],
                c, in.FormColour);
    }
    if (!in.SpanText.isEmpty())
        TextOut(p, fm, SpanTextPos(h, in.LabelHeight), in.SpanText, in.SpanColour, in.FormColour);
}
