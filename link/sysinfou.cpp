/*
 * Collects the About box's system texts: the processor family fixed when the program is built, the
 * board model from the device tree, the operating system name from os-release or issue, the
 * desktop and session type from the environment, and the C library version. ReadBoardInfo stores
 * its two texts in the globals CpuName and BoardModel, while every other function returns a fresh
 * text on each call. Each file read takes one line of at most MaxLineBytes, and the *From variants
 * take their paths as parameters.
 */
#include "sysinfou.h"

#include <QFile>
#include <QtGlobal>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

QString CpuName;
QString BoardModel;
const QString FirstLineMissingText = QStringLiteral("(board model not available)");

namespace {

const QString ModelPath = QStringLiteral("/sys/firmware/devicetree/base/model");
const QString OsReleasePath = QStringLiteral("/etc/os-release");
const QString IssuePath = QStringLiteral("/etc/issue");

// Bounds what one line may cost when a path points at something endless.
constexpr qint64 MaxLineBytes = 64 * 1024;

// Chops at most one LF and then at most one CR, so "abc\r\n" gives "abc". The rest is decoded as
// UTF-8.
QString lineFromBytes(QByteArray bytes)
{
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

QString BuildCpuFamily()
{
#if defined(__aarch64__)
    return QStringLiteral("ARM64");
#elif defined(__arm__)
    return QStringLiteral("ARM");
#elif defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#elif defined(__riscv) && __riscv_xlen == 64
    return QStringLiteral("RISCV64");
#elif defined(__riscv)
    return QStringLiteral("RISCV32");
#elif defined(__powerpc64__)
    return QStringLiteral("PowerPC64");
#elif defined(__powerpc__)
    return QStringLiteral("PowerPC");
#elif defined(__mips__)
    return QStringLiteral("MIPS");
#else
    return QStringLiteral("unknown");
#endif
}

void ReadBoardInfoFrom(const QString &modelPath)
{
    // The cuts keep the limits the header promises. The placeholder for a missing model file is
    // short enough to survive the cut to 48.
    CpuName = BuildCpuFamily().left(12);
    BoardModel = ReadFirstLine(modelPath).left(48);
}

void ReadBoardInfo() { ReadBoardInfoFrom(ModelPath); }

QString ReadFirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FirstLineMissingText;
    // Device-tree strings end in NUL.
    QByteArray bytes = f.readLine(MaxLineBytes);
    // Runs before lineFromBytes, so a trailing NUL no longer hides a line end from the chop.
    bytes.replace('\0', QByteArray());
    return lineFromBytes(bytes);
}

QString GetOsNameFrom(const QString &osReleasePath, const QString &issuePath)
{
    QString name;
    QFile osRelease(osReleasePath);
    if (osRelease.open(QIODevice::ReadOnly)) {
        while (!osRelease.atEnd()) {
            // Example: the line PRETTY_NAME="Foo 1" has 19 characters, so mid(13, 5) gives Foo 1.
            // The key test ignores case and matches anywhere in the line.
            const QString line = lineFromBytes(osRelease.readLine(MaxLineBytes));
            // Drops the key with "=" and the opening quote (13 characters) and
            // the closing quote; the last such line wins.
            if (line.toUpper().contains(QLatin1String("PRETTY_NAME")))
                name = line.mid(13, qMax(0, line.size() - 14));
        }
    } else {
        QFile issue(issuePath);
        if (issue.open(QIODevice::ReadOnly))
            name = lineFromBytes(issue.readLine(MaxLineBytes));
        // Appended whether or not issue opened, so when neither file opens the result is a single
        // blank.
        name += QLatin1Char(' ');
    }
    // Removes the two-character sequences backslash-n and backslash-l as written in issue, then
    // the real CR and LF characters.
    name.remove(QLatin1String("\\n"));
    name.remove(QLatin1String("\\l"));
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name;
}

QString GetOsName() { return GetOsNameFrom(OsReleasePath, IssuePath); }

QString GetDesktopName() { return qEnvironmentVariable("XDG_CURRENT_DESKTOP"); }

QString GetSessionType() { return qEnvironmentVariable("XDG_SESSION_TYPE"); }

QString GetLibcVersion()
{
#if defined(__GLIBC__)
    return QString::fromLatin1(gnu_get_libc_version());
#else
    return QStringLiteral("unknown");
#endif
}
