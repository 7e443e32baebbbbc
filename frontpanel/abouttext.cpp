/*
 * Builds the About box text from compile-time constants, the running kernel's identity and system
 * queries, joined into one string of lines. BuildLibcVersion is computed once, when this file's
 * statics are initialised, while AboutText gathers everything else afresh on each call. Each call
 * first runs ReadBoardInfo and only then builds the lines that use CpuName and BoardModel.
 */
#include "abouttext.h"

#include <QStringList>
#include <sys/utsname.h>

#include "buildinfo.h"
#include "globalsu.h"
#include "sysinfou.h"
#include "versioninfo.h"

namespace {

// The text comes from the C library headers at compile time, so it names the library the program
// was built against; a C library without these two macros gives "unknown".
QString buildLibc()
{
#if defined(__GLIBC__) && defined(__GLIBC_MINOR__)
    return QStringLiteral("%1.%2").arg(__GLIBC__).arg(__GLIBC_MINOR__);
#else
    return QStringLiteral("unknown");
#endif
}

struct KernelId {
    QString sysname, release, machine;
};

// When uname fails, all three fields stay empty, so the Machine and Kernel lines show only their
// labels and separators.
KernelId readKernelId()
{
    KernelId k;
    struct utsname u;
    if (uname(&u) == 0) {
        k.sysname = QString::fromLocal8Bit(u.sysname);
        k.release = QString::fromLocal8Bit(u.release);
        k.machine = QString::fromLocal8Bit(u.machine);
    }
    return k;
}

} // namespace

const QString BuildLibcVersion = buildLibc();

QString AboutText()
{
    ReadBoardInfo();
    const KernelId kernel = readKernelId();
    // Eighteen entries: each empty string becomes a blank line, and the last empty entry plus the
    // line feed added below puts a blank line before the splash text.
    const QStringList lines = {
        DescriptionText(),
        QString(),
        QStringLiteral("Version:"),
        FileVersionText() + QStringLiteral(" Build ") + BuildDateText(),
        CompanyText(),
        CopyrightText(),
        TrademarksText(),
        QString(),
        QStringLiteral("Compiled:"),
        GuiLibraryText() + QStringLiteral(", ") + CompilerText() + QStringLiteral(", ") + TargetText(),
        QStringLiteral("Widget: ") + WidgetSetText() + QStringLiteral(", libc: ") + BuildLibcVersion,
        BuildFlagsText(),
        QString(),
        QStringLiteral("Machine: ") + kernel.sysname + QLatin1Char(' ') + kernel.machine,
        CpuName + QLatin1Char(' ') + BoardModel,
        QStringLiteral("Kernel: ") + kernel.release + QStringLiteral(", ") + GetOsName() +
            QStringLiteral(", libc: ") + GetLibcVersion(),
        GetDesktopName() + QStringLiteral(" @ ") + GetSessionType(),
        QString(),
    };
    // The last line, splash and help text, has no line feed of its own.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + SplashText + HelpText;
}
