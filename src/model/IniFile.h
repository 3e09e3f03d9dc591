#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The settings file's own INI rules, kept in memory between one load and one save: section and key
// names match without regard to case; a value read loses the blanks around it and one pair of
// enclosing quotes, and is cut to 2047 characters; a value written that would lose either is put in
// quotes; a new key goes at the end of its section, a new
// section at the end of the file. Windows-1252 bytes, CR LF lines. Lines we do not understand are
// kept as they are.
class IniFile
{
public:
    static constexpr int kMaxValueLength = 2047;

    // A missing file gives an empty document. Throws PixError when the file exists but cannot be read.
    void load(const QString& path);
    // Writes the whole document at once through a temporary file; throws PixError on failure.
    void save(const QString& path) const;

    QByteArray toBytes() const;
    void setBytes(const QByteArray& bytes);

    bool hasKey(const QString& section, const QString& key) const;
    // The key names of a section in file order, each once, as the file spells them.
    QStringList keys(const QString& section) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"; anything else gives def.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Read as an integer: not 0 is true.
    bool readBool(const QString& section, const QString& key, bool def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);
    void deleteKey(const QString& section, const QString& key);

    // The integer rule of readInteger, for values found inside other texts. Hexadecimal takes up to
    // 32 bits and wraps to a negative number above $7FFFFFFF, as colours are stored.
    static std::optional<int> parseInteger(const QString& text);

private:
    struct Section
    {
        qsizetype header = -1; // line of "[name]"
        qsizetype end = 0;     // first line after the section
    };
    std::optional<Section> findSection(const QString& section) const;
    qsizetype findKey(const Section& s, const QString& key) const;
    std::optional<QString> rawValue(const QString& section, const QString& key) const;

    QStringList m_lines;
};
