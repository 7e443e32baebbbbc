#include "frontp_util.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include "globalsu.h"

namespace {

const char *const FontColourKey = "vpqFontColour";
const char *const BackColourKey = "vpqBackColour";

bool Unchanged(QWidget *w, const char *key, TColor c)
{
    const QVariant v = w->property(key);
    if (v.isValid() && v.toInt() == c)
        return true;
    w->setProperty(key, c);
    return false;
}

} // namespace

void SetFontColour(QWidget *w, TColor c)
{
    if (!w || Unchanged(w, FontColourKey, c))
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
    if (!w || Unchanged(w, BackColourKey, c))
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
    const QVariant v = w->property(BackColourKey);
    return v.isValid() ? TColor(v.toInt()) : clDefault;
}

void SetTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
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
