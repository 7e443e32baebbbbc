// INI files of the program (configuration and program files): sections in
// brackets and Key=Value lines, kept in the order of the file. A thin layer
// over SimpleIni that gives the reading and writing rules the files rely on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// Round-half-even(value × 1000), clamped to the 32-bit range a reader takes;
// nan gives 0, ±inf the nearest bound.
qint32 ToThousandths(double value);
double FromThousandths(qint64 stored);
// The largest value a thousandths key holds (2147483647 thousandths).
constexpr double MaxThousandthsValue = 2147483.647;

// An integer as the files hold it: optional sign, then decimal digits, or
// "$" / "0x" and hexadecimal digits; blanks around it are ignored. False for
// anything else and for values outside 32 bits.
bool ParseIniInteger(const QString &text, qint32 &out);

class IniFile {
public:
    // Files larger than this are refused rather than read whole.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

    enum class LoadResult { Loaded, Missing, Failed };

    IniFile();
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    // Replaces the content by the file's. A missing file gives an empty
    // document (Missing); an unreadable or oversized one an empty document,
    // Failed and a message in *error.
    LoadResult load(const QString &path, QString *error = nullptr);
    // Replaces the content by this text. CRLF, a UTF-8 BOM, lines without
    // "=", NUL bytes and other junk are tolerated: what parses is kept.
    void loadData(const QByteArray &data);
    void clear();

    // The text as save() writes it: "Key=Value" lines, LF line ends.
    QByteArray data() const;
    // Writes the whole document to path at once; the old file stays intact
    // when the write fails (false, message in *error).
    bool save(const QString &path, QString *error = nullptr) const;

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    QStringList sections() const;                   // file order
    QStringList keys(const QString &section) const; // file order

    // A missing key or an empty value gives def.
    QString readString(const QString &section, const QString &key,
                       const QString &def = QString()) const;
    // def also when the value is not an integer (ParseIniInteger).
    qint32 readInt(const QString &section, const QString &key, qint32 def) const;
    // True when the value begins with "1".
    bool readBool(const QString &section, const QString &key, bool def) const;
    // The stored integer × 0.001; defStored when missing, empty or not an integer.
    double readThousandths(const QString &section, const QString &key, qint32 defStored) const;

    // An existing key keeps its place; a new one goes to the end of its
    // section, a new section to the end of the file. Line breaks in a value
    // become blanks, so one key can never spill into further lines.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInt(const QString &section, const QString &key, qint64 value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeThousandths(const QString &section, const QString &key, double value);
    // The section and all its keys; written again, it comes at the end.
    // Comment lines behind a section's last entry stay there, also those of
    // an erased section (behind the section before it).
    void eraseSection(const QString &section);
    void eraseKey(const QString &section, const QString &key);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
