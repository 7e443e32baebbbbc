/*
 * Turns a received SCPI line into structured commands and finds which registered header a command
 * names. splitCommands cuts the line at semicolons outside quotes. parse then splits each command
 * into header keywords, a query flag and unquoted comma-separated parameters. HeaderTable::add
 * compiles each pattern into short, long and alias spellings per keyword, and match returns the id
 * of the first added pattern that accepts the typed keywords, so insertion order decides between
 * patterns that both fit.
 */
#include "scpiparser.h"

namespace {

QStringList splitOutsideQuotes(const QString &text, QChar separator)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        // The quote character toggles quoting and is still kept in the part, so `a;"b;c";d` gives
        // `a`, `"b;c"` and `d`; an unmatched quote keeps everything after it in one part.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part is appended even when empty, so the result is never empty and "a;" gives "a"
    // and "".
    parts << current;
    return parts;
}

QString unquote(const QString &param)
{
    const QString t = param.trimmed();
    // Only one outer pair is stripped and inner quotes stay; a lone `"` is returned as it is.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        return t.mid(1, t.size() - 2);
    return t;
}

} // namespace

QStringList Scpi::splitCommands(const QString &line)
{
    QStringList commands;
    for (const QString &chunk : splitOutsideQuotes(line, QLatin1Char(';'))) {
        const QString t = chunk.trimmed();
        if (!t.isEmpty())
            commands << t;
    }
    return commands;
}

ScpiCommand Scpi::parse(const QString &command)
{
    ScpiCommand cmd;
    cmd.text = command.trimmed();
    int split = 0;
    // The header ends at the first whitespace, so "VOLT 12.5" gives header "VOLT" and rest "12.5".
    while (split < cmd.text.size() && !cmd.text.at(split).isSpace())
        ++split;
    QString header = cmd.text.left(split);
    QString rest = cmd.text.mid(split).trimmed();
    if (header.endsWith(QLatin1Char('?'))) {
        cmd.query = true;
        header.chop(1);
    }
    // "SYST:INT:DIO:INP 2?" and "syst:pow rsd?" are queries with parameters.
    if (rest.endsWith(QLatin1Char('?'))) {
        cmd.query = true;
        rest.chop(1);
        rest = rest.trimmed();
    }
    cmd.common = header.startsWith(QLatin1Char('*'));
    if (cmd.common) {
        cmd.keywords << header;
    } else {
        // Without this a leading ':' would produce an empty first keyword that no pattern matches.
        if (header.startsWith(QLatin1Char(':')))
            header.remove(0, 1);
        cmd.keywords = header.split(QLatin1Char(':'));
    }
    if (!rest.isEmpty()) {
        for (const QString &p : splitOutsideQuotes(rest, QLatin1Char(',')))
            cmd.params << unquote(p);
    }
    return cmd;
}

void HeaderTable::add(const QString &pattern, int id)
{
    Entry entry;
    entry.id = id;
    QString normalised = pattern;
    // Moves the bracket inside the colon-delimited token: "OUTPut[:STATe]" becomes
    // "OUTPut:[STATe]", splitting into "OUTPut" and "[STATe]".
    normalised.replace(QLatin1String("[:"), QLatin1String(":["));
    for (QString token : normalised.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        Keyword k;
        if (token.startsWith(QLatin1Char('[')) && token.endsWith(QLatin1Char(']'))) {
            k.optional = true;
            token = token.mid(1, token.size() - 2);
        }
        QStringList spellings = token.split(QLatin1Char('|'));
        const QString main = spellings.takeFirst();
        // The short form is the leading run of non-lowercase characters: "SOURce" gives "SOUR",
        // while "CV" gives short and long forms both "CV".
        int capitals = 0;
        while (capitals < main.size() && !main.at(capitals).isLower())
            ++capitals;
        k.shortForm = main.left(capitals).toUpper();
        k.longForm = main.toUpper();
        for (const QString &alias : spellings)
            k.aliases << alias.toUpper();
        entry.keywords << k;
    }
    m_entries << entry;
}

bool HeaderTable::keywordMatches(const Keyword &k, const QString &upper)
{
    return upper == k.shortForm || upper == k.longForm || k.aliases.contains(upper);
}

bool HeaderTable::matchFrom(const QVector<Keyword> &pattern, int pi, const QStringList &typed, int ti)
{
    if (pi == pattern.size())
        return ti == typed.size();
    const Keyword &k = pattern.at(pi);
    // Consumes the typed keyword first and backtracks if the rest of the pattern then fails.
    if (ti < typed.size() && keywordMatches(k, typed.at(ti).toUpper())
        && matchFrom(pattern, pi + 1, typed, ti + 1))
        return true;
    // An optional keyword may be skipped without consuming input: typed "VOLT" fails "[SOURce]",
    // so "[SOURce]" is skipped and "VOLT" then matches "VOLTage".
    return k.optional && matchFrom(pattern, pi + 1, typed, ti);
}

int HeaderTable::match(const QStringList &keywords) const
{
    for (const Entry &e : m_entries) {
        if (matchFrom(e.keywords, 0, keywords, 0))
            return e.id;
    }
    return -1;
}
