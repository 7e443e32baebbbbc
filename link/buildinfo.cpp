/*
 * Builds short texts that describe the build: compiler, target processor and system, Qt version,
 * build date and time, and pointer width with floating-point unit. Values handed in by the build
 * system are used where present; otherwise the compiler's predefined macros fill them in. Every
 * text that can vary passes through cut255, so none exceeds 255 characters.
 */
#include "buildinfo.h"

#include <QtGlobal>

// The definitions come from the build system; a build without them still compiles.
#ifndef VPQ_BUILD_TIME
#define VPQ_BUILD_TIME __TIME__
#endif
#ifndef VPQ_QT_VERSION
#define VPQ_QT_VERSION QT_VERSION_STR
#endif
#ifndef VPQ_TARGET_CPU
#define VPQ_TARGET_CPU ""
#endif
#ifndef VPQ_TARGET_OS
#define VPQ_TARGET_OS ""
#endif

namespace {

// Keeps at most the first 255 characters; shorter strings come back unchanged.
QString cut255(const QString &s) { return s.left(255); }

// The processor the compiler generated code for, used when the build system
// did not name one.
QString compiledCpu()
{
#if defined(__aarch64__)
    return QStringLiteral("aarch64");
#elif defined(__arm__)
    return QStringLiteral("arm");
#elif defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#elif defined(__riscv)
    return QStringLiteral("riscv");
#elif defined(__powerpc64__)
    return QStringLiteral("ppc64");
#else
    return QStringLiteral("unknown");
#endif
}

QString compiledOs()
{
#if defined(__linux__)
    return QStringLiteral("Linux");
#elif defined(__FreeBSD__)
    return QStringLiteral("FreeBSD");
#elif defined(__APPLE__)
    return QStringLiteral("Darwin");
#elif defined(_WIN32)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("unknown");
#endif
}

#ifndef VPQ_BUILD_DATE
// The compiler's "Mmm dd yyyy" as "yyyy/mm/dd".
QString compilerDate()
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const QString raw = QStringLiteral(__DATE__);
    // Each abbreviation takes three characters of the table, so its index divided by three gives
    // the zero-based month: "Mar" is found at 6, and 6 / 3 + 1 = 3.
    const int month = QString::fromLatin1(months).indexOf(raw.left(3)) / 3 + 1;
    // The compiler pads a one-digit day with a space, so " 5" trims to "5" before it is converted
    // to 5.
    const int day = raw.mid(4, 2).trimmed().toInt();
    // Month and day are padded with zeros to two digits, so 3 becomes "03".
    return QStringLiteral("%1/%2/%3")
        .arg(raw.mid(7, 4))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}
#endif

} // namespace

QString WidgetSetText() { return QStringLiteral("qt5"); }

QString CompilerText()
{
#if defined(__clang__)
    return cut255(QStringLiteral("Clang %1.%2.%3")
                      .arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__));
#elif defined(__GNUC__)
    return cut255(QStringLiteral("GCC %1.%2.%3")
                      .arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__));
#elif defined(_MSC_VER)
    return cut255(QStringLiteral("MSVC %1").arg(_MSC_FULL_VER));
#else
    return QStringLiteral("unknown compiler");
#endif
}

QString TargetText()
{
    QString cpu = QStringLiteral(VPQ_TARGET_CPU);
    QString os = QStringLiteral(VPQ_TARGET_OS);
    // An empty macro, which is the default above, means the build system named nothing, so the
    // compiler's own target is used.
    if (cpu.isEmpty())
        cpu = compiledCpu();
    if (os.isEmpty())
        os = compiledOs();
    return cut255(cpu + QStringLiteral(" - ") + os);
}

QString GuiLibraryText() { return cut255(QStringLiteral("Qt " VPQ_QT_VERSION)); }

QString BuildDateTextFrom(const QString &date, const QString &time)
{
    QString d = date;
    // Turns "yyyy/mm/dd" into "yyyy-mm-dd" before " at " and the time are appended.
    d.replace(QLatin1Char('/'), QLatin1Char('-'));
    return cut255(d + QStringLiteral(" at ") + time);
}

QString BuildDateText()
{
#ifdef VPQ_BUILD_DATE
    const QString date = QStringLiteral(VPQ_BUILD_DATE);
#else
    const QString date = compilerDate();
#endif
    return BuildDateTextFrom(date, QStringLiteral(VPQ_BUILD_TIME));
}

QString BuildFlagsText()
{
    // Pointer size in bytes times 8 gives the bits: 8-byte pointers give " 64b". The leading space
    // is part of the text.
    QString flags = QStringLiteral(" %1b").arg(int(sizeof(void *) * 8));
#if defined(__aarch64__) || (defined(__arm__) && defined(__ARM_PCS_VFP))
    flags += QStringLiteral(" VFP");
#elif defined(__SSE2_MATH__) || defined(_M_X64)
    flags += QStringLiteral(" SSE2");
#elif (defined(__i386__) || defined(__x86_64__)) && !defined(__SOFTFP__)
    flags += QStringLiteral(" x87");
#endif
    return cut255(flags);
}
