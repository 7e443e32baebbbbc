// SCPI text handling of the simulated power supply: splitting a received line
// into commands, taking a command apart, and matching headers against a table
// of long-form headers.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct ScpiCommand {
    QString text;          // the command as received, trimmed
    QStringList keywords;  // header keywords as typed (a common command is one keyword "*IDN")
    bool common = false;   // header begins with '*'
    bool query = false;    // "?" after the header or after the last parameter
    QStringList params;    // comma-separated, trimmed, surrounding quotes removed
};

namespace Scpi {
// Splits at ';' outside double quotes; empty chunks (e.g. after a last ';') are dropped.
QStringList splitCommands(const QString &line);
ScpiCommand parse(const QString &command);
}

// Headers are written in long form with the short form in capitals, optional
// keywords in brackets and extra accepted spellings after '|', for example
// "[SOURce]:POWer|POWE:MAXimum" or "OUTPut[:STATe]".
class HeaderTable {
public:
    void add(const QString &pattern, int id);
    int match(const QStringList &keywords) const; // -1 when no header matches

private:
    struct Keyword {
        QString shortForm;
        QString longForm;
        QStringList aliases;
        bool optional = false;
    };
    struct Entry {
        QVector<Keyword> keywords;
        int id = -1;
    };
    static bool keywordMatches(const Keyword &k, const QString &upper);
    static bool matchFrom(const QVector<Keyword> &pattern, int pi, const QStringList &typed, int ti);

    QVector<Entry> m_entries;
};
