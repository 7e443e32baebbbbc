#include "graphpaint.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cstdlib>
#include <climits>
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
// set, and only the part inside the clip (the image, or less) walked, however
// far off the ends lie.
class Plotter {
public:
    explicit Plotter(QImage &img)
        : m_bits(img.bits()), m_stride(img.bytesPerLine()), m_image(img.rect()), m_clip(m_image)
    {
    }
    void SetColour(QRgb c) { m_colour = 0xFF000000u | c; }
    void SetClip(const QRect &r) { m_clip = r & m_image; }

    void Line(QPoint a, QPoint b)
    {
        if (m_clip.isEmpty())
            return;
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
            const int to = std::min(b.x(), m_clip.right());
            for (int x = std::max(a.x(), m_clip.left()); x <= to; ++x)
                Plot(x, a.y() + RoundDiv(qint64(x - a.x()) * dy, dx));
        } else {
            if (dy < 0) {
                std::swap(a, b);
                dx = -dx;
                dy = -dy;
            }
            const int to = std::min(b.y(), m_clip.bottom());
            for (int y = std::max(a.y(), m_clip.top()); y <= to; ++y)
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
        if (x >= m_clip.left() && x <= m_clip.right() && y >= m_clip.top() && y <= m_clip.bottom()) {
            reinterpret_cast<quint32 *>(m_bits + y * m_stride)[x] = m_colour;
            ++Plotted;
        }
    }

public:
    qint64 Plotted = 0;   // pixels set

private:
    uchar *m_bits;
    qsizetype m_stride;
    QRect m_image, m_clip;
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

// Makes the text into its slot, from the glyphs where the font allows it (a
// text that changes every sample); nothing while the slot already holds it.
// True when the slot now holds another picture.
bool PrepareText(GraphPaintScratch &scratch, GraphPaintScratch::Text &slot, const QString &text,
                 const QColor &colour, const QColor &back)
{
    const QRgb c = colour.rgb(), b = back.rgb();
    if (!slot.size.isEmpty() && slot.colour == c && slot.back == b && slot.font == scratch.FontGeneration &&
        slot.text == text)
        return false;
    const QFont &font = scratch.Font;
    const GraphPaintScratch::Glyphs *g = GlyphSetFor(colour, back, font, scratch);
    QSize size;
    if (g && GlyphTextSize(text, *g, size)) {
        if (slot.size != size)
            slot.image = QImage(size, QImage::Format_RGB32);
        DrawGlyphs(slot.image, QPoint(0, 0), text, *g, g->rule, size);
    } else {
        slot.image = RenderTextWhole(text, colour, back, font);
    }
    slot.size = slot.image.size();
    slot.text = text;
    slot.colour = c;
    slot.back = b;
    slot.font = scratch.FontGeneration;
    slot.byValue = false;
    return true;
}

// A scale label: the number text is made only when the value is another.
bool PrepareLabel(GraphPaintScratch &scratch, GraphPaintScratch::Text &slot, double value, const QString &unit,
                  const QColor &colour, const QColor &back)
{
    if (slot.byValue && std::memcmp(&slot.value, &value, sizeof value) == 0 && !slot.size.isEmpty() &&
        slot.colour == colour.rgb() && slot.back == back.rgb() && slot.font == scratch.FontGeneration)
        return false;
    const bool changed = PrepareText(scratch, slot, GraphSIText(value) + unit, colour, back);
    slot.byValue = true;
    slot.value = value;
    return changed;
}

// The slot's picture with its top-left corner at `at`, row by row, clipped to the image.
void BlitText(QImage &image, const GraphPaintScratch::Text &slot, QPoint at)
{
    const QRect r = QRect(at, slot.image.size()) & image.rect();
    if (r.isEmpty())
        return;
    const qsizetype stride = image.bytesPerLine();
    uchar *bits = image.bits();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(bits + y * stride + r.left() * 4,
                    slot.image.constScanLine(y - at.y()) + (r.left() - at.x()) * 4, size_t(r.width()) * 4);
}

} // namespace

QImage RenderTextFromGlyphs(const QString &text, const QColor &colour, const QColor &back, const QFont &font,
                            GraphPaintScratch &scratch)
{
    const GraphPaintScratch::Glyphs *g = GlyphSetFor(colour, back, font, scratch);
    return g ? Compose(text, *g, g->rule) : QImage();
}

namespace {

QRgb Opaque(const QColor &c) { return 0xFF000000u | (c.rgb() & 0xFFFFFFu); }

// The lines of a frame in the order they overlap: cursor line and squares,
// then the traces, resistance first and voltage on top. With a clip, of each
// trace only the points about its columns (point i of a trace lies at
// x = n - i).
void DrawLines(Plotter &plot, const GraphPaintScratch::Drawn &d, const QRect &clip = QRect())
{
    for (const auto &line : d.Lines) {
        plot.SetColour(line.colour);
        plot.Line(line.a, line.b);
    }
    for (int k = GraphTraces - 1; k >= 0; --k) {
        const auto &trace = d.Traces[size_t(k)];
        if (trace.empty())
            continue;
        plot.SetColour(d.TraceColours[size_t(k)]);
        int first = 0, last = int(trace.size()) - 1;
        if (!clip.isNull()) {
            const int n = last;
            first = std::clamp(n - clip.right() - 1, 0, n);
            last = std::clamp(n - clip.left() + 1, 0, n);
        }
        if (first <= last)
            plot.Polyline(trace.data() + first, last - first + 1);
    }
}

// The last frame's lines, moved dx pixels sideways (dx <= 0), are this
// frame's but for `fresh` new points at their newest end: the same samples
// on the same rows, newer ones come in front, and the older ones, when the
// image is full, move out on the left. Never with a cursor, which stays
// where the mouse is.
bool MovedBy(const GraphPaintScratch::Drawn &last, const GraphPaintScratch::Drawn &next, int width, int &dx,
             int &fresh)
{
    if (!last.Lines.empty() || !next.Lines.empty() || last.TraceColours != next.TraceColours)
        return false;
    const qint64 d = next.Newest - last.Newest;
    bool any = false;
    for (int k = 0; k < GraphTraces; ++k) {
        const std::vector<QPoint> &p = last.Traces[size_t(k)], &q = next.Traces[size_t(k)];
        if (p.empty() != q.empty())
            return false;
        if (p.empty())
            continue;
        const qint64 nl = qint64(p.size()) - 1, nn = qint64(q.size()) - 1;
        // Point i is drawn at x = n - i: point i of the last frame is point
        // i + d of this one, moved by the difference of the two.
        const qint64 shift = nn - nl - d;
        if (d < 1 || d > nn || shift > 0 || shift <= -width || (any && shift != dx))
            return false;
        const qint64 kept = std::min(nl, nn - d);
        for (qint64 i = 0; i <= kept; ++i)
            if (q[size_t(i + d)].y() != p[size_t(i)].y())
                return false;
        dx = int(shift);
        any = true;
    }
    fresh = int(d);
    return any;
}

// The same points: compared as memory, a trace has hundreds of them.
bool SamePoints(const std::vector<QPoint> &a, const std::vector<QPoint> &b)
{
    static_assert(sizeof(QPoint) == 2 * sizeof(int), "points compared as memory");
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QPoint)) == 0);
}

// Where the texts go and in which order they are drawn, the later on top.
constexpr std::array<int, GraphPaintScratch::TextSlots> TextOrder{{6, 7, 4, 5, 2, 3, 0, 1, 8}};
QPoint TextPos(int slot, int height, int labelHeight)
{
    if (slot == 2 * GraphTraces)
        return SpanTextPos(height, labelHeight);
    return slot % 2 == 0 ? UpperLabelPos(slot / 2) : LowerLabelPos(slot / 2, height, labelHeight);
}

} // namespace

QRegion PaintGraphImage(QImage &image, const GraphPaintInput &in, GraphPaintScratch &scratch)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    using Scratch = GraphPaintScratch;
    const GraphFrame &f = *in.Frame;
    const int h = image.height();
    const int n = f.Window.LastX;
    const QRect whole = image.rect();
    const QRgb back = Opaque(in.FormColour);
    Scratch::Drawn &last = scratch.Last;
    Scratch::Drawn &next = scratch.Next;
    // Before anything touches the image.
    const bool asLeft = last.ImageKey == image.cacheKey() && last.Back == back;

    // This frame's lines: the cursor line with a square on every trace,
    // hidden ones too, then the traces.
    QRect bounds;
    next.Lines.clear();
    GraphSample at;
    if (CursorSampleOf(f, in.CursorX, at)) {
        next.Lines.push_back({QPoint(in.CursorX, 1), QPoint(in.CursorX, h - 2), 0xFFC0C0C0u});
        for (int k = GraphTraces - 1; k >= 0; --k) {
            const QRgb c = Opaque(in.Colours[size_t(k)]);
            const int y = TraceY(in.Scales, k, TraceValue(at, k), h);
            // The outline of the square of corners a and b, both included.
            const QPoint a(in.CursorX - 2, y - 2), b(in.CursorX + 2, y + 2);
            next.Lines.push_back({a, QPoint(b.x(), a.y()), c});
            next.Lines.push_back({QPoint(b.x(), a.y()), b, c});
            next.Lines.push_back({b, QPoint(a.x(), b.y()), c});
            next.Lines.push_back({QPoint(a.x(), b.y()), a, c});
        }
        for (const auto &line : next.Lines)
            bounds |= QRect(line.a, line.b).normalized();
    }
    for (int k = GraphTraces - 1; k >= 0; --k) {
        std::vector<QPoint> &points = next.Traces[size_t(k)];
        if (!in.Show[size_t(k)] || n < 0) {
            points.clear();
            next.TraceColours[size_t(k)] = 0;
            continue;
        }
        next.TraceColours[size_t(k)] = Opaque(in.Colours[size_t(k)]);
        points.resize(size_t(n + 1));
        int top = INT_MAX, bottom = INT_MIN;
        const double GraphSample::*field = TraceField(k);
        for (int i = 0; i <= n; ++i) {
            const int y = TraceY(in.Scales, k, f.Drawn[size_t(i)].*field, h);
            points[size_t(i)] = QPoint(n - i, y);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        bounds |= QRect(QPoint(0, top), QPoint(n, bottom));
    }
    next.LineBounds = bounds;
    bool linesSame = next.Lines == last.Lines && next.TraceColours == last.TraceColours;
    for (int k = 0; k < GraphTraces && linesSame; ++k)
        linesSame = SamePoints(next.Traces[size_t(k)], last.Traces[size_t(k)]);

    // This frame's texts, each made into its slot where it changed.
    if (scratch.SourceFont != in.Font || scratch.Font.styleStrategy() != QFont::NoAntialias) {
        scratch.SourceFont = in.Font;
        scratch.Font = in.Font;
        scratch.Font.setStyleStrategy(QFont::NoAntialias);
        ++scratch.FontGeneration;
    }
    std::array<bool, Scratch::TextSlots> textChanged{};
    for (int i : TextOrder) {
        Scratch::Text &slot = scratch.Texts[size_t(i)];
        const int k = i / 2;
        bool changed = false;
        if (i == 2 * GraphTraces) {
            if (in.SpanText.isEmpty()) {
                next.Texts[size_t(i)] = QRect();
            } else {
                changed = PrepareText(scratch, slot, in.SpanText, in.SpanColour, in.FormColour);
                next.Texts[size_t(i)] = QRect(TextPos(i, h, in.LabelHeight), slot.size);
            }
        } else if (!in.Show[size_t(k)]) {
            next.Texts[size_t(i)] = QRect();
        } else {
            const double v = i % 2 == 0 ? in.Scales.Max[size_t(k)] : in.Scales.Min[size_t(k)];
            changed = PrepareLabel(scratch, slot, v, Units[size_t(k)], in.Colours[size_t(k)], in.FormColour);
            next.Texts[size_t(i)] = QRect(TextPos(i, h, in.LabelHeight), slot.size);
        }
        textChanged[size_t(i)] = changed || next.Texts[size_t(i)] != last.Texts[size_t(i)];
    }

    // Going over the last frame's lines pixel by pixel costs more than
    // clearing the image once they cover much of it (a noisy trace, steep
    // from one column to the next).
    const bool fewPixels = last.Plotted < qint64(image.width()) * h / 16;
    QRegion changed;
    // Where the texts must go on again: over what was cleared or drawn anew.
    std::vector<QRect> &dirty = scratch.Dirty;
    dirty.clear();
    bool allTexts = false;
    qint64 plotted = last.Plotted;
    next.Newest = f.Count - f.Window.Start;
    int dx = 0, fresh = 0;
    bool reblit = false;   // every text goes on again
    scratch.ShiftX = 0;
    // Moving the picture sideways touches every pixel twice (here and on the
    // screen): for lines of few pixels in a narrow band, taking them off and
    // drawing them again costs less.
    const QRect band = (last.LineBounds | next.LineBounds) & whole;
    const bool moveCheaper = !fewPixels || qint64(band.width()) * band.height() * 2 > qint64(whole.width()) * h;
    if (asLeft && !linesSame && MovedBy(last, next, image.width(), dx, fresh) && (dx == 0 || moveCheaper)) {
        // New samples while the rest stays: the picture moves as a whole and
        // only its edges and the texts on it are drawn anew, whatever the
        // lines cover.
        const int w = image.width();
        if (dx < 0) {
            const qsizetype stride = image.bytesPerLine();
            uchar *bits = image.bits();
            for (int y = 0; y < h; ++y)
                std::memmove(bits + y * stride, bits + y * stride + qsizetype(-dx) * 4, size_t(w + dx) * 4);
            dirty.push_back(QRect(w + dx, 0, -dx, h));
        }
        // The new lines, from where the last newest point now lies; and the
        // ends of the lines that moved out on the left, in column 0. A line
        // stays between the rows of its ends.
        int newTop = INT_MAX, newBottom = INT_MIN, outTop = INT_MAX, outBottom = INT_MIN;
        for (int k = 0; k < GraphTraces; ++k) {
            const std::vector<QPoint> &q = next.Traces[size_t(k)], &p = last.Traces[size_t(k)];
            for (int i = 0; i <= fresh && size_t(i) < q.size(); ++i) {
                newTop = std::min(newTop, q[size_t(i)].y());
                newBottom = std::max(newBottom, q[size_t(i)].y());
            }
            // The last frame's point that is now the oldest, and the one after it.
            const size_t oldest = size_t(n - fresh);
            if (oldest + 1 < p.size()) {
                outTop = std::min({outTop, p[oldest].y(), p[oldest + 1].y()});
                outBottom = std::max({outBottom, p[oldest].y(), p[oldest + 1].y()});
            }
        }
        if (newTop <= newBottom)
            dirty.push_back(QRect(QPoint(n - fresh, newTop), QPoint(n, newBottom)));
        if (outTop <= outBottom)
            dirty.push_back(QRect(QPoint(0, outTop), QPoint(0, outBottom)));
        // Texts stay where they are and all go on again, opaque: of what
        // moved with the picture only what they leave free comes off.
        for (int i = 0; i < Scratch::TextSlots; ++i) {
            if ((dx == 0 && !textChanged[size_t(i)]) || last.Texts[size_t(i)].isNull())
                continue;
            for (const QRect &free :
                 QRegion(last.Texts[size_t(i)].translated(dx, 0)).subtracted(QRegion(next.Texts[size_t(i)])))
                dirty.push_back(free);
        }
        reblit = dx != 0;
        for (QRect &r : dirty)
            r &= whole;
        dirty.erase(std::remove_if(dirty.begin(), dirty.end(), [](const QRect &r) { return r.isEmpty(); }),
                    dirty.end());
        for (const QRect &r : dirty)
            FillRect(image, r, back);
        Plotter plot(image);
        for (const QRect &r : dirty) {
            plot.SetClip(r);
            DrawLines(plot, next, r);
            changed += r;
        }
        scratch.ShiftX = dx;
        if (dx != 0)
            changed = whole;
    } else if (!asLeft || (!linesSame && !fewPixels)) {
        image.fill(in.FormColour);
        Plotter plot(image);
        DrawLines(plot, next);
        plotted = plot.Plotted;
        allTexts = true;
        changed = whole;
    } else {
        // A changed text goes on again whole and opaque over what lies
        // beneath it: of its old place only what the new one leaves free.
        for (int i = 0; i < Scratch::TextSlots; ++i) {
            const QRect old = last.Texts[size_t(i)] & whole;
            if (!textChanged[size_t(i)] || old.isEmpty())
                continue;
            for (const QRect &free : QRegion(old).subtracted(QRegion(next.Texts[size_t(i)]))) {
                FillRect(image, free, back);
                dirty.push_back(free);
                changed += free;
            }
        }
        if (!linesSame) {
            // Off with the last frame's lines, on with this one's.
            Plotter plot(image);
            plot.SetColour(back);
            for (const auto &trace : last.Traces)
                if (!trace.empty())
                    plot.Polyline(trace.data(), int(trace.size()));
            for (const auto &line : last.Lines)
                plot.Line(line.a, line.b);
            plot.Plotted = 0;
            DrawLines(plot, next);
            plotted = plot.Plotted;
            const QRect lines = (last.LineBounds | next.LineBounds) & whole;
            dirty.push_back(lines);
            changed += lines;
        } else if (!dirty.empty()) {
            // The same lines again where texts were taken away.
            Plotter plot(image);
            for (const QRect &r : dirty) {
                plot.SetClip(r);
                DrawLines(plot, next, r);
            }
        }
    }
    // The texts in their order, each that changed or lies on what was drawn
    // again, which then makes the ones over it go on again too.
    for (int i : TextOrder) {
        const QRect r = next.Texts[size_t(i)] & whole;
        if (r.isEmpty())
            continue;
        bool redraw = allTexts || reblit || textChanged[size_t(i)];
        for (size_t d = 0; !redraw && d < dirty.size(); ++d)
            redraw = dirty[d].intersects(r);
        if (!redraw)
            continue;
        BlitText(image, scratch.Texts[size_t(i)], next.Texts[size_t(i)].topLeft());
        if (!allTexts) {
            dirty.push_back(r);
            changed += r;
        }
    }

    if (scratch.ShiftX != 0) {
        scratch.Repaired = QRegion();
        for (const QRect &r : dirty)
            scratch.Repaired += r;
    }
    next.Back = back;
    next.Plotted = plotted;
    std::swap(last, next);
    // Last: every write above changed the key.
    last.ImageKey = image.cacheKey();
    return changed;
}
