// The start-up pointer: a small triangle on the main window that brightens
// and dims, one colour step per tick of the main timer, until the graph shows.
#pragma once

#include <QRegion>
#include <QWidget>

#include "colorsu.h"

class StartPointer : public QWidget {
public:
    // Placed by its parent; the triangle fills the upper right half of 25 x 25.
    explicit StartPointer(QWidget *parent);

    // Shows the triangle in colour c at once.
    void SetColour(TColor c);
    TColor Colour() const { return m_colour; }

    static constexpr int Side = 25;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool PaintOnWindow();
    const QRegion &WindowRegion();

    TColor m_colour = 0x712A3E;
    QRegion m_region;
    QPoint m_regionAt;
    QRect m_regionClip;
    bool m_regionKnown = false;
};
