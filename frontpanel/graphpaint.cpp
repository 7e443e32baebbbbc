#include "graphpaint.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const std::array<QString, GraphTraces> Units{
    {QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("W"), QStringLiteral("\u03A9")}};

// Text with its top-left corner at `at` on an opaque background. Rendered
// once into its slot and copied from there while nothing about it changes.
void TextOut(QImage &image, GraphPaintScratch::Text &slot, QPoint at, const QString &text, const QColor &colour,
             const QColor &back, const QFont &font)
{
    const QRgb c = colour.rgb(), b = back.rgb();
    if (slot.image.isNull() || slot.text != text || slot.colour != c || slot.back != b || slot.font != font) {
        const QFontMetrics fm(font, &image);
        slot.image = QImage(std::max(1, fm.horizontalAdvance(text)), std::max(1, fm.height()), QImage::Format_RGB32);
        slot.image.fill(back);
        QPainter p(&slot.image);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(0, p.fontMetrics().ascent(), text);
        slot.text = text;
        slot.colour = c;
        slot.back = b;
        slot.font = font;
    }
    // Row by row, clipped to the image.
    const QRect r = QRect(at, slot.image.size()) & image.rect();
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(image.scanLine(y) + r.left() * 4, slot.image.constScanLine(y - at.y()) + (r.left() - at.x()) * 4,
                    size_t(r.width()) * 4);
}

// n / d rounded, halves up; d > 0.
qint64 RoundDiv(qint64 n, qint64 d)
{
    const qint64 twice = 2 * n + d;
    const qint64 q = twice / (2 * d);
    return (twice % (2 * d) != 0 && twice < 0) ? q - 1 : q;
}

// One-pixel lines straight into a 32-bit image: no blending, both end points
// set, and only the part inside the image walked, however far off the ends lie.
class Plotter {
public:
    explicit Plotter(QImage &img)
        : m_bits(img.bits()), m_stride(img.bytesPerLine()), m_w(img.width()), m_h(img.height())
    {
    }
    void SetColour(const QColor &c) { m_colour = 0xFF000000u | (c.rgb() & 0xFFFFFFu); }

    void Line(QPoint a, QPoint b)
    {
        qint64 dx = b.x() - a.x(), dy = b.y() - a.y();
        if (std::llabs(dx) >= std::llabs(dy)) {
            if (dx == 0) {
                Plot(a.x(), a.y());
                return;
            }
            if (dx < 0) {
                std::swap(a, b);
                dx = -dx;
                dy = -dy;
            }
            const int to = std::min(b.x(), m_w - 1);
            for (int x = std::max(a.x(), 0); x <= to; ++x)
                Plot(x, a.y() + RoundDiv(qint64(x - a.x()) * dy, dx));
        } else {
            if (dy < 0) {
                std::swap(a, b);
                dx = -dx;
                dy = -dy;
            }
            const int to = std::min(b.y(), m_h - 1);
            for (int y = std::max(a.y(), 0); y <= to; ++y)
                Plot(a.x() + RoundDiv(qint64(y - a.y()) * dx, dy), y);
        }
    }
    void Polyline(const QPoint *pts, int count)
    {
        if (count == 1)
            Line(pts[0], pts[0]);
        for (int i = 1; i < count; ++i)
            Line(pts[i - 1], pts[i]);
    }
    // The outline of the square of corners a and b, both included.
    void Square(QPoint a, QPoint b)
    {
        Line(a, QPoint(b.x(), a.y()));
        Line(QPoint(b.x(), a.y()), b);
        Line(b, QPoint(a.x(), b.y()));
        Line(QPoint(a.x(), b.y()), a);
    }

private:
    void Plot(qint64 x, qint64 y)
    {
        if (x >= 0 && x < m_w && y >= 0 && y < m_h)
            reinterpret_cast<quint32 *>(m_bits + y * m_stride)[x] = m_colour;
    }
    uchar *m_bits;
    qsizetype m_stride;
    int m_w, m_h;
    quint32 m_colour = 0xFF000000u;
};

} // namespace

QPoint UpperLabelPos(int k) { return QPoint(10 + 70 * k, 10); }
QPoint LowerLabelPos(int k, int height, int labelHeight) { return QPoint(10 + 70 * k, height - labelHeight); }
QPoint SpanTextPos(int height, int labelHeight) { return QPoint(360, height - labelHeight); }

void PaintGraphImage(QImage &image, const GraphPaintInput &in, GraphPaintScratch &scratch)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    const GraphFrame &f = *in.Frame;
    const int h = image.height();
    const int n = f.Window.LastX;
    image.fill(in.FormColour);
    Plotter plot(image);

    // Cursor line and a square on every trace, hidden ones too.
    GraphSample at;
    if (CursorSampleOf(f, in.CursorX, at)) {
        plot.SetColour(QColor(0xC0, 0xC0, 0xC0));
        plot.Line(QPoint(in.CursorX, 1), QPoint(in.CursorX, h - 2));
        for (int k = GraphTraces - 1; k >= 0; --k) {
            plot.SetColour(in.Colours[size_t(k)]);
            const int y = TraceY(in.Scales, k, TraceValue(at, k), h);
            plot.Square(QPoint(in.CursorX - 2, y - 2), QPoint(in.CursorX + 2, y + 2));
        }
    }

    // Resistance first, voltage last and on top.
    std::vector<QPoint> &points = scratch.Points;
    points.resize(size_t(std::max(0, n + 1)));
    for (int k = GraphTraces - 1; k >= 0; --k) {
        if (!in.Show[size_t(k)] || n < 0)
            continue;
        for (int i = 0; i <= n; ++i)
            points[size_t(i)] = QPoint(n - i, TraceY(in.Scales, k, TraceValue(f.Drawn[size_t(i)], k), h));
        plot.SetColour(in.Colours[size_t(k)]);
        plot.Polyline(points.data(), n + 1);
    }

    QFont font = in.Font;
    font.setStyleStrategy(QFont::NoAntialias);
    for (int k = GraphTraces - 1; k >= 0; --k) {
        if (!in.Show[size_t(k)])
            continue;
        const QColor &c = in.Colours[size_t(k)];
        TextOut(image, scratch.Texts[size_t(2 * k)], UpperLabelPos(k),
                GraphSIText(in.Scales.Max[size_t(k)]) + Units[size_t(k)], c, in.FormColour, font);
        TextOut(image, scratch.Texts[size_t(2 * k + 1)], LowerLabelPos(k, h, in.LabelHeight),
                GraphSIText(in.Scales.Min[size_t(k)]) + Units[size_t(k)], c, in.FormColour, font);
    }
    if (!in.SpanText.isEmpty())
        TextOut(image, scratch.Texts[size_t(2 * GraphTraces)], SpanTextPos(h, in.LabelHeight), in.SpanText,
                in.SpanColour, in.FormColour, font);
}
