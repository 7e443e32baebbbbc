#include "commlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// CR LF and lone CR (texts from the link) become plain line breaks.
QString NormaliseBreaks(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

void DropFirstLines(QPlainTextEdit *memo, int count)
{
    QTextDocument *doc = memo->document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::Start);
    const QTextBlock last = doc->findBlockByNumber(count);
    if (last.isValid())
        c.setPosition(last.position(), QTextCursor::KeepAnchor);
    else
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

} // namespace

QString LogTimeStamp(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%02d%02d%02d-%02d%02d%02d ", d.year() % 100, d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

int LogLineCount(const QPlainTextEdit *memo)
{
    const QTextDocument *doc = memo->document();
    if (doc->isEmpty())
        return 0;
    return doc->blockCount();
}

void AppendLogEntry(QPlainTextEdit *memo, const QDateTime &local, const QString &text)
{
    memo->setUpdatesEnabled(false);
    // Several lines per entry would otherwise let the log grow without end
    // when only one line went per entry; all lines beyond the limit go.
    const int excess = LogLineCount(memo) - CommLogMaxLines;
    if (excess > 0)
        DropFirstLines(memo, excess);
    memo->appendPlainText(LogTimeStamp(local) + NormaliseBreaks(text));
    memo->setUpdatesEnabled(true);
    QScrollBar *bar = memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void AppendLogLineRaw(QPlainTextEdit *memo, const QString &text)
{
    const int value = memo->verticalScrollBar()->value();
    memo->appendPlainText(NormaliseBreaks(text));
    memo->verticalScrollBar()->setValue(value);
}
