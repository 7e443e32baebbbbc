#include "graphpaint.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const std::array<QString, GraphTraces> Units{
    {QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("W"), QStringLiteral("\u03A9")}};

void FillRect(QImage &image, const QRect &r, quint32 colour)
{
    const QRect c = r & image.rect();
    for (int y = c.top(); y <= c.bottom(); ++y)
        std::fill_n(reinterpret_cast<quint32 *>(image.scanLine(y)) + c.left(), c.width(), colour);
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
private:
    void Plot(qint64 x, qint64 y)
    {
        if (x >= 0 && x < m_w && y >= 0 && y < m_h) {
            reinterpret_cast<quint32 *>(m_bits + y * m_stride)[x] = m_colour;
            ++Plotted;
        }
    }

public:
    qint64 Plotted = 0;   // pixels set

private:
    uchar *m_bits;
    qsizetype m_stride;
    int m_w, m_h;
    quint32 m_colour = 0xFF000000u;
};

} // namespace

QPoint UpperLabelPos(int k) { return QPoint(10 + 70 * k, 10); }
QPoint LowerLabelPos(int k, int height, int labelHeight) { return QPoint(10 + 70 * k, height - labelHeight); }
QPoint SpanTextPos(int height, int labelHeight) { return QPoint(360, height - labelHeight); }

namespace {

// Texts are measured for an image, as they are drawn.
QPaintDevice *TextDevice()
{
    static QImage device(1, 1, QImage::Format_RGB32);
    return &device;
}

} // namespace

QImage RenderTextWhole(const QString &text, const QColor &colour, const QColor &back, const QFont &font)
{
    const QFontMetrics fm(font, TextDevice());
    QImage img(std::max(1, fm.horizontalAdvance(text)), std::max(1, fm.height()), QImage::Format_RGB32);
    img.fill(back);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(0, p.fontMetrics().ascent(), text);
    return img;
}

// The probe holds every character there is a glyph for, in the same order.
static int GlyphIndex(QChar ch)
{
    static const std::array<qint8, 128> ascii = [] {
        std::array<qint8, 128> t{};
        t.fill(-1);
        const char *chars = "<>.-0123456789sVAWmkMG ";
        for (int i = 0; chars[i]; ++i)
            t[size_t(uchar(chars[i]))] = qint8(i);
        return t;
    }();
    const ushort u = ch.unicode();
    if (u < 128)
        return ascii[u];
    if (u == 0x03A9)
        return 23;
    if (u == 0x03BC)
        return 24;
    return -1;
}

const GraphPaintScratch::Glyphs::Glyph *GraphPaintScratch::Glyphs::Find(QChar ch) const
{
    const int i = GlyphIndex(ch);
    return i >= 0 && size_t(i) < glyphs.size() ? &glyphs[size_t(i)] : nullptr;
}

namespace {

// Every character the graph writes, and texts of the forms it writes, for
// the check that glyphs put together look exactly like the text drawn whole.
const QString GlyphProbe = QStringLiteral("<>.-0123456789sVAWmkMG \u03A9\u03BC");
const QStringList ProbeTexts{GlyphProbe, QStringLiteral("<0.10s>"), QStringLiteral("<123.45s>"),
                             QStringLiteral("-1500.00W"), QStringLiteral("500.00\u03BCA"), QStringLiteral("8.88\u03A9"),
                             QStringLiteral("1111111111.11111"), QStringLiteral("WWWWWWWWWWWWWWWWW")};
// Room around a glyph for ink beyond its advance.
constexpr int GlyphMargin = 8;
// Where a glyph lands for its exact pen position: the ways a renderer may round.
constexpr int GlyphRules = 3;
int GlyphX(qreal x, int rule)
{
    switch (rule) {
    case 0: return qFloor(x + 0.5);
    case 1: return qCeil(x - 0.5);
    default: return qFloor(x);
    }
}

// The text's glyphs laid side by side by their exact advances, ink over the
// background, into the rectangle at `at` of `size` (and the image).
void DrawGlyphs(QImage &img, QPoint at, const QString &text, const GraphPaintScratch::Glyphs &g, int rule, QSize size)
{
    const QRect r = QRect(at, size) & img.rect();
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)) + r.left(), r.width(), g.back);
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    qreal pen = 0;
    for (const QChar ch : text) {
        const GraphPaintScratch::Glyphs::Glyph *it = g.Find(ch);
        if (!it)
            return;
        const int left = at.x() + GlyphX(pen, rule) - GlyphMargin;
        for (const QPoint &p : it->ink) {
            const int x = left + p.x(), y = at.y() + p.y();
            if (x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom())
                reinterpret_cast<QRgb *>(bits + y * stride)[x] = g.colour;
        }
        pen += it->advance;
    }
}

// The size of the text put together from glyphs; false when a glyph is missing.
bool GlyphTextSize(const QString &text, const GraphPaintScratch::Glyphs &g, QSize &size)
{
    qreal width = 0;
    for (const QChar ch : text) {
        const GraphPaintScratch::Glyphs::Glyph *it = g.Find(ch);
        if (!it)
            return false;
        width += it->advance;
    }
    size = QSize(qRound(width), g.height);
    return !text.isEmpty() && size.width() > 0 && size.height() > 0;
}

QImage Compose(const QString &text, const GraphPaintScratch::Glyphs &g, int rule)
{
    QSize size;
    if (!GlyphTextSize(text, g, size))
        return QImage();
    QImage img(size, QImage::Format_RGB32);
    DrawGlyphs(img, QPoint(0, 0), text, g, rule, size);
    return img;
}

// The glyphs of a font in a colour, made and checked on first use; null when
// texts in it have to be drawn whole.
const GraphPaintScratch::Glyphs *GlyphSetFor(const QColor &colour, const QColor &back, const QFont &font,
                                             GraphPaintScratch &scratch)
{
    const QRgb c = 0xFF000000u | colour.rgb(), b = 0xFF000000u | back.rgb();
    GraphPaintScratch::Glyphs *g = nullptr;
    for (auto &set : scratch.GlyphSets)
        if (set.colour == c && set.back == b && set.font == font)
            g = &set;
    if (!g) {
        const QFontMetrics fm(font, TextDevice());
        if (scratch.GlyphSets.size() >= 16)
            scratch.GlyphSets.clear();
        scratch.GlyphSets.emplace_back();
        g = &scratch.GlyphSets.back();
        g->font = font;
        g->colour = c;
        g->back = b;
        g->height = fm.height();
        const QFontMetricsF fmf(font, TextDevice());
        for (const QChar ch : GlyphProbe) {
            GraphPaintScratch::Glyphs::Glyph glyph;
            glyph.advance = fmf.horizontalAdvance(ch);
            glyph.image = QImage(qCeil(glyph.advance) + 2 * GlyphMargin, std::max(1, fm.height()), QImage::Format_RGB32);
            glyph.image.fill(back);
            QPainter p(&glyph.image);
            p.setFont(font);
            p.setPen(colour);
            p.drawText(GlyphMargin, p.fontMetrics().ascent(), QString(ch));
            p.end();
            for (int y = 0; y < glyph.image.height(); ++y)
                for (int x = 0; x < glyph.image.width(); ++x)
                    if (glyph.image.pixel(x, y) != b)
                        glyph.ink.emplace_back(x, y);
            Q_ASSERT(GlyphIndex(ch) == int(g->glyphs.size()));
            g->glyphs.push_back(std::move(glyph));
        }
        // The first way of rounding that gives every probe exactly as drawn
        // whole; none (kerning, shaping, positions between pixels): drawn whole.
        g->rule = -1;
        for (int rule = 0; rule < GlyphRules && g->rule < 0; ++rule) {
            bool same = true;
            for (const QString &probe : ProbeTexts) {
                QSize size;
                same = same && GlyphTextSize(probe, *g, size) && size.width() == fm.horizontalAdvance(probe) &&
                       Compose(probe, *g, rule) == RenderTextWhole(probe, colour, back, font);
            }
            if (same)
                g->rule = rule;
        }
    }
    return g->rule < 0 ? nullptr : g;
}

// Text with its top-left corner at `at` on an opaque background. Made once
// into its slot, from the glyphs where the font allows it (a text that
// changes every sample), and copied from there while nothing about it
// changes. Returns the rectangle it covers.
QRect TextOut(QImage &image, GraphPaintScratch &scratch, GraphPaintScratch::Text &slot, QPoint at,
              const QString &text, const QColor &colour, const QColor &back, const QFont &font)
{
    const QRgb c = colour.rgb(), b = back.rgb();
    if (slot.image.isNull() || slot.text != text || slot.colour != c || slot.back != b || slot.font != font) {
        const GraphPaintScratch::Glyphs *g = GlyphSetFor(colour, back, font, scratch);
        QSize size;
        if (g && GlyphTextSize(text, *g, size)) {
            if (slot.image.size() != size)
                slot.image = QImage(size, QImage::Format_RGB32);
            DrawGlyphs(slot.image, QPoint(0, 0), text, *g, g->rule, size);
        } else {
            slot.image = RenderTextWhole(text, colour, back, font);
        }
        slot.text = text;
        slot.colour = c;
        slot.back = b;
        slot.font = font;
    }
    // Row by row, clipped to the image.
    const QRect r = QRect(at, slot.image.size()) & image.rect();
    if (r.isEmpty())
        return r;
    const int stride = image.bytesPerLine();
    uchar *bits = image.bits();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(bits + y * stride + r.left() * 4,
                    slot.image.constScanLine(y - at.y()) + (r.left() - at.x()) * 4, size_t(r.width()) * 4);
    return r;
}

} // namespace

QImage RenderTextFromGlyphs(const QString &text, const QColor &colour, const QColor &back, const QFont &font,
                            GraphPaintScratch &scratch)
{
    const GraphPaintScratch::Glyphs *g = GlyphSetFor(colour, back, font, scratch);
    return g ? Compose(text, *g, g->rule) : QImage();
}

namespace {

// The pixels a polyline may have set.
QRect BoundsOf(const std::vector<QPoint> &points)
{
    if (points.empty())
        return QRect();
    int top = points.front().y(), bottom = top, left = points.front().x(), right = left;
    for (const QPoint &p : points) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        left = std::min(left, p.x());
        right = std::max(right, p.x());
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where a frame drew: the lines together, and each text on its own, since
// the texts together would span most of the image.
void AddBoundsOf(const GraphPaintScratch::Drawn &d, const QRect &image, QRegion &region)
{
    QRect lines;
    for (const auto &trace : d.Traces)
        lines |= BoundsOf(trace);
    for (const auto &line : d.Lines)
        lines |= QRect(line.first, line.second).normalized();
    region += lines & image;
    for (const QRect &t : d.Texts)
        region += t & image;
}

} // namespace

QRegion PaintGraphImage(QImage &image, const GraphPaintInput &in, GraphPaintScratch &scratch)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    const GraphFrame &f = *in.Frame;
    const int h = image.height();
    const int n = f.Window.LastX;
    const QRgb back = 0xFF000000u | (in.FormColour.rgb() & 0xFFFFFFu);
    GraphPaintScratch::Drawn &last = scratch.Last;
    // Before anything touches the image.
    const bool asLeft = last.ImageKey == image.cacheKey() && last.Back == back;
    Plotter plot(image);

    // Clear what the last frame drew, or the whole image when it is not the
    // one that frame left behind.
    QRegion changed;
    if (asLeft)
        AddBoundsOf(last, image.rect(), changed);
    else
        changed = image.rect();
    // Going over the last frame's lines pixel by pixel costs more than
    // clearing the image once they cover much of it (a noisy trace, steep
    // from one column to the next).
    const bool fewPixels = last.Plotted < qint64(image.width()) * h / 16;
    if (asLeft && fewPixels) {
        plot.SetColour(in.FormColour);
        for (const auto &trace : last.Traces)
            if (!trace.empty())
                plot.Polyline(trace.data(), int(trace.size()));
        for (const auto &line : last.Lines)
            plot.Line(line.first, line.second);
        for (const QRect &r : last.Texts)
            FillRect(image, r, back);
    } else {
        image.fill(in.FormColour);
    }
    last.Back = back;
    last.Lines.clear();
    plot.Plotted = 0;
    last.Texts.clear();

    // Cursor line and a square on every trace, hidden ones too.
    GraphSample at;
    if (CursorSampleOf(f, in.CursorX, at)) {
        const auto line = [&](QPoint a, QPoint b) {
            plot.Line(a, b);
            last.Lines.emplace_back(a, b);
        };
        plot.SetColour(QColor(0xC0, 0xC0, 0xC0));
        line(QPoint(in.CursorX, 1), QPoint(in.CursorX, h - 2));
        for (int k = GraphTraces - 1; k >= 0; --k) {
            plot.SetColour(in.Colours[size_t(k)]);
            const int y = TraceY(in.Scales, k, TraceValue(at, k), h);
            // The outline of the square of corners a and b, both included.
            const QPoint a(in.CursorX - 2, y - 2), b(in.CursorX + 2, y + 2);
            line(a, QPoint(b.x(), a.y()));
            line(QPoint(b.x(), a.y()), b);
            line(b, QPoint(a.x(), b.y()));
            line(QPoint(a.x(), b.y()), a);
        }
    }

    // Resistance first, voltage last and on top.
    for (int k = GraphTraces - 1; k >= 0; --k) {
        std::vector<QPoint> &points = last.Traces[size_t(k)];
        if (!in.Show[size_t(k)] || n < 0) {
            points.clear();
            continue;
        }
        points.resize(size_t(n + 1));
        for (int i = 0; i <= n; ++i)
            points[size_t(i)] = QPoint(n - i, TraceY(in.Scales, k, TraceValue(f.Drawn[size_t(i)], k), h));
        plot.SetColour(in.Colours[size_t(k)]);
        plot.Polyline(points.data(), n + 1);
    }

    if (scratch.SourceFont != in.Font || scratch.Font.styleStrategy() != QFont::NoAntialias) {
        scratch.SourceFont = in.Font;
        scratch.Font = in.Font;
        scratch.Font.setStyleStrategy(QFont::NoAntialias);
    }
    const QFont &font = scratch.Font;
    for (int k = GraphTraces - 1; k >= 0; --k) {
        if (!in.Show[size_t(k)])
            continue;
        const QColor &c = in.Colours[size_t(k)];
        last.Texts.push_back(TextOut(image, scratch, scratch.Texts[size_t(2 * k)], UpperLabelPos(k),
                                     GraphSIText(in.Scales.Max[size_t(k)]) + Units[size_t(k)], c, in.FormColour, font));
        last.Texts.push_back(TextOut(image, scratch, scratch.Texts[size_t(2 * k + 1)],
                                     LowerLabelPos(k, h, in.LabelHeight),
                                     GraphSIText(in.Scales.Min[size_t(k)]) + Units[size_t(k)], c, in.FormColour, font));
    }
    if (!in.SpanText.isEmpty())
        last.Texts.push_back(TextOut(image, scratch, scratch.Texts[size_t(2 * GraphTraces)],
                                     SpanTextPos(h, in.LabelHeight), in.SpanText, in.SpanColour, in.FormColour, font));
    last.Plotted = plot.Plotted;
    // Last: every write above changed the key.
    last.ImageKey = image.cacheKey();
    AddBoundsOf(last, image.rect(), changed);
    return changed;
}
