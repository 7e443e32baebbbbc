// Where the main window's layouts put things: the graph's place in the narrow
// and the wide layout, the row of status panels as the window's height
// changes, and the colour bar's mark in the window icons. No widgets here.
#pragma once

#include <QImage>
#include <QRect>

#include "colorsu.h"

// Narrow layout: one column, the window's design size.
constexpr int NarrowWidth = 520;
constexpr int NarrowHeight = 792;   // client height, status bar included
constexpr int NarrowTabTop = 464;
constexpr int NarrowPanelTop = 424;
// Wide layout: the graph beside the tab pages, the size it had last.
constexpr int WideTabTop = 248;
constexpr int WidePanelTop = 211;
constexpr int WideWidthStart = 900;
constexpr int WideHeightStart = 580;
// Below these client heights the status panels follow the bottom edge.
constexpr int NarrowPanelsFollowBelow = 496;
constexpr int WidePanelsFollowBelow = 270;
// The narrow layout shows the graph from this client height on.
constexpr int NarrowGraphMinHeight = 320;
// The wide layout's graph beside the tab pages is never narrower than this:
// a window that did not get the width is arranged as the narrow one.
constexpr int WideGraphMinWidth = 200;

// What the rules read of the window, in client coordinates.
struct LayoutFrame {
    int windowWidth = 0;     // outer width
    int clientWidth = 0;
    int clientHeight = 0;    // status bar included
    int statusBarHeight = 0;
    QRect panelv, panelp, tabInfo;
    int runpanTop = 0;
};

QRect GraphPlace(bool wide, const LayoutFrame &f);

// Whether the client width leaves the graph room beside the tab pages.
bool WideArrangementFits(const LayoutFrame &f);

// Top of the status panel row (outindpan, runpan, freezel; the sequencer
// label 6 px lower) for a client height.
int StatusPanelTop(bool wide, int clientHeight, int statusBarHeight, int panelHeight, int tabTop);

// Height of the tab pages: down to 8 px above the status bar.
int TabHeight(int clientHeight, int statusBarHeight, int tabTop);

// The icon with its top 38 rows, all but the last column, in the bar colour.
QImage MarkedIcon(const QImage &icon, TColor bar);
