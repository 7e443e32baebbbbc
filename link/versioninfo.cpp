/*
 * Holds the program's version data in the program itself: a four-part file version and a list of
 * key and value strings, built once on first use. VersionStringList turns the non-blank strings
 * into "key=value" lines, VersionValue looks one key up among them, and the named getters wrap
 * VersionValue. Every text handed out is cut to 255 characters.
 */
#include "versioninfo.h"

#include <QPair>

namespace {

// The block is compiled into the program, so it is always present.
struct VersionBlock {
    // FileVersionText reads only these numbers, not the FileVersion string below.
    quint16 fileVersion[4] = {1, 14, 90, 410};
    // Entries left empty are skipped by VersionStringList, so VersionValue gives an empty text for
    // them.
    QList<QPair<QString, QString>> strings = {
        {QStringLiteral("CompanyName"), QStringLiteral("Varnik Tolvrek Service")},
        {QStringLiteral("FileDescription"),
         QStringLiteral("Varnik PSU Control for Delta Elektronika BV PSU's Quorvin series ")},
        {QStringLiteral("FileVersion"), QStringLiteral("1.14.90.410")},
        {QStringLiteral("InternalName"), QString()},
        {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright (C) Varnik Tolvrek Service")},
        {QStringLiteral("LegalTrademarks"), QStringLiteral("Zenvold, Quorvin")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("vpqpanel-ZENVOLD")},
        {QStringLiteral("ProductName"), QStringLiteral("Varnik PSU Control Quorvin")},
        {QStringLiteral("ProductVersion"), QString()},
        {QStringLiteral("Comments"), QString()},
    };
};

const VersionBlock &block()
{
    // A function-local static, so it is built on the first call and shared afterwards.
    static const VersionBlock b;
    return b;
}

QString cut255(const QString &s) { return s.left(255); }

} // namespace

bool VersionStringList(QStringList &list)
{
    list.clear();
    for (const auto &entry : block().strings) {
        if (entry.second.trimmed().isEmpty())
            continue;
        const QString prefix = entry.first + QLatin1Char('=');
        bool replaced = false;
        // A key seen again overwrites its earlier line in place. Each key therefore appears once,
        // at the position of its first non-blank entry.
        for (QString &line : list) {
            if (line.startsWith(prefix)) {
                line = prefix + entry.second;
                replaced = true;
            }
        }
        if (!replaced)
            list << prefix + entry.second;
    }
    return true;
}

QString VersionValue(const QString &key)
{
    QStringList list;
    if (!VersionStringList(list))
        return QStringLiteral("N/A");
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : list)
        if (line.startsWith(prefix))
            return cut255(line.mid(prefix.size()));
    return QString();
}

QString FileVersionText()
{
    const auto &v = block().fileVersion;
    return cut255(QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]));
}

QString DescriptionText() { return VersionValue(QStringLiteral("FileDescription")); }
QString CompanyText() { return VersionValue(QStringLiteral("CompanyName")); }
QString CopyrightText() { return VersionValue(QStringLiteral("LegalCopyright")); }
QString TrademarksText() { return VersionValue(QStringLiteral("LegalTrademarks")); }
