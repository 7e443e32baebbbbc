// The main window's narrow and wide layouts: where the graph, the tab pages
// and the status panels go, what a resize moves, the wide size kept between
// switches, the colour bar with its mark in the icon, and the splash.
#include <QtTest>
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include "frontp.h"
#include "globalsu.h"
#include "layoutrules.h"
#include "ngrafu.h"
#include "widgetlookup.h"
#include "winmsg.h"
#include "waits.h"

class TestLayouts : public QObject {
    Q_OBJECT

    TPsuFrontpF *w = nullptr;
    TNgrafF *graph = nullptr;

    template <typename T> T *child(const QString &name) { return NamedChild<T>(w, name); }
    int Menu() { return child<QMenuBar>("frontmenu")->height(); }
    int Stb() { return child<QStatusBar>("frontstb")->height(); }
    int Client() { return child<QWidget>("centralwidget")->height() + Stb(); }
    int Top(const QString &name) { return child<QWidget>(name)->y(); }
    void Settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void SetClient(int width, int client)
    {
        w->resize(width, Menu() + client);
        Settle();
    }
    void Start(const QString &splash)
    {
        InitSharedState();
        SplashText = splash;
        w = new TPsuFrontpF;
        graph = new TNgrafF;
        w->show();
        Settle();
    }
    // With LAYOUT_DUMP set, a screenshot (graph drawn from a made-up history) into that folder.
    void Dump(const char *name)
    {
        if (!qEnvironmentVariableIsSet("LAYOUT_DUMP"))
            return;
        {
            QMutexLocker l(&GraphLock);
            for (int i = 0; i < 2000; ++i) {
                GraphSample s;
                s.Voltage = 12 + 4 * std::sin(i * 0.01);
                s.Current = 1 + 0.5 * std::cos(i * 0.013);
                s.Power = s.Voltage * s.Current;
                s.Resistance = s.Voltage / s.Current;
                s.Time = 46000 + i * 0.1 / 86400;
                GraphBuffer.Push(s);
            }
            GraphCount = 2000;
        }
        if (graph->isVisible())
            graph->PaintGraph();
        w->grab().save(qEnvironmentVariable("LAYOUT_DUMP") + QLatin1Char('/') + QLatin1String(name) + ".png");
    }

private slots:
    void initTestCase() { InitMessageLayer(); }

    void cleanup()
    {
        delete graph;
        graph = nullptr;
        delete w;
        w = nullptr;
        SplashText.clear();
    }

    void narrowAtStart()
    {
        Start(QString());
        // No splash: the first tick of the main timer shows the graph.
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        SetClient(520, 792);   // the screen may be lower than the design height
        QCOMPARE(Client(), 792);
        QCOMPARE(w->width(), 520);
        QCOMPARE(w->maximumWidth(), 520);
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(child<QAction>("narrowMN")->isChecked());
        QCOMPARE(graph->parentWidget(), child<QWidget>("centralwidget"));
        QCOMPARE(graph->geometry(), QRect(17, 212, 486, 204));
        QCOMPARE(child<QTabWidget>("tabInfo")->geometry(), QRect(8, 464, 504, 792 - Stb() - 464 - 8));
        for (const char *p : {"runpan", "outindpan", "freezel"})
            QCOMPARE(Top(p), 424);
        QCOMPARE(Top("seqstl"), 430);
        Dump("narrow");
    }

    void wide()
    {
        Start(QString());
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        child<QAction>("wideMN")->trigger();
        Settle();
        QVERIFY(w->IsWideLayout());
        QCOMPARE(w->width(), 900);
        QCOMPARE(Client(), 580);
        QCOMPARE(w->maximumWidth(), QWIDGETSIZE_MAX);
        QVERIFY(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(child<QAction>("wideMN")->isChecked());
        QVERIFY(!child<QAction>("narrowMN")->isChecked());
        QCOMPARE(child<QTabWidget>("tabInfo")->geometry(), QRect(8, 248, 504, 580 - Stb() - 248 - 8));
        // Graph beside the tabs, from the top of the voltage display down to 8 px above the status bar.
        QVERIFY(graph->isVisible());
        QCOMPARE(graph->geometry(), QRect(17 + 8 + 504, 15, 900 - 529 - 17, 580 - Stb() - 15 - 8));
        // The panels 40 px above the tabs.
        for (const char *p : {"runpan", "outindpan", "freezel"})
            QCOMPARE(Top(p), 208);
        QCOMPARE(Top("seqstl"), 214);
        Dump("wide");

        const int panel = child<QLabel>("outindpan")->height();
        for (int client : {269, 270, 400, 269, 580}) {
            SetClient(900, client);
            QCOMPARE(Client(), client);
            const int top = client < 270 ? client - Stb() - panel - 8 : 208;
            QCOMPARE(Top("outindpan"), top);
            QCOMPARE(Top("runpan"), top);
            QCOMPARE(Top("freezel"), top);
            QCOMPARE(Top("seqstl"), top + 6);
            QVERIFY(graph->isVisible());
            QCOMPARE(graph->geometry().bottom(), client - Stb() - 8 - 1);
        }
        // A change of width alone moves no panel; the graph takes the width.
        child<QLabel>("outindpan")->move(403, 300);
        SetClient(1200, 580);
        QCOMPARE(Top("outindpan"), 300);
        QCOMPARE(graph->width(), 1200 - 529 - 17);
    }

    void wideSizeKeptBetweenSwitches()
    {
        Start(QString());
        child<QAction>("wideMN")->trigger();
        Settle();
        SetClient(1000, 600);
        child<QAction>("narrowMN")->trigger();
        Settle();
        QVERIFY(!w->IsWideLayout());
        QCOMPARE(w->width(), 520);
        QCOMPARE(Client(), 792);
        QCOMPARE(w->maximumWidth(), 520);
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(Top("tabInfo"), 464);
        QCOMPARE(Top("runpan"), 424);
        QCOMPARE(graph->geometry(), QRect(17, 212, 486, 204));
        child<QAction>("wideMN")->trigger();
        Settle();
        QCOMPARE(w->width(), 1000);
        QCOMPARE(Client(), 600);
    }

    // The two layouts are one choice: a radio group.
    void layoutItemsAreOneRadioGroup()
    {
        Start(QString());
        QAction *narrow = child<QAction>("narrowMN");
        QAction *wide = child<QAction>("wideMN");
        QVERIFY(narrow->actionGroup());
        QCOMPARE(wide->actionGroup(), narrow->actionGroup());
        QVERIFY(narrow->actionGroup()->isExclusive());
        wide->trigger();
        Settle();
        wide->trigger();   // chosen again: stays chosen
        Settle();
        QVERIFY(wide->isChecked());
        QVERIFY(!narrow->isChecked());
        QVERIFY(w->IsWideLayout());
    }

    // A window whose wide size would reach past the screen's edge moves so that it fits.
    void wideSizeMovesOntoTheScreen()
    {
        Start(QString());
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        const QRect area = w->screen()->availableGeometry();
        const int wideWidth = area.width() - 100;
        child<QAction>("wideMN")->trigger();
        Settle();
        SetClient(wideWidth, 400);
        child<QAction>("narrowMN")->trigger();
        Settle();
        w->move(area.right() - w->frameGeometry().width() - 10, area.top() + 10);
        Settle();
        child<QAction>("wideMN")->trigger();
        Settle();
        QCOMPARE(w->width(), wideWidth);
        QVERIFY2(area.contains(w->frameGeometry()), qPrintable(QString("frame %1,%2 %3x%4").arg(w->frameGeometry().x())
                     .arg(w->frameGeometry().y()).arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
        QVERIFY(graph->isVisible());
        QVERIFY(graph->width() >= WideGraphMinWidth);
    }

    // The window manager keeps the window at the narrow width: it is arranged
    // as the narrow one, graph included, until it gets the width.
    void wideChoiceInANarrowWindowKeepsTheGraph()
    {
        Start(QString());
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), SoonMs);
        child<QAction>("wideMN")->trigger();
        Settle();
        SetClient(520, 580);
        QVERIFY(w->IsWideLayout());
        QVERIFY(child<QAction>("wideMN")->isChecked());
        QVERIFY(graph->isVisible());
        QCOMPARE(graph->geometry(), QRect(17, 212, 486, 204));
        QCOMPARE(Top("tabInfo"), 464);
        QCOMPARE(Top("runpan"), 424);
        // Too narrow for a graph of the least width beside the tabs.
        SetClient(529 + 17 + WideGraphMinWidth - 1, 580);
        QCOMPARE(graph->geometry(), QRect(17, 212, w->width() - 2 * 17, 204));
        // Wide enough again: the graph goes back beside the tabs.
        SetClient(529 + 17 + WideGraphMinWidth, 580);
        QCOMPARE(graph->geometry(), QRect(529, 15, WideGraphMinWidth, 580 - Stb() - 15 - 8));
        QCOMPARE(Top("tabInfo"), 248);
        QCOMPARE(Top("runpan"), 208);
        QVERIFY(graph->isVisible());
    }

    void doubleClickGivesTheDesignHeight()
    {
        Start(QString());
        for (bool wide : {false, true}) {
            if (wide) {
                child<QAction>("wideMN")->trigger();
                Settle();
            }
            SetClient(w->width(), 500);
            QTest::mouseDClick(child<QWidget>("centralwidget"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 300));
            Settle();
            QCOMPARE(Client(), 792);
        }
    }

    void colourBar()
    {
        Start(QString());
        const QImage before = w->windowIcon().pixmap(48, 48).toImage();
        BarColourSet = false;
        w->ApplyColourBar();
        QVERIFY(!child<QWidget>("colorpan_top")->isVisible());
        QVERIFY(!child<QWidget>("colorpan_bottom")->isVisible());
        QCOMPARE(w->windowIcon().pixmap(48, 48).toImage(), before);

        BarColour = 0x0000FF;   // red
        BarColourSet = true;
        w->ApplyColourBar();
        QVERIFY(child<QWidget>("colorpan_top")->isVisible());
        QVERIFY(child<QWidget>("colorpan_bottom")->isVisible());
        QCOMPARE(child<QWidget>("colorpan_top")->palette().color(QPalette::Window), QColor(255, 0, 0));
        QCOMPARE(child<QWidget>("colorpan_bottom")->geometry().bottom(), child<QWidget>("centralwidget")->height() - 1);
        const QImage icon = w->windowIcon().pixmap(48, 48).toImage();
        QCOMPARE(QColor(icon.pixel(0, 0)), QColor(255, 0, 0));
        QCOMPARE(QColor(icon.pixel(46, 37)), QColor(255, 0, 0));
        QVERIFY(QColor(icon.pixel(47, 0)) != QColor(255, 0, 0));
        QVERIFY(QColor(icon.pixel(0, 38)) != QColor(255, 0, 0));
        // Another colour marks the icon as it was, not over the first mark.
        BarColour = 0xFF0000;
        w->ApplyColourBar();
        const QImage blue = QApplication::windowIcon().pixmap(48, 48).toImage();
        QCOMPARE(QColor(blue.pixel(0, 0)), QColor(0, 0, 255));
        QVERIFY(QColor(blue.pixel(47, 0)) != QColor(255, 0, 0));
    }

    void markedIcon()
    {
        QImage icon(32, 48, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::white);
        const QImage m = MarkedIcon(icon, 0x00FF00);
        QCOMPARE(m.size(), icon.size());
        QCOMPARE(QColor(m.pixel(30, 37)), QColor(0, 255, 0));
        QCOMPARE(QColor(m.pixel(31, 0)), QColor(Qt::white));
        QCOMPARE(QColor(m.pixel(0, 38)), QColor(Qt::white));
    }

    void splashUntilTheGraphShows_data()
    {
        QTest::addColumn<QString>("splash");
        QTest::newRow("a text") << QStringLiteral("\u26A0\n");
        QTest::newRow("control characters only") << QStringLiteral("\n\t\r");
    }
    void splashUntilTheGraphShows()
    {
        QFETCH(QString, splash);
        Start(splash);
        // The first tick draws the splash in the graph's place instead of showing it.
        QTRY_VERIFY_WITH_TIMEOUT(w->SplashGeometry().isValid(), SoonMs);
        QVERIFY(w->SplashGeometry().contains(QRect(17, 112 + 88 + 8, 477, 208)));
        QVERIFY(!graph->isVisible());
        QCOMPARE(child<QLabel>("runpan")->text() == QStringLiteral("NoPic!"), false);
        Dump("splash");
        // A resize after the first tick shows the graph, which takes the place back.
        SetClient(520, 700);
        QVERIFY(graph->isVisible());
        QVERIFY(!w->SplashGeometry().isValid());
        SetClient(520, 319);
        QVERIFY(!graph->isVisible());
        SetClient(520, 320);
        QVERIFY(graph->isVisible());
    }

    void splashUntilIdentification()
    {
        Start(QStringLiteral("\u26A0\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w->SplashGeometry().isValid(), SoonMs);
        PostMessage(MainHandle, FrontpCommand, 80, 0);   // as the device information posts it
        Settle();
        QVERIFY(graph->isVisible());
        QVERIFY(!w->SplashGeometry().isValid());
    }

    void resizeBeforeTheFirstTickLeavesTheGraph()
    {
        InitSharedState();
        w = new TPsuFrontpF;
        graph = new TNgrafF;
        w->resize(520, 700);   // before the window shows, before any tick
        QCoreApplication::processEvents();
        QVERIFY(!graph->isVisible());
    }

    void stayOnTop()
    {
        Start(QString());
        child<QAction>("staytop_mn")->trigger();
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        child<QAction>("staytop_mn")->trigger();
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
