/*
 * Returns a per-computer random identifier, reading it from its file or making and storing it on
 * first use. Creation writes a uniquely named part file and moves it in only when no file is there
 * yet. Every caller then re-reads the file in place.
 */
#include "ComputerId.h"

#include "FileReplace.h"
#include "KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <stdexcept>

namespace kv::remote {

namespace {

// Reads at most 64 bytes and accepts only exactly 32 lowercase hex digits; anything else counts as
// no identifier.
QString readId(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString id = QString::fromLatin1(f.read(64)).trimmed();
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(id).hasMatch() ? id : QString();
}

} // namespace

QString computerIdentifierPath() { return kv::platform::dataRoot() + QStringLiteral("/computer-id"); }

QString computerIdentifier() {
    const QString path = computerIdentifierPath();
    QString id = readId(path);
    if (!id.isEmpty()) return id;
    QDir().mkpath(QFileInfo(path).absolutePath());
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString made;
    // Each word becomes 8 zero-padded hex digits, so 0x1a is "0000001a", and four words give 32
    // digits.
    for (quint32 w : words) made += QStringLiteral("%1").arg(w, 8, 16, QChar(u'0'));
    // Written owner-only beside the target and moved in only when no other
    // process has put one there first; then everybody reads the one in place.
    const QString part = path + QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate(), 0, 16);
    QFile f(part);
    // The random suffix keeps concurrent processes from sharing a part file, and NewOnly refuses
    // one that already exists.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(made.toLatin1() + '\n');
        f.close();
        if (!kv::platform::moveIntoPlace(part, path, kv::platform::Existing::Keep)) QFile::remove(part);
    }
    id = readId(path);
    if (id.isEmpty()) throw std::runtime_error(("The computer identifier cannot be stored in " + path).toStdString());
    return id;
}

} // namespace kv::remote
