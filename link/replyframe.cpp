#include "replyframe.h"


int CountQueries(const QString &line)
{
    int n = 0;
    bool asks = false;   // the command so far holds a "?"
    for (const QChar c : line) {
        if (c == QLatin1Char(';')) {
            n += asks ? 1 : 0;
            asks = false;
        } else if (c == QLatin1Char('?')) {
            asks = true;
        }
    }
    return n + (asks ? 1 : 0);
}

int CountAnswers(const QByteArray &lines)
{
    int n = 0;
    for (const char c : lines) {
        if (c == '\n' || c == ';')
            ++n;
    }
    return n;
}

QByteArray DropLeadingSurplus(const QByteArray &lines, int answers)
{
    // Every line holds an answer at least: with no more answers than asked
    // for, no tail holds them all, and the common reply goes back uncopied.
    if (CountAnswers(lines) <= answers)
        return lines;
    QByteArray rest = lines;
    for (;;) {
        const int end = rest.indexOf('\n');
        if (end < 0 || end + 1 >= rest.size())
            return rest;   // the last line always stays
        const QByteArray tail = rest.mid(end + 1);
        // Empty lines after a reply end it; they are no reply of their own.
        if (CountAnswers(tail) < answers || tail.trimmed().isEmpty())
            return rest;
        rest = tail;
    }
}
