// The simulator's SCPI handling: splitting and taking commands apart (with a
// round trip of commands built from the parts), then whole lines run on a
// simulated unit of each kind.
#include <QStringList>

#include "fuzzcheck.h"
#include "scpiparser.h"
#include "simdevice.h"

namespace {

constexpr int MaxReply = 64 * 1024;   // no reply the unit gives comes near this

void CheckSplitAndParse(const QString &line)
{
    const QString shown = Shown(line);
    for (const QString &c : Scpi::splitCommands(line)) {
        FUZZ_CHECK(!c.isEmpty() && c == c.trimmed(), shown);
        FUZZ_CHECK(line.contains(c), shown);
        const ScpiCommand cmd = Scpi::parse(c);
        FUZZ_CHECK(cmd.text == c && !cmd.keywords.isEmpty(), shown);
        FUZZ_CHECK(!cmd.common || (cmd.keywords.size() == 1 && cmd.keywords.first().startsWith(QLatin1Char('*'))),
                   shown);
    }
}

// Keywords and plain parameters put together as a unit's user would type them.
void CheckRoundTrip(FuzzInput &in)
{
    static const char *const words[] = {"SOUR", "volt", "MEAS", "curr", "x1", "syst", "Err", "OUTP"};
    static const char *const params[] = {"1.5", "ON", "\"a;b,c\"", "2", "MAX", "-0.25", "\"\""};
    const int nWords = 1 + in.byte() % 4;
    QStringList keywords;
    for (int i = 0; i < nWords; ++i)
        keywords << QLatin1String(words[in.byte() % 8]);
    if (in.byte() & 1)
        keywords = QStringList{QStringLiteral("*IDN")};   // a common command stands alone
    QStringList ps;
    const int nParams = in.byte() % 4;
    for (int i = 0; i < nParams; ++i)
        ps << QLatin1String(params[in.byte() % 7]);
    const bool query = in.flag();
    QString text = keywords.join(QLatin1Char(':')) + (query ? QStringLiteral("?") : QString());
    if (!ps.isEmpty())
        text += QLatin1Char(' ') + ps.join(QStringLiteral(", "));

    const QStringList split = Scpi::splitCommands(QStringLiteral("  ") + text + QStringLiteral(" ;; ") + text + QLatin1Char(';'));
    FUZZ_CHECK(split.size() == 2 && split.at(0) == text && split.at(1) == text, Shown(text));
    const ScpiCommand cmd = Scpi::parse(text);
    QStringList unquoted;
    for (QString p : ps) {
        if (p.startsWith(QLatin1Char('"')))
            p = p.mid(1, p.size() - 2);
        unquoted << p;
    }
    FUZZ_CHECK(cmd.keywords == keywords && cmd.params == unquoted && cmd.query == query, Shown(text));
}

void RunLines(FuzzInput &in)
{
    static const SimProfile profiles[] = {SimProfile::Plain, SimProfile::Cp, SimProfile::PscEth,
                                          SimProfile::PscEthP300, SimProfile::Slave, SimProfile::NonDelta};
    SimDevice device(simProfileData(profiles[in.byte() % 6]));
    qint64 now = 0;
    for (const QByteArray &line : in.rest().split('\n')) {
        // Lines come a little apart, sometimes seconds apart (watchdog, sequences).
        now += 1 + (line.isEmpty() ? 0 : qint64(uint8_t(line.at(0))) * 37);
        const std::optional<QString> reply = device.executeLine(QString::fromUtf8(line), now);
        FUZZ_CHECK(!reply || reply->size() < MaxReply, Shown(QString::fromUtf8(line)));
        device.advance(now);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if (mode == 1) {
        CheckRoundTrip(in);
        return 0;
    }
    if (mode == 2) {
        RunLines(in);
        return 0;
    }
    CheckSplitAndParse(QString::fromUtf8(in.rest()));
    return 0;
}
