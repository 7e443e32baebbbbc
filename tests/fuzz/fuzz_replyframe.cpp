// The framing of the unit's replies: queries and answers counted against a
// plain count; N answers on one line and on N lines count the same, survive
// the dropping of a late answer before them, and give the same reply text
// (and so the same poll fields); dropping never invents or reorders bytes.
#include <QStringList>

#include "fuzzcheck.h"
#include "linkproto.h"
#include "replyframe.h"

namespace {

void CheckAny(FuzzInput &in)
{
    const int answers = int(in.byte() % 8);
    const QByteArray lines = in.rest();
    const QString shown = Shown(QString::fromLatin1(lines.left(300)));
    FUZZ_CHECK(CountAnswers(lines) == lines.count('\n') + lines.count(';'), shown);
    const QString command = QString::fromUtf8(lines);
    int queries = 0;
    for (const QString &c : command.split(QLatin1Char(';')))
        queries += c.contains(QLatin1Char('?'));
    FUZZ_CHECK(CountQueries(command) == queries, shown);

    // What stays is a tail of what came, ending where it ended.
    const QByteArray kept = DropLeadingSurplus(lines, answers);
    FUZZ_CHECK(lines.endsWith(kept), shown);
    FUZZ_CHECK(kept.size() == lines.size() || lines.at(lines.size() - kept.size() - 1) == '\n', shown);
    FUZZ_CHECK(kept == lines || CountAnswers(kept) >= answers, shown);
}

void CheckForms(FuzzInput &in)
{
    const int n = 1 + in.byte() % 8;
    QList<QByteArray> answers;
    bool anyText = false;
    for (int i = 0; i < n; ++i) {
        QByteArray a = in.bytes(in.byte() % 12);
        for (char &c : a) {
            if (c == ';' || c == '\n' || c == '\r')
                c = 'x';
        }
        anyText = anyText || !a.trimmed().isEmpty();
        answers << a;
    }
    // A late answer to an earlier line, already whole, may come first.
    QByteArray late = in.bytes(in.byte() % 12);
    for (char &c : late) {
        if (c == '\n' || c == '\r')
            c = 'x';
    }
    const bool withLate = in.flag() && !late.trimmed().isEmpty() && anyText;

    QByteArray oneLine = answers.at(0), perLine;
    for (int i = 1; i < n; ++i)
        oneLine += ';' + answers.at(i);
    oneLine += '\n';
    for (const QByteArray &a : answers)
        perLine += a + '\n';
    QString shown;
    for (const QByteArray &a : answers)
        shown += Shown(QString::fromLatin1(a)) + QLatin1Char(' ');

    FUZZ_CHECK(CountAnswers(oneLine) == n && CountAnswers(perLine) == n, shown);
    QByteArray one = oneLine, per = perLine;
    if (withLate) {
        one = DropLeadingSurplus(late + '\n' + oneLine, n);
        per = DropLeadingSurplus(late + '\n' + perLine, n);
        FUZZ_CHECK(one == oneLine, shown + QStringLiteral(" late ") + Shown(QString::fromLatin1(late)));
        FUZZ_CHECK(per == perLine, shown + QStringLiteral(" late ") + Shown(QString::fromLatin1(late)));
    } else {
        FUZZ_CHECK(DropLeadingSurplus(oneLine, n) == oneLine && DropLeadingSurplus(perLine, n) == perLine, shown);
    }
    const QString textOne = ReplyText(one), textPer = ReplyText(per);
    FUZZ_CHECK(textOne == textPer, shown);

    PollLayout layout;
    layout.dioSlot = in.byte() % 5;
    const PollFields a = ParsePollReply(textOne, layout), b = ParsePollReply(textPer, layout);
    FUZZ_CHECK(a.watchdog == b.watchdog && a.statusA == b.statusA && a.statusB == b.statusB
                   && a.inputs == b.inputs && (a.voltage == b.voltage || (a.voltage != a.voltage && b.voltage != b.voltage)),
               shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() & 1)
        CheckForms(in);
    else
        CheckAny(in);
    return 0;
}
