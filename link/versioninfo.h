// The program's version block: file version and the string table that the help
// output and the About box show.
#pragma once

#include <QString>
#include <QStringList>

QString FileVersionText();
QString DescriptionText();
QString CompanyText();
QString CopyrightText();
QString TrademarksText();
QString VersionValue(const QString &key);
// Fills list with key=value pairs of the non-blank entries; false when there is no block.
bool VersionStringList(QStringList &list);
