#pragma once
// An INI file that several programs read and write at the same time
// (FeedbackSkin.ini: Kestrova, Wexlan and WexlanService; the settings store).
// Each access opens the file and reads or writes one key; a write holds the
// lock file <file>.lock while it reads, changes and replaces the file, so
// writers of different keys never undo each other's changes.
#include <QString>

namespace kv::platform {

// <CommonAppData>/Kestrova/FeedbackSkin.ini
QString FeedbackSkinPath();

class TSharedIni {
public:
    // ownerOnly: every write leaves the file readable and writable by its
    // owner only (for a file that holds what others must not read).
    explicit TSharedIni(QString fileName, bool ownerOnly = false) : fileName_(std::move(fileName)), ownerOnly_(ownerOnly) {}
    QString FileName() const { return fileName_; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Throw std::runtime_error when the lock cannot be had or the file not written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

private:
    QString fileName_;
    bool ownerOnly_ = false;
};

} // namespace kv::platform
