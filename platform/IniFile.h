#pragma once
// An INI file with the behaviour of the Windows profile calls:
// - section and key names compare case-insensitively; the first section or key
//   of a name counts;
// - values are trimmed of surrounding blanks, and a value wholly enclosed in
//   double or single quotes loses the quotes;
// - a missing file reads as empty, so every read gives its default;
// - every write goes to the file at once; other sections, keys, comments and
//   their order stay as they are;
// - every read sees the file's current content, also after another process
//   changed it.
// The file is read as UTF-8 (UTF-16 with a byte-order mark, or Latin-1 when it
// is not valid UTF-8) and written as UTF-8 with CR LF line ends, through a
// temporary file that is renamed into place. Section and key names must not
// hold line breaks, "]" or "=", and values no line breaks: such writes throw
// std::invalid_argument. A failed write throws std::runtime_error.
// One object may be used from several threads.
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <memory>

namespace kv::platform {

class IniFile {
public:
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString FileName() const;
    // value as it must be written to be read back unchanged: in double
    // quotes when it has surrounding blanks or is itself wholly quoted.
    static QString Quoted(const QString &value);

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Decimal, or hexadecimal with "0x" or "$"; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    // A number (not 0 is true) or true/false, yes/no, on/off; anything else gives the default.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    // Writes "1" or "0".
    void WriteBool(const QString &section, const QString &key, bool value);

    // True when the section holds at least one key.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // The key names of the section, in file order.
    void ReadSection(const QString &section, QStringList &keys) const;
    QStringList ReadSection(const QString &section) const;
    // The section names, in file order.
    void ReadSections(QStringList &sections) const;
    // "key=value" for every key of the section.
    void ReadSectionValues(const QString &section, QStringList &values) const;

    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);
    // Writes the current content to the file (creating it when missing).
    void UpdateFile();

    // Permissions the file gets on every write (for files holding secrets).
    // By default a new file gets the usual permissions and an existing one keeps its own.
    void SetFilePermissions(QFileDevice::Permissions permissions);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kv::platform
