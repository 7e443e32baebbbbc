#include "frontp_util.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include "globalsu.h"

namespace {

// The colours last given to each widget. Looking a dynamic property up by
// name walks the class's whole property table first, which made this check
// the largest single cost of a display update; a table keyed by the widget
// costs one hash lookup. A widget leaves the table when it is destroyed, so
// a new widget at the same address starts without colours.
struct GivenColours {
    TColor font = 0, back = 0;
    bool hasFont = false, hasBack = false;
};
QHash<const QWidget *, GivenColours> Given;

GivenColours &ColoursOf(QWidget *w)
{
    auto it = Given.find(w);
    if (it == Given.end()) {
        it = Given.insert(w, GivenColours());
        QObject::connect(w, &QObject::destroyed, [w] { Given.remove(w); });
    }
    return it.value();
}

bool Unchanged(TColor &stored, bool &has, TColor c)
{
    if (has && stored == c)
        return true;
    stored = c;
    has = true;
    return false;
}

} // namespace

void SetFontColour(QWidget *w, TColor c)
{
    if (!w)
        return;
    GivenColours &g = ColoursOf(w);
    if (Unchanged(g.font, g.hasFont, c))
        return;
    QPalette p = w->palette();
    const QPalette app = QApplication::palette(w);
    const QColor q = TColorToQColor(c);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            p.setColor(g, role, q.isValid() ? q : app.color(g, role));
    }
    w->setPalette(p);
}

void SetBackColour(QWidget *w, TColor c)
{
    if (!w)
        return;
    GivenColours &g = ColoursOf(w);
    if (Unchanged(g.back, g.hasBack, c))
        return;
    QPalette p = w->palette();
    const QPalette app = QApplication::palette(w);
    const QColor q = TColorToQColor(c);
    // Only the role the widget fills itself with: a panel's children keep theirs.
    QPalette::ColorRole role = QPalette::Window;
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractScrollArea *>(w))
        role = QPalette::Base;
    else if (qobject_cast<QAbstractButton *>(w))
        role = QPalette::Button;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, role, q.isValid() ? q : app.color(g, role));
    w->setPalette(p);
    if (role == QPalette::Window)
        w->setAutoFillBackground(true);
}

TColor BackColour(const QWidget *w)
{
    const auto it = Given.constFind(w);
    return it != Given.constEnd() && it->hasBack ? it->back : clDefault;
}

void SetTextIfChanged(QLabel *label, const QString &text)
{
    // QLabel compares with the text it holds and does nothing when they are
    // equal; asking it for a copy of its text first only costs a second compare.
    label->setText(text);
}

void SetTextIfChanged(QAction *action, const QString &text)
{
    if (action->text() != text)
        action->setText(text);
}

void SetPanel(QLabel *panel, const QString &text, TColor back)
{
    SetTextIfChanged(panel, text);
    SetBackColour(panel, back);
}

qint64 MonotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QFont MonospaceDisplayFont()
{
    if (!MonospaceFont.isEmpty()) {
        QFont f(MonospaceFont);
        f.setStyleHint(QFont::Monospace);
        return f;
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}
