// The main window's colour helpers remember what each widget was given, so
// an unchanged colour costs nothing. What they remember must never stand for
// a widget that is gone: a new widget, even at a freed widget's address,
// starts without colours and gets the one it is given.
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <memory>

#include "colorsu.h"
#include "frontp_util.h"

class TestWidgetColours : public QObject {
    Q_OBJECT

private slots:
    void colourGivenTwiceIsKept()
    {
        QLabel l;
        SetBackColour(&l, 0x0000FF);
        SetBackColour(&l, 0x0000FF);
        QCOMPARE(BackColour(&l), TColor(0x0000FF));
        QCOMPARE(l.palette().color(QPalette::Window), QColor(255, 0, 0));
        SetFontColour(&l, 0x00FF00);
        QCOMPARE(l.palette().color(QPalette::WindowText), QColor(0, 255, 0));
        SetBackColour(&l, clDefault);
        QCOMPARE(BackColour(&l), clDefault);
        QCOMPARE(l.palette().color(QPalette::Window), QApplication::palette(&l).color(QPalette::Window));
    }

    void newWidgetStartsWithoutColours()
    {
        // Freed and made again many times: the allocator hands addresses back.
        for (int i = 0; i < 200; ++i) {
            auto old = std::make_unique<QLineEdit>();
            SetBackColour(old.get(), 0x00FFFF);
            SetFontColour(old.get(), 0xFF0000);
            old.reset();
            auto fresh = std::make_unique<QLineEdit>();
            QCOMPARE(BackColour(fresh.get()), clDefault);
            SetBackColour(fresh.get(), 0x00FFFF);
            SetFontColour(fresh.get(), 0xFF0000);
            QCOMPARE(fresh->palette().color(QPalette::Base), QColor(255, 255, 0));
            QCOMPARE(fresh->palette().color(QPalette::Text), QColor(0, 0, 255));
        }
    }
};

QTEST_MAIN(TestWidgetColours)
#include "tst_widgetcolours.moc"
