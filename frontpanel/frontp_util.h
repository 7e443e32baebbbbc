// Small widget helpers of the main window: colours given as TColor, texts
// written only when they change, the monotonic clock and the display font.
#pragma once

#include <QFont>
#include <QString>
#include <QtGlobal>

#include "colorsu.h"

class QAction;
class QLabel;
class QWidget;

// Text colour (labels, edits, check boxes, buttons); clDefault gives the
// desktop's colour back. Nothing happens when the colour is already set.
void SetFontColour(QWidget *w, TColor c);
// Background colour; clDefault gives the desktop's colour back.
void SetBackColour(QWidget *w, TColor c);
TColor BackColour(const QWidget *w);

void SetTextIfChanged(QLabel *label, const QString &text);
void SetTextIfChanged(QAction *action, const QString &text);
// A panel's caption and colour.
void SetPanel(QLabel *panel, const QString &text, TColor back);

// Milliseconds of a monotonic clock.
qint64 MonotonicMs();

// The configured monospace font, or the desktop's fixed font.
QFont MonospaceDisplayFont();
