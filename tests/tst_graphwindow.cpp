// The graph window over fixture histories: the picture painted offscreen and
// read back pixel by pixel, pause and history scroll, clearing, its messages,
// and the worker adding samples while it paints.
#include <QtTest>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "globalsu.h"
#include "graphimage.h"
#include "graphpaint.h"
#include "graphscale.h"
#include "linkfixture.h"
#include "ngrafu.h"
#include "statistics.h"
#include "winmsg.h"

namespace {

constexpr double T0 = 46370.5;   // a date-time in days

// Sample i steps back: V = i, I = 99 - i, P = i mod 50, R = 3i mod 100, 100 ms apart.
GraphSample Numbered(int i)
{
    GraphSample s;
    s.Voltage = i;
    s.Current = 99 - i;
    s.Power = i % 50;
    s.Resistance = (i * 3) % 100;
    s.Time = T0 - i * 0.1 / 86400;
    return s;
}

void LoadHistory(int count)
{
    QMutexLocker l(&GraphLock);
    GraphBuffer.fill(GraphSample());
    for (int i = count - 1; i >= 0; --i)
        GraphBuffer.Push(Numbered(i % 100));
    GraphCount = count;
}

QColor Colour(int k) { return TraceColour(k) == clDefault ? QColor() : TColorToQColor(TraceColour(k)); }

std::set<QRgb> ColoursOf(const QImage &img)
{
    std::set<QRgb> c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            c.insert(img.pixel(x, y) & 0xFFFFFF);
    return c;
}

QRgb Rgb(const QColor &c) { return c.rgb() & 0xFFFFFF; }

// The first pixel of `now` outside `spared` that is not the pixel dx columns
// to its left in `was` (the same pixel for dx 0); (-1, -1) when there is none.
// Rows are compared whole, pixel by pixel only where they differ, and the
// region is laid out once rather than asked about every pixel of every frame.
QPoint ChangedOutside(const QImage &now, const QImage &was, const QRegion &spared, int dx = 0)
{
    const int w = now.width(), h = now.height();
    std::vector<char> inside(size_t(w) * size_t(h), 0);
    for (const QRect &r : spared) {
        const QRect c = r & now.rect();
        for (int y = c.top(); y <= c.bottom(); ++y)
            std::fill_n(inside.begin() + qsizetype(y) * w + c.left(), c.width(), 1);
    }
    const int from = std::max(0, dx), to = std::min(w, w + dx);
    for (int y = 0; y < h && from < to; ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(now.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(was.constScanLine(y)) - dx;
        if (std::memcmp(a + from, b + from, size_t(to - from) * sizeof(QRgb)) == 0)
            continue;
        for (int x = from; x < to; ++x)
            if (((a[x] ^ b[x]) & 0xFFFFFF) != 0 && !inside[size_t(y) * size_t(w) + size_t(x)])
                return QPoint(x, y);
    }
    return QPoint(-1, -1);
}

// A frame painted on a fresh image by a fresh scratch; only the glyphs of its
// font on its background are kept from the first such paint: making them anew
// for every frame takes most of a minute under the sanitizers.
class FreshPaint {
public:
    QImage Paint(QSize size, const GraphPaintInput &in)
    {
        QImage whole(size, QImage::Format_RGB32);
        whole.fill(Qt::red);
        std::vector<GraphPaintScratch::Glyphs> &kept = m_glyphs[in.Font.key() + QString::number(in.FormColour.rgb())];
        GraphPaintScratch scratch;
        scratch.GlyphSets = std::move(kept);
        PaintGraphImage(whole, in, scratch);
        kept = std::move(scratch.GlyphSets);
        return whole;
    }

private:
    QHash<QString, std::vector<GraphPaintScratch::Glyphs>> m_glyphs;
};

} // namespace

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    EventCounter(QObject *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        Count += e->type() == m_type;
        return false;
    }
    int Count = 0;

private:
    QEvent::Type m_type;
};

class TestGraphWindow : public QObject {
    Q_OBJECT

    TNgrafF *g = nullptr;
    FakeWindow *main = nullptr;

    QImage Bitmap() const { return g->Bitmap(); }
    QRgb At(int x, int y) const { return Bitmap().pixel(x, y) & 0xFFFFFF; }
    QRgb Form() const { return Rgb(g->palette().color(QPalette::Window)); }

    void ShowOnly(bool v, bool a, bool p, bool r, bool span)
    {
        ShowV = v;
        ShowA = a;
        ShowP = p;
        ShowR = r;
        WholeGraphTime = span;
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void init()
    {
        InitSharedState();
        FixedScale = false;
        AdaptiveFixedScale = true;
        main = new FakeWindow(false);
        g = new TNgrafF;
        g->resize(486, 204);
        g->show();
        QVERIFY(QTest::qWaitFor([this] { return g->GrafIM()->size() == QSize(486, 204); }, 5000));
    }

    void cleanup()
    {
        delete g;
        g = nullptr;
        delete main;
        main = nullptr;
    }

    // ---- the picture ---------------------------------------------------------------------

    void tracesWhereTheSamplesAre()
    {
        LoadHistory(100);
        ShowOnly(true, false, false, false, false);
        g->PaintGraph();
        const QImage img = Bitmap();
        if (qEnvironmentVariableIsSet("GRAPH_DUMP"))
            img.save(qEnvironmentVariable("GRAPH_DUMP"));
        QCOMPARE(img.size(), QSize(486, 204));
        const QRgb v = Rgb(Colour(0));
        // Newest (0 V, the minimum) at x = 99, two pixels above the bottom;
        // oldest (99 V, the maximum) at x = 0, a pixel below the top.
        QCOMPARE(At(99, 202), v);
        QCOMPARE(At(0, 1), v);
        // 19 V, 19 samples back: 204 - round(19 x 201 / 99.001) - 2.
        QCOMPARE(At(80, 163), v);
        // Nothing right of the newest sample; one pen, no blending.
        for (int y = 0; y < 204; ++y)
            for (int x = 100; x < 486; ++x)
                QVERIFY2(At(x, y) != v, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QCOMPARE(ColoursOf(img), (std::set<QRgb>{Form(), v}));
    }

    void cursorAndItsSquares()
    {
        LoadHistory(100);
        ShowOnly(false, false, false, false, false);
        g->CursorX = 80;
        g->PaintGraph();
        const QRgb silver = 0xC0C0C0;
        QCOMPARE(At(80, 1), silver);
        QCOMPARE(At(80, 202), silver);
        QCOMPARE(At(80, 0), Form());
        QCOMPARE(At(80, 203), Form());
        QCOMPARE(At(79, 100), Form());
        // Sample 19: V 19 of 0..99, I 80 of 0..99, P 19 of 0..49, R 57 of 0..99.
        const int rows[GraphTraces] = {163, 40, 124, 86};
        for (int k = 0; k < GraphTraces; ++k) {
            const QRgb c = Rgb(Colour(k));
            const int y = rows[k];
            for (int d = -2; d <= 2; ++d) {
                QCOMPARE(At(80 + d, y - 2), c);
                QCOMPARE(At(80 + d, y + 2), c);
                QCOMPARE(At(78, y + d), c);
                QCOMPARE(At(82, y + d), c);
            }
            QCOMPARE(At(79, y - 1), Form());
            QCOMPARE(At(83, y + 3), Form());
            QCOMPARE(At(77, y - 3), Form());
        }
        QCOMPARE(ColoursOf(Bitmap()), (std::set<QRgb>{Form(), silver, Rgb(Colour(0)), Rgb(Colour(1)),
                                                      Rgb(Colour(2)), Rgb(Colour(3))}));
        QCOMPARE(main->codes(), QList<qint64>());
        QCoreApplication::processEvents();
        QCOMPARE(main->codes(), QList<qint64>{501});
        QCOMPARE(GraphReadout.get(), GraphReadoutText(Numbered(19)));
        // Right of the newest sample: no cursor, no read-out.
        main->clear();
        g->CursorX = 100;
        g->PaintGraph();
        QCoreApplication::processEvents();
        QVERIFY(!main->has(501));
        QVERIFY(!ColoursOf(Bitmap()).count(silver));
    }

    void labelsAndTimeSpan_data()
    {
        QTest::addColumn<bool>("showPower");
        QTest::addColumn<QString>("family");
        QTest::newRow("all traces") << true << QString();
        QTest::newRow("power hidden, its labels too") << false << QString();
        QTest::newRow("a fixed-pitch font") << true << QStringLiteral("DejaVu Sans Mono");
        QTest::newRow("a proportional font") << true << QStringLiteral("DejaVu Sans");
    }
    void labelsAndTimeSpan()
    {
        QFETCH(bool, showPower);
        QFETCH(QString, family);
        if (!family.isEmpty()) {
            QFont f = g->font();
            f.setFamily(family);
            g->setFont(f);
        }
        LoadHistory(100);
        ShowOnly(true, true, showPower, true, true);
        g->PaintGraph();
        // Painted again from the texts kept from the first paint.
        g->PaintGraph();
        const QImage img = Bitmap();
        if (qEnvironmentVariableIsSet("GRAPH_DUMP"))
            img.save(qEnvironmentVariable("GRAPH_DUMP"));
        QFont f = g->font();
        f.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics fm(f, const_cast<QImage *>(&img));
        const int h = img.height();
        const int lh = g->LabelHeight;
        QVERIFY(lh > 0);
        struct Text { QRect rect; QRgb colour; };
        QVector<Text> texts;
        const QString units[GraphTraces] = {"V", "A", "W", QString(QChar(0x03A9))};
        const double max[GraphTraces] = {99, 99, 49, 99};
        for (int k = 0; k < GraphTraces; ++k) {
            if (k == 2 && !showPower)
                continue;
            const QString upper = GraphSIText(max[k]) + units[k];
            const QString lower = GraphSIText(0) + units[k];
            texts.append({QRect(QPoint(10 + 70 * k, 10), QSize(fm.horizontalAdvance(upper), fm.height())),
                          Rgb(Colour(k))});
            texts.append({QRect(QPoint(10 + 70 * k, h - lh), QSize(fm.horizontalAdvance(lower), fm.height())),
                          Rgb(Colour(k))});
        }
        const QString span = QStringLiteral("<9.90s>");
        texts.append({QRect(QPoint(360, h - lh), QSize(fm.horizontalAdvance(span), fm.height())),
                      Rgb(TColorToQColor(SpanColour))});
        // Right of the traces every coloured pixel belongs to its own text.
        QVector<int> inside(texts.size(), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 100; x < img.width(); ++x) {
                const QRgb c = At(x, y);
                if (c == Form())
                    continue;
                bool ok = false;
                for (int j = 0; j < texts.size(); ++j) {
                    if (texts[j].rect.contains(x, y) && texts[j].colour == c) {
                        ok = true;
                        ++inside[j];
                    }
                }
                QVERIFY2(ok, qPrintable(QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(c, 6, 16)));
            }
        }
        for (int j = 0; j < texts.size(); ++j)
            if (texts[j].rect.left() >= 100)
                QVERIFY2(inside[j] > 0, qPrintable(QString::number(j)));
        QCOMPARE(ColoursOf(img).count(Rgb(Colour(2))) > 0, showPower);
    }

    // ---- pause, scroll, clear ------------------------------------------------------------------

    void pauseAndScrollThroughTheHistory()
    {
        LoadHistory(1000);
        QScrollBar *bar = g->GrafHistScB();
        QCOMPARE(bar->minimum(), -100);
        g->UpdateGraph();
        QCOMPARE(bar->minimum(), 486 - 1000);
        QCOMPARE(g->Frame.Window.Start, 0);
        QCOMPARE(g->Frame.Window.LastX, 485);

        QTest::mouseClick(g->GrafIM(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(GraphPaused);
        QVERIFY(bar->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(main->codes(), QList<qint64>{120});
        QTRY_COMPARE(g->GrafIM()->height(), 204 - 13);

        // Paused: a new sample repaints nothing.
        const double painted = g->PaintAvgMs;
        g->PaintAvgMs = -5;
        g->UpdateGraph();
        QCOMPARE(g->PaintAvgMs, -5.0);
        g->PaintAvgMs = painted;

        // The wheel and the bar page back; fully back the oldest sample is at the left edge.
        QWheelEvent down(QPointF(5, 5), g->GrafIM()->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(g->GrafIM(), &down);
        QCOMPARE(bar->value(), -1);
        QCOMPARE(g->Frame.Window.Start, 1);
        bar->setValue(bar->minimum());
        QCOMPARE(g->Frame.Window.Start, 514);
        QCOMPARE(g->Frame.Drawn.back().Voltage, double(999 % 100));

        // Widened while paused and scrolled back: held to the stored samples.
        g->resize(900, 204);
        QTRY_COMPARE(g->GrafIM()->width(), 900);
        g->PaintGraph();
        QCOMPARE(g->Frame.Window.Start, 100);
        QCOMPARE(g->Frame.Window.LastX, 899);

        // Resumed: the bar goes, the position stays.
        main->clear();
        QTest::mouseClick(g->GrafIM(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(!GraphPaused);
        QVERIFY(!bar->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(main->codes(), QList<qint64>{124});
        QCOMPARE(bar->value(), -514);
        // The wheel does nothing while the bar is hidden.
        QCoreApplication::sendEvent(g->GrafIM(), &down);
        QCOMPARE(bar->value(), -514);
    }

    void cursorFollowsTheMouseWhilePaused()
    {
        LoadHistory(100);
        GraphPaused = true;
        QTest::mouseMove(g->GrafIM(), QPoint(99, 50));
        QTRY_COMPARE(g->CursorX, 99);
        QTRY_VERIFY(main->has(501));
        QCOMPARE(GraphReadout.get(), GraphReadoutText(Numbered(0)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(g->GrafIM(), &leave);
        QCOMPARE(g->CursorX, -1);
    }

    void clearedHistoryShowsTheStartValues()
    {
        LoadHistory(100);
        g->PaintGraph();
        QCOMPARE(g->Frame.Window.LastX, 99);
        ClearGraphHistory();
        {
            QMutexLocker l(&GraphLock);
            QCOMPARE(GraphCount, qint64(0));
            QCOMPARE(GraphBuffer[0].Voltage, 0.0);
            QCOMPARE(GraphBuffer[8191].Time, 0.0);
        }
        g->CursorX = 0;
        main->clear();
        g->PaintGraph();
        QCOMPARE(g->Frame.Window.LastX, -1);
        QCOMPARE(g->Scales.Max[0], GraphNoMax);
        QCOMPARE(g->Scales.Min[3], GraphNoMin);
        QCOMPARE(g->GraphSpan, 0.0);
        QCoreApplication::processEvents();
        QVERIFY(!main->has(501));
    }

    // ---- messages and guards ---------------------------------------------------------------------

    void graphCommands()
    {
        LoadHistory(10);
        SendMessage(GraphHandle, GraphCommand, 3, 0);
        QCOMPARE(g->PaintAvgMs, -1.0);
        QVERIFY(Bitmap().isNull());
        SendMessage(GraphHandle, GraphCommand, 1, 0);
        QVERIFY(g->PaintAvgMs >= 0);
        QCOMPARE(ChartPaintMs, g->PaintAvgMs);
        QVERIFY(!GraphResized);
        GraphResized = false;
        SendMessage(GraphHandle, GraphCommand, 2, 0);
        QVERIFY(!GraphResized);
        QCOMPARE(Bitmap().size(), QSize(486, 204));
        g->resize(300, 150);
        QTRY_VERIFY(GraphResized);
        SendMessage(GraphHandle, GraphCommand, 1, 0);
        QCOMPARE(Bitmap().size(), QSize(300, 150));
    }

    void paintsThatDoNotHappen()
    {
        LoadHistory(10);
        // A paint already running.
        GraphPainting = true;
        g->PaintGraph();
        QCOMPARE(g->PaintAvgMs, -1.0);
        GraphPainting = false;
        // Hidden: a new sample draws nothing.
        g->hide();
        g->UpdateGraph();
        QCOMPARE(g->PaintAvgMs, -1.0);
        g->show();
        // Too wide: nothing is drawn, the paint time still counts.
        g->resize(3600, 204);
        QTRY_COMPARE(g->GrafIM()->width(), 3600);
        g->PaintGraph();
        QVERIFY(Bitmap().isNull());
        QVERIFY(g->PaintAvgMs >= 0);
        QVERIFY(!GraphPainting);
    }

    // The background is the form's colour of the moment: its own palette or
    // one it takes from its parent, and the group of the palette in use
    // (active or not), however the colour came to change between two frames.
    void backgroundFollowsTheForm()
    {
        LoadHistory(10);
        ShowOnly(true, false, false, false, false);
        QWidget parent;
        g->setParent(&parent);
        const auto giveBack = qScopeGuard([this] { g->setParent(nullptr); });
        parent.resize(600, 300);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const auto frameBackground = [this] {
            g->PaintGraph();
            return At(400, 100);   // right of the newest sample, under no text
        };
        QCOMPARE(frameBackground(), Form());

        QPalette own = g->palette();
        own.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
        g->setPalette(own);
        QCOMPARE(frameBackground(), 0x123456u);

        g->setPalette(QPalette());   // from the parent again
        QPalette inherited = parent.palette();
        inherited.setColor(QPalette::Window, QColor(0x65, 0x43, 0x21));
        parent.setPalette(inherited);
        QCOMPARE(frameBackground(), 0x654321u);

        QPalette groups = parent.palette();
        groups.setColor(QPalette::Active, QPalette::Window, QColor(0x00, 0x80, 0x00));
        groups.setColor(QPalette::Inactive, QPalette::Window, QColor(0x80, 0x00, 0x80));
        parent.setPalette(groups);
        QApplication::setActiveWindow(&parent);
        QTRY_VERIFY(g->isActiveWindow());
        QCOMPARE(frameBackground(), 0x008000u);
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!g->isActiveWindow());
        QCOMPARE(frameBackground(), 0x800080u);
        QApplication::setActiveWindow(&parent);
        QTRY_VERIFY(g->isActiveWindow());
        QCOMPARE(frameBackground(), 0x008000u);
    }

    // ---- a frame paints over the last one -----------------------------------------------------------

    // Frame after frame on one image, each touching only what differs from
    // the last and telling where the image changed, gives exactly the picture
    // of a paint on a fresh image: while samples arrive, the cursor comes and
    // goes, traces and texts are hidden and shown, texts grow, shrink and
    // overlap, the colours or the size change, and whatever else draws on the
    // image; and while no sample arrives (paused) and only the cursor or the
    // time-span text changes over lines that stay, or nothing at all.
    void framePaintsOverTheLast_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("fixed-pitch font") << QStringLiteral("DejaVu Sans Mono");
        QTest::newRow("proportional font") << QStringLiteral("DejaVu Sans");
    }
    void framePaintsOverTheLast()
    {
        QFETCH(QString, family);
        QFont font(family);
        TGraphHistory history;
        qint64 count = 0;
        GraphPaintScratch scratch;
        FreshPaint fresh;
        QImage image(300, 150, QImage::Format_RGB32);
        GraphFrame frame;
        int unchangedFrames = 0;
        for (int step = 0; step < 560; ++step) {
            // From step 400 on samples only every fourth frame, flat from 480 on.
            if (step < 400 || step % 4 == 0) {
                GraphSample s;
                // Smooth traces first, then noisy ones that cover much of the image.
                s.Voltage = 10 + 8 * std::sin(step * 0.05) + (step > 120 && step < 400 ? step % 7 : 0);
                s.Current = step < 200 ? step * 0.01 : -0.5;
                s.Power = s.Voltage * s.Current;
                s.Resistance = step % 3 || step < 120 ? 1000.0 / (step + 1) : 1e7;
                if (step >= 480)
                    s = GraphSample{T0, 5.0, 0.5, 1234.5, 10.0};
                s.Time = T0 + step * 0.1 / 86400;
                // Soon flat across the whole width.
                for (int i = 0; i < (step >= 480 ? 40 : 1); ++i) {
                    history.Push(s);
                    ++count;
                }
            }
            if (step == 150)
                image = QImage(420, 160, QImage::Format_RGB32);   // resized
            if (step == 250)
                image.setPixel(5, 5, 0xFF123456);                 // drawn on by someone else
            // Large enough for the labels to overlap one another.
            font.setPixelSize((step >= 440 && step < 470) || step >= 500 ? 21 : 13);
            CopyGraphFrame(history, count, image.width(), 0, frame);
            GraphPaintInput in;
            in.Frame = &frame;
            in.Scales = GraphScales(GraphScaleMode::Automatic, frame, MeasStatistics, GraphRatings(), image.height());
            in.Show = {{step % 50 < 40, step % 30 < 25, true, step % 90 > 10}};
            if (step >= 400)
                in.Show = {{step % 100 < 90, true, true, step < 500 || step > 528}};
            for (int k = 0; k < GraphTraces; ++k)
                in.Colours[size_t(k)] = Colour(k);
            in.FormColour = step < 300 ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x30, 0x30, 0x30);
            in.SpanColour = QColor(0x80, 0x90, 0x00);
            in.Font = font;
            in.LabelHeight = step < 350 ? 23 : 30;
            if (step < 400)
                in.CursorX = step % 11 < 6 ? (step * 7) % image.width() : -1;
            else
                in.CursorX = (step / 8) % 3 == 0 ? -1 : (step / 8) * 13 % 200;
            if (step < 400 ? step % 13 < 10 : step % 40 < 30)
                in.SpanText = GraphSpanText(step < 120 ? step * 0.1 : step < 400 ? step * 1.37 : (step / 6) * 0.01);
            const QImage before = image.copy();
            const QRegion changed = PaintGraphImage(image, in, scratch);
            // What is said to be unchanged is unchanged.
            if (before.size() == image.size()) {
                const QPoint at = ChangedOutside(image, before, changed);
                QVERIFY2(at.x() < 0,
                         qPrintable(QStringLiteral("step %1: %2,%3 changed").arg(step).arg(at.x()).arg(at.y())));
            }
            if (changed.isEmpty())
                ++unchangedFrames;

            QVERIFY2(image == fresh.Paint(image.size(), in), qPrintable(QStringLiteral("step %1").arg(step)));
        }
        // Frames with nothing new leave the image alone.
        QVERIFY(unchangedFrames > 20);
    }

    // While samples come in and the scales stay, the picture grows at its
    // newest end, or moves left once it is full, and only the new columns,
    // the edges and the texts are drawn anew. Frame after frame it is still
    // exactly a fresh paint's; and where a frame moved the picture, outside
    // what it drew anew it is the last picture moved: what the window is
    // told to scroll. With one new sample or several, none, a cursor now
    // and then, traces hidden and shown, labels over the lines.
    void movingPictureStaysExact_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("fixed-pitch") << QStringLiteral("DejaVu Sans Mono") << 13;
        QTest::newRow("proportional, labels over the lines") << QStringLiteral("DejaVu Sans") << 24;
    }
    void movingPictureStaysExact()
    {
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFont font(family);
        font.setPixelSize(pixelSize);
        // Twelve values, steep and gentle steps: any twelve samples in a row
        // have the same extremes, so the automatic scales stay.
        static const double Wave[12] = {0, 9, 1, 8, 4, 4, 5, 3, 7, 2, 6, 0.5};
        const auto sample = [](qint64 j) {
            GraphSample s;
            const size_t p = size_t(j % 12);
            s.Voltage = Wave[p];
            s.Current = 3 - 0.25 * Wave[(p + 5) % 12];
            s.Power = s.Voltage * s.Current;
            s.Resistance = 100 + 10 * Wave[(p + 7) % 12];
            s.Time = T0 + double(j) * 0.1 / 86400;
            return s;
        };
        TGraphHistory history;
        qint64 count = 0;
        for (; count < 12; ++count)
            history.Push(sample(count));
        GraphPaintScratch scratch;
        FreshPaint fresh;
        QImage image(200, 120, QImage::Format_RGB32);
        GraphFrame frame;
        int moved = 0, grown = 0;
        for (int step = 0; step < 330; ++step) {
            const int add = step % 17 == 5 ? 0 : step % 23 == 7 ? 3 : 1;
            for (int i = 0; i < add; ++i, ++count)
                history.Push(sample(count));
            CopyGraphFrame(history, count, image.width(), 0, frame);
            GraphPaintInput in;
            in.Frame = &frame;
            in.Scales = GraphScales(GraphScaleMode::Automatic, frame, MeasStatistics, GraphRatings(), image.height());
            in.Show = {{true, step % 60 < 50, true, step % 90 > 5}};
            for (int k = 0; k < GraphTraces; ++k)
                in.Colours[size_t(k)] = Colour(k);
            in.FormColour = QColor(0xF0, 0xF0, 0xF0);
            in.SpanColour = QColor(0x80, 0x90, 0x00);
            in.Font = font;
            in.LabelHeight = 23;
            in.CursorX = (step / 10) % 9 == 4 ? 150 : -1;
            in.SpanText = GraphSpanText(step < 250 ? double(count) * 0.1 : 20.0);
            const QImage before = image.copy();
            const QRegion changed = PaintGraphImage(image, in, scratch);
            const QPoint at = ChangedOutside(image, before, changed);
            QVERIFY2(at.x() < 0,
                     qPrintable(QStringLiteral("step %1: %2,%3 changed").arg(step).arg(at.x()).arg(at.y())));
            const int dx = scratch.ShiftX;
            if (dx != 0) {
                ++moved;
                const QPoint still = ChangedOutside(image, before, scratch.Repaired, dx);
                QVERIFY2(still.x() < 0, qPrintable(QStringLiteral("step %1: %2,%3 not moved")
                                                       .arg(step).arg(still.x()).arg(still.y())));
            } else if (!changed.isEmpty() && changed.boundingRect().width() < image.width() / 2) {
                ++grown;
            }
            QVERIFY2(image == fresh.Paint(image.size(), in), qPrintable(QStringLiteral("step %1").arg(step)));
        }
        // Both ways were taken, not only the whole paint.
        QVERIFY(moved > 60);
        QVERIFY(grown > 60);
    }

    // What reaches the window is the bitmap, pixel for pixel, where the
    // image lies in it: docked away from the window's corner, frame after
    // frame of which each changes only a part (a new column, the cursor, the
    // time span) or nothing.
    void theWindowShowsTheBitmap()
    {
        QWidget host;
        host.resize(640, 320);
        g->setParent(&host);
        const auto giveBack = qScopeGuard([this] { g->setParent(nullptr); });
        g->setGeometry(37, 21, 486, 204);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Gentle slopes: each frame redraws its lines, not the whole image.
        const auto gentle = [](int i) {
            GraphSample s;
            s.Voltage = 5 + 0.01 * i;
            s.Current = 1 + 0.002 * (i % 40);
            s.Power = s.Voltage * s.Current;
            s.Resistance = 5 - 0.01 * i;
            s.Time = T0 + i * 0.1 / 86400;
            return s;
        };
        {
            QMutexLocker l(&GraphLock);
            GraphBuffer.fill(GraphSample());
            for (int i = 0; i < 300; ++i)
                GraphBuffer.Push(gentle(i));
            GraphCount = 300;
        }
        ShowOnly(true, true, true, true, true);
        const auto onScreen = [&] {
            QCoreApplication::processEvents();
            const QImage window = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
            const QPoint at = g->GrafIM()->mapTo(&host, QPoint(0, 0));
            return window.copy(QRect(at, Bitmap().size())).convertToFormat(QImage::Format_RGB32);
        };
        // With nothing over it, a frame reaches the window without a repaint through Qt.
        g->PaintGraph();
        QCoreApplication::processEvents();
        EventCounter paints(g->GrafIM(), QEvent::Paint);
        bool same = true;
        for (int step = 0; step < 40 && same; ++step) {
            if (step % 5 != 4) {
                const GraphSample s = gentle(step < 20 ? 300 + step : 320);
                QMutexLocker l(&GraphLock);
                GraphBuffer.Push(s);
                ++GraphCount;
            }
            g->CursorX = step % 7 < 3 ? 20 + 9 * step : -1;
            g->PaintGraph();
            same = onScreen() == Bitmap();
            if (!same)
                qWarning("step %d", step);
        }
        // The history wider than the image, scales that stay: the picture
        // moves left with every sample, and the window with it.
        const auto periodic = [](qint64 j) {
            GraphSample s;
            s.Voltage = 5 + 0.25 * double(j % 8);
            s.Current = 1 + 0.125 * double((j * 3) % 8);
            s.Power = s.Voltage * s.Current;
            s.Resistance = 7 - 0.5 * double(j % 4);
            s.Time = T0 + double(j) * 0.1 / 86400;
            return s;
        };
        qint64 next = 0;
        {
            QMutexLocker l(&GraphLock);
            GraphBuffer.fill(GraphSample());
            for (; next < 700; ++next)
                GraphBuffer.Push(periodic(next));
            GraphCount = next;
        }
        g->CursorX = -1;
        g->PaintGraph();
        for (int step = 0; step < 30 && same; ++step) {
            for (int i = 0; i < (step % 7 == 3 ? 2 : 1); ++i, ++next) {
                QMutexLocker l(&GraphLock);
                GraphBuffer.Push(periodic(next));
                ++GraphCount;
            }
            g->PaintGraph();
            same = onScreen() == Bitmap();
            if (!same)
                qWarning("moving, step %d", step);
        }
        QCOMPARE(paints.Count, 0);

        // A widget lying over the graph, even a see-through one, stays over it.
        QLabel over(QStringLiteral("over the graph"), &host);
        over.setGeometry(QRect(g->GrafIM()->mapTo(&host, QPoint(150, 60)), QSize(140, 40)));
        over.show();
        const auto wholeWindow = [&] {
            QCoreApplication::processEvents();
            return QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage().convertToFormat(
                QImage::Format_RGB32);
        };
        for (int step = 0; step < 12 && same; ++step) {
            {
                QMutexLocker l(&GraphLock);
                GraphBuffer.Push(periodic(next++));
                ++GraphCount;
            }
            g->PaintGraph();
            const QImage window = wholeWindow();
            same = window == host.grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (!same)
                qWarning("covered, step %d", step);
        }
        g->setParent(nullptr);
        QVERIFY(same);

        // Rendered through a painter that scales, the picture scales with it.
        QImage scaled(2 * Bitmap().size(), QImage::Format_RGB32);
        scaled.fill(Qt::red);
        QPainter p(&scaled);
        p.scale(2, 2);
        g->GrafIM()->render(&p);
        p.end();
        QCOMPARE(scaled, Bitmap().scaled(scaled.size()));
    }

    // Where the window's image is not simply what shows, frames go through
    // Qt's repaint: a graph in a window of its own, under a mask, under a
    // graphics effect, on a scaled screen (the last only where the test runs
    // with QT_SCALE_FACTOR, as CTest runs it a second time).
    void framesThroughQtWhereTheImageIsNotTheScreen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("a window of its own") << 0;
        QTest::newRow("a parent with a mask") << 1;
        QTest::newRow("a parent with a graphics effect") << 2;
        QTest::newRow("a scaled screen") << 3;
    }
    void framesThroughQtWhereTheImageIsNotTheScreen()
    {
        QFETCH(int, kind);
        QWidget host;
        host.resize(640, 320);
        auto *middle = new QWidget(&host);
        middle->setGeometry(10, 10, 600, 280);
        g->setParent(middle);
        const auto giveBack = qScopeGuard([this] { g->setParent(nullptr); });
        g->setGeometry(20, 20, 486, 204);
        if (kind == 0)
            g->GrafIM()->winId();
        else if (kind == 1)
            middle->setMask(QRegion(0, 0, 300, 280));
        else if (kind == 2)
            middle->setGraphicsEffect(new QGraphicsOpacityEffect(middle));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        if (kind == 3 && host.devicePixelRatioF() == 1.0) {
            QVERIFY2(!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"), "QT_SCALE_FACTOR did not scale the screen");
            QSKIP("the screen is not scaled (QT_SCALE_FACTOR)");
        }
        LoadHistory(100);
        g->PaintGraph();
        QCoreApplication::processEvents();
        EventCounter paints(g->GrafIM(), QEvent::Paint);
        for (int step = 0; step < 5; ++step) {
            {
                QMutexLocker l(&GraphLock);
                GraphSample s;
                s.Voltage = 1 + step;
                s.Time = T0 + (100 + step) * 0.1 / 86400;
                GraphBuffer.Push(s);
                ++GraphCount;
            }
            g->PaintGraph();
            QCoreApplication::processEvents();
        }
        QVERIFY(paints.Count >= 5);
    }

    // A text put together from its glyphs, where the font allows it, looks
    // exactly like the text drawn whole.
    void textsFromGlyphs()
    {
        GraphPaintScratch scratch;
        for (const QString &family : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Sans")}) {
            for (int size : {9, 12, 13, 17}) {
                QFont font(family);
                font.setPixelSize(size);
                font.setStyleStrategy(QFont::NoAntialias);
                for (const QString &text : {QStringLiteral("<123.45s>"), QStringLiteral("-3.20\u03A9"),
                                            QStringLiteral("500.00\u03BCA"), QStringLiteral("2.50kW"),
                                            QStringLiteral("<0.10s>")}) {
                    const QImage glyphs = RenderTextFromGlyphs(text, Qt::blue, Qt::white, font, scratch);
                    if (!glyphs.isNull())
                        QVERIFY2(glyphs == RenderTextWhole(text, Qt::blue, Qt::white, font),
                                 qPrintable(family + QString::number(size) + text));
                }
            }
        }
    }

    // ---- the worker adds while the graph paints ---------------------------------------------------

    void everyPaintSeesWholeSamples()
    {
        // The worker's add, as it runs: under the history's lock, one sample at a time.
        std::atomic<bool> stop{false};
        std::thread worker([&stop] {
            double n = 0;
            while (!stop) {
                GraphSample s;
                s.Voltage = n;
                s.Current = -n;
                s.Power = 2 * n;
                s.Resistance = n + 0.5;
                s.Time = n;
                QMutexLocker l(&GraphLock);
                GraphBuffer.Push(s);
                ++GraphCount;
                n += 1;
            }
        });
        bool torn = false;
        // Paints go on until the writer has had its turns too, however busy the machine.
        const auto written = [] {
            QMutexLocker l(&GraphLock);
            return GraphCount;
        };
        QElapsedTimer clock;
        clock.start();
        for (int paint = 0; (paint < 300 || written() <= 1000) && clock.elapsed() < 120000 && !torn; ++paint) {
            g->PaintGraph();
            const GraphFrame &f = g->Frame;
            const int n = f.Window.LastX;
            if (n < 0)
                continue;
            const double newest = f.Drawn[0].Voltage;
            torn = f.Newest.Voltage != newest || newest != double(f.Count - 1) ||
                   f.AtLastX.Voltage != f.Drawn[size_t(n)].Voltage;
            for (int i = 0; i <= n && !torn; ++i) {
                const GraphSample &s = f.Drawn[size_t(i)];
                torn = s.Voltage != newest - i || s.Current != -s.Voltage || s.Power != 2 * s.Voltage ||
                       s.Time != s.Voltage;
            }
        }
        stop = true;
        worker.join();
        QVERIFY(!torn);
        QVERIFY(GraphCount > 1000);
    }
};

QTEST_MAIN(TestGraphWindow)
#include "tst_graphwindow.moc"
