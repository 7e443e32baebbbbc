// The command line: arguments (NUL-separated in the input) against a plain
// search for the last matching option, values given in each form read back,
// and the address and port checks the values go through.
#include <QStringList>

#include "emnet.h"
#include "fuzzcheck.h"
#include "startup.h"

namespace {

struct Option {
    char shortName;
    const char *longName;
};
const Option Options[] = {{'l', "left"}, {'u', "upper"},   {'a', "address"},   {'p', "port"},
                          {'t', "title"}, {'f', "fast"},   {'b', "bar"},       {'n', "noconnect"},
                          {'c', "connect"}, {'d', "discovery"}, {'s', "search"}};

// The value the last "-x", "--long" or "--long=..." gives.
QString RefValue(const QStringList &args, const Option &o, bool &found)
{
    const QString s = QStringLiteral("-") + QLatin1Char(o.shortName);
    const QString l = QStringLiteral("--") + QLatin1String(o.longName);
    found = false;
    for (int i = args.size() - 1; i >= 0; --i) {
        const QString &a = args.at(i);
        if (a.startsWith(l + QLatin1Char('='))) {
            found = true;
            return a.mid(l.size() + 1);
        }
        if (a == l) {
            found = true;
            return QString();
        }
        if (a == s) {
            found = true;
            return args.value(i + 1);
        }
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QByteArray raw = in.rest();
    QStringList args;
    for (const QByteArray &a : raw.split('\0'))
        args << QString::fromLocal8Bit(a);
    const QString shown = Shown(args.join(QLatin1Char('|')));

    const CommandLine cmd(args);
    for (const Option &o : Options) {
        bool found = false;
        const QString value = RefValue(args, o, found);
        const QString longName = QLatin1String(o.longName);
        FUZZ_CHECK(cmd.hasOption(o.shortName, longName) == found, shown + QLatin1Char(' ') + longName);
        FUZZ_CHECK(cmd.optionValue(o.shortName, longName) == value, shown + QLatin1Char(' ') + longName);
    }

    // A value given last, in either form, is the one read back.
    const Option &o = Options[mode % 11];
    const QString value = args.last();
    const QString longName = QLatin1String(o.longName);
    const QString shortName = QStringLiteral("-") + QLatin1Char(o.shortName);
    const CommandLine shortForm(args + QStringList{shortName, value});
    // A value that is itself the option is taken as the option.
    const bool isOption = value == shortName || value == QStringLiteral("--") + longName
        || value.startsWith(QStringLiteral("--") + longName + QLatin1Char('='));
    FUZZ_CHECK(isOption || shortForm.optionValue(o.shortName, longName) == value, shown);
    const CommandLine longForm(args + QStringList{QStringLiteral("--") + longName + QLatin1Char('=') + value});
    FUZZ_CHECK(longForm.optionValue(o.shortName, longName) == value && longForm.hasOption(o.shortName, longName),
               shown);

    // The address and port given go to the communication window's checks.
    const QString address = cmd.optionValue('a', QStringLiteral("address"));
    if (IsValidHostText(address))
        FUZZ_CHECK(!address.isEmpty() && address.size() <= 253, shown);
    const QString port = cmd.optionValue('p', QStringLiteral("port"));
    long long p = 0;
    FUZZ_CHECK(PortFromText(port) == (RefInt(port, p) && p >= 1 && p <= 65535 ? p : 0), shown);

    QByteArray out;
    const bool early = EarlyRequest(args, out);
    const bool expected = args.first().contains(QLatin1Char('?')) || args.first() == QLatin1String("-v");
    FUZZ_CHECK(early == expected && early == !out.isEmpty(), shown);
    return 0;
}
