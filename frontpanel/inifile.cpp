#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVector>
#include <QPair>

// Only the byte-string parser is used: texts are UTF-8 and converted by Qt.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <string>

#include "numtext.h"
#include "textutilu.h"

qint32 ToThousandths(double value)
{
    if (std::isnan(value))
        return 0;
    const qint64 r = Round(value * 1000.0);
    if (r > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (r < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

double FromThousandths(qint64 stored)
{
    return double(stored) * 0.001;
}

bool ParseIniInteger(const QString &text, qint32 &out)
{
    const QString t = text.trimmed();
    int i = 0;
    const int n = t.size();
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && t[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && t[i] == QLatin1Char('0')
               && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    // Magnitude up to 2^31 fits the negative bound; anything longer fails.
    const qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 v = 0;
    for (; i < n; ++i) {
        const ushort c = t[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * base + digit;
        if (v > limit)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<qint32>::max())
        return false;
    out = qint32(v);
    return true;
}

struct IniFile::Impl {
    CSimpleIniA ini;
    // Comment lines after a section's last entry, up to the next section or
    // the end of the file, by section name in lower case (as the parser
    // compares names). The parser would give them to the next section, or
    // drop them at the end of the file; kept here, they stay where they were.
    std::map<std::string, std::string> tails;
    Impl() : ini(/*utf8*/ true, /*multiKey*/ false, /*multiLine*/ false)
    {
        ini.SetSpaces(false);
        ini.SetQuotes(false);
        ini.SetAllowKeyOnly(false);
    }
};

namespace {

std::string Utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

// A value must stay on its line.
std::string OneLine(const QString &s)
{
    std::string out = Utf8(s);
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

IniFile::IniFile() : d(new Impl) {}

IniFile::~IniFile() = default;

void IniFile::clear()
{
    d->ini.Reset();
    d->tails.clear();
}

IniFile::LoadResult IniFile::load(const QString &path, QString *error)
{
    clear();
    QFile f(path);
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return LoadResult::Failed;
    }
    if (f.size() > MaxFileBytes) {
        if (error)
            *error = QStringLiteral("File too large: %1").arg(path);
        return LoadResult::Failed;
    }
    const QByteArray bytes = f.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        if (error)
            *error = QStringLiteral("File too large: %1").arg(path);
        return LoadResult::Failed;
    }
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return LoadResult::Failed;
    }
    loadData(bytes);
    return LoadResult::Loaded;
}

void IniFile::loadData(const QByteArray &data)
{
    clear();
    // The parser stops at a NUL (a line break in its place keeps the rest),
    // and files keys after an unclosed "[name" line under a bogus section;
    // such a line is dropped, so its keys stay with the section before. A
    // lone CR ends a line for the parser too.
    QByteArray text = data;
    text.replace('\0', '\n');
    // Comment lines since the last entry, taken out of the parser's way once
    // they turn out to end a section.
    std::string section;
    bool inSection = false;
    QVector<QPair<int, int>> pending;
    auto keepTail = [&] {
        std::string &tail = d->tails[Lower(section)];
        for (const auto &line : pending) {
            tail.append(text.constData() + line.first, size_t(line.second - line.first)).append(1, '\n');
            for (int k = line.first; k < line.second; ++k)
                text[k] = ' ';
        }
        pending.clear();
    };
    int start = 0;
    while (start < text.size()) {
        int end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        // A byte order mark that starts a name (two files joined, say) would
        // vanish from it when the name becomes a QString, leaving the key
        // unreachable: it goes as it does at the start of the file.
        auto skipBlanksAndMark = [&text, end](int i) {
            for (;;) {
                if (i < end && (text[i] == ' ' || text[i] == '\t')) {
                    ++i;
                } else if (end - i >= 3 && text.at(i) == '\xEF' && text.at(i + 1) == '\xBB'
                           && text.at(i + 2) == '\xBF') {
                    text[i] = text[i + 1] = text[i + 2] = ' ';
                    i += 3;
                } else {
                    return i;
                }
            }
        };
        const int i = skipBlanksAndMark(start);
        if (i < end && text[i] == '[') {
            skipBlanksAndMark(i + 1);
            // Searched within the line only: a file of many "[" lines stays linear.
            if (!std::memchr(text.constData() + i, ']', size_t(end - i))) {
                for (int k = start; k < end; ++k)
                    text[k] = ' ';
            }
        }
        if (i >= end || text[i] == ' ') {
            // blank, or a dropped section line
        } else if (text[i] == ';' || text[i] == '#') {
            if (inSection)
                pending.append({i, end});
        } else if (text[i] == '[') {
            if (inSection)
                keepTail();
            int a = i + 1;
            while (a < end && (text[a] == ' ' || text[a] == '\t'))
                ++a;
            int b = a;
            while (text[b] != ']')
                ++b;
            while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t'))
                --b;
            section.assign(text.constData() + a, size_t(b - a));
            inSection = true;
        } else {
            pending.clear();   // the parser gives them to this entry
        }
        start = end + 1;
    }
    if (inSection)
        keepTail();
    d->ini.LoadData(text.constData(), size_t(text.size()));
}

QByteArray IniFile::data() const
{
    std::string out;
    d->ini.Save(out, /*addSignature*/ false);
    QByteArray bytes(out.data(), int(out.size()));
    // One blank line between sections is enough.
    bytes.replace("\n\n\n[", "\n\n[");
    if (d->tails.empty())
        return bytes;

    // Each section's tail goes back behind its last entry; the tail of a
    // section no longer there goes to the end.
    std::map<std::string, std::string> left = d->tails;
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray result;
    std::string current;   // lines before the first section: the nameless one
    auto putTail = [&] {
        const auto it = left.find(Lower(current));
        if (it == left.end())
            return;
        int blanks = 0;
        while (result.endsWith("\n\n")) {
            result.chop(1);
            ++blanks;
        }
        result.append(it->second.data(), int(it->second.size()));
        result.append(blanks, '\n');
        left.erase(it);
    };
    for (const QByteArray &line : lines) {
        if (line.startsWith('[') && line.endsWith(']')) {
            putTail();
            current = line.mid(1, line.size() - 2).toStdString();
        }
        result += line + '\n';
    }
    putTail();
    for (const auto &rest : left)
        result.append(rest.second.data(), int(rest.second.size()));
    return result;
}

bool IniFile::save(const QString &path, QString *error) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = data();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        f.cancelWriting();
        return false;
    }
    return true;
}

bool IniFile::hasSection(const QString &section) const
{
    return d->ini.GetSection(Utf8(section).c_str()) != nullptr;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return d->ini.GetValue(Utf8(section).c_str(), Utf8(key).c_str(), nullptr) != nullptr;
}

QStringList IniFile::sections() const
{
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto &e : names)
        out << QString::fromUtf8(e.pItem);
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllKeys(Utf8(section).c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto &e : names)
        out << QString::fromUtf8(e.pItem);
    return out;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const char *v = d->ini.GetValue(Utf8(section).c_str(), Utf8(key).c_str(), nullptr);
    if (!v || !*v)
        return def;
    // UTF-8 decoding drops a byte order mark that starts the value, and the
    // blanks behind it would then start the value read; trimmed as the parser
    // trims, so what is read is written and read back unchanged.
    const char *text = v;
    while (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        while (*text == ' ' || *text == '\t')
            ++text;
    }
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    if (n == 0)
        return def;
    return TextFromBytes(text, int(n));
}

qint32 IniFile::readInt(const QString &section, const QString &key, qint32 def) const
{
    const QString v = readString(section, key);
    qint32 out;
    if (v.isEmpty() || !ParseIniInteger(v, out))
        return def;
    return out;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const QString v = readString(section, key);
    if (v.isEmpty())
        return def;
    return v.startsWith(QLatin1Char('1'));
}

double IniFile::readThousandths(const QString &section, const QString &key, qint32 defStored) const
{
    return FromThousandths(readInt(section, key, defStored));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    d->ini.SetValue(Utf8(section).c_str(), Utf8(key).c_str(), OneLine(value).c_str());
}

void IniFile::writeInt(const QString &section, const QString &key, qint64 value)
{
    d->ini.SetValue(Utf8(section).c_str(), Utf8(key).c_str(), std::to_string(value).c_str());
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    d->ini.SetValue(Utf8(section).c_str(), Utf8(key).c_str(), value ? "1" : "0");
}

void IniFile::writeThousandths(const QString &section, const QString &key, double value)
{
    writeInt(section, key, ToThousandths(value));
}

void IniFile::eraseSection(const QString &section)
{
    // The comments behind the section's entries stay where they are: behind
    // the section before it.
    const std::string name = Lower(Utf8(section));
    const auto tail = d->tails.find(name);
    if (tail != d->tails.end() && d->ini.GetSection(Utf8(section).c_str())) {
        CSimpleIniA::TNamesDepend names;
        d->ini.GetAllSections(names);
        names.sort(CSimpleIniA::Entry::LoadOrder());
        std::string before;
        for (const auto &e : names) {
            if (Lower(e.pItem) == name)
                break;
            before = e.pItem;
        }
        const std::string text = tail->second;
        d->tails.erase(tail);
        d->tails[Lower(before)] += text;
    }
    d->ini.Delete(Utf8(section).c_str(), nullptr);
}

void IniFile::eraseKey(const QString &section, const QString &key)
{
    d->ini.Delete(Utf8(section).c_str(), Utf8(key).c_str());
}
