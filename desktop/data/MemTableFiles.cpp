/*
 * Loads and saves memory tables as files. LoadTableFile checks the loaded table against the
 * expected fields. On any problem it resets the table through openEmpty and moves the unreadable
 * file aside with keepAside before reporting.
 */
#include "desktop/data/MemTableFiles.h"
#include "DbError.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kv::db;

namespace kv::desktop {

namespace {
// Moves a file out of the way of the next save; its new path, or empty.
QString keepAside(const QString &path) {
    // Tries path.damaged, then path.damaged1 and on up to path.damaged999; the first free name is
    // used, and a failed rename or no free name gives empty.
    for (int n = 0; n < 1000; ++n) {
        const QString aside = path + QStringLiteral(".damaged") + (n ? QString::number(n) : QString());
        if (QFile::exists(aside)) continue;
        return QFile::rename(path, aside) ? aside : QString();
    }
    return {};
}

void openEmpty(MemTable &table, const QVector<FieldDef> &fields) {
    // A pending edit is dropped first, so close and setFields start from a table with no edit
    // open.
    if (table.editing()) table.cancel();
    table.close();
    table.setFields(fields);
    table.open();
    table.emptyTable();
}
} // namespace

bool LoadTableFile(MemTable &table, const QString &path, const QVector<FieldDef> &fields, QStringList &errors) {
    if (!QFile::exists(path)) {
        openEmpty(table, fields);
        return false;
    }
    QString problem;
    try {
        if (table.editing()) table.cancel();
        table.loadFromFile(path);
        // Only the first missing field is recorded as the problem.
        for (const FieldDef &f : fields)
            if (problem.isEmpty() && table.fieldIndex(f.name) < 0) problem = QStringLiteral("it has no field %1").arg(f.name);
    } catch (const DbError &e) {
        problem = e.message();
    }
    if (problem.isEmpty()) return true;

    // The table is reset before the move, so it is open and empty even when the move fails and
    // DbError is raised.
    openEmpty(table, fields);
    const QString aside = keepAside(path);
    if (aside.isEmpty()) {
        errors.append(QStringLiteral("%1 could not be read (%2) and could not be moved aside.").arg(path, problem));
        throw DbError(errors.last());
    }
    errors.append(QStringLiteral("%1 could not be read (%2); it was kept as %3.").arg(path, problem, aside));
    return false;
}

void SaveTableFile(const MemTable &table, const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    table.saveToFile(path);
}

} // namespace kv::desktop
