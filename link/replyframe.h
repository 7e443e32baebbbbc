// Where one reply of the unit ends. A line of N queries is answered either on
// one line of N ';'-separated answers or with one line per answer; both are
// collected until N answers are in. These functions work on what has arrived
// and never read past it.
#pragma once

#include <QByteArray>
#include <QString>

// Queries in a command line: its ';'-separated commands that ask ("?").
int CountQueries(const QString &line);

// Answers in whole lines (each ended by LF, CR already removed): the fields of
// every line, a line without ';' being one answer.
int CountAnswers(const QByteArray &lines);

// Whole lines holding more than `answers` answers start with something that
// came before this reply (a late answer to an earlier line): drops leading
// lines while the rest still holds that many.
QByteArray DropLeadingSurplus(const QByteArray &lines, int answers);
