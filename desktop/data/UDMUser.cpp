/*
 * Keeps the user data module: two connections to one data file, the USERS table on the first, and
 * the User.bin and Admin.bin option tables in memory. The constructor loads User.bin. OpenTables
 * closes what is open, reconnects both connections, opens USERS, loads Admin.bin, adds the first
 * administrator when needed, then saves and reloads User.bin. CloseTables closes everything and
 * raises the first failure only afterwards.
 */
#include "desktop/data/UDMUser.h"
#include "desktop/platform/DeskSettings.h"
#include "desktop/data/MemTableFiles.h"
#include "Clock.h"
#include "DBFuncs.h"
#include "DbError.h"
#include "data/Funcs.h"
#include "data/LiveRows.h"
#include "Paths.h"
#include "Settings.h"
#include "UniqueId.h"
#include "data/UserLogon.h"
#include <optional>

using namespace kv::db;

namespace kv::desktop {

QVector<FieldDef> TDMUser::UserFields() {
    return {{QStringLiteral("RunAtStartup"), FieldType::Boolean},
            {QStringLiteral("StartInTray"), FieldType::Boolean},
            {QStringLiteral("CloseTotray"), FieldType::Boolean},
            {QStringLiteral("ShowCloseDialog"), FieldType::Boolean},
            {QStringLiteral("MinToTray"), FieldType::Boolean}};
}

QVector<FieldDef> TDMUser::AdminFields() {
    return {{QStringLiteral("GroupID"), FieldType::String, 15}, {QStringLiteral("Username"), FieldType::String, 15}};
}

TDMUser::TDMUser() {
    TableUsers.afterPost = [this](DataSet &ds) { TableUsersAfterPost(ds); };
    TableUsers.onNewRecord = [this](DataSet &ds) { TableUsersNewRecord(ds); };
    TableUser.setFields(UserFields());
    TableAdmin.setFields(AdminFields());
    UserFilePath = GetAppPath(QStringLiteral("User.bin"));
    LoadUserFile();
}

TDMUser::~TDMUser() {
    // Each cleanup step swallows its own exception: a destructor cannot report it, and the
    // disconnects must still run.
    try { CloseTables(); } catch (...) {}
    for (Connection *c : {&CBDataBase1, &CBDataBase2}) {
        try { c->disconnect(); } catch (...) {}
    }
}

void TDMUser::LoadUserFile() {
    if (TableUser.editing()) TableUser.cancel();
    // A missing, unreadable or empty User.bin gives one default row, with every option false
    // except ShowCloseDialog true; MinToTray is not set.
    if (!LoadTableFile(TableUser, UserFilePath, UserFields(), FileErrors) || TableUser.isEmpty()) {
        TableUser.append();
        TableUser.fieldByName(QStringLiteral("RunAtStartup")).setValue(false);
        TableUser.fieldByName(QStringLiteral("StartInTray")).setValue(false);
        TableUser.fieldByName(QStringLiteral("CloseTotray")).setValue(false);
        TableUser.fieldByName(QStringLiteral("ShowCloseDialog")).setValue(true);
        TableUser.post();
    }
    // Leaves the single option row current.
    TableUser.first();
}

void TDMUser::OpenTables(const QString &Path) {
    for (Table *t : {&TableUsers, &TableGroups, &TableTeams, &TableResource}) {
        if (t->active()) {
            // Edits pending on an open table are saved on close; the first such failure stops the
            // reopen before the connections are touched.
            if (auto failure = closeSavingEdits(*t)) throw *failure;
        }
    }
    CBDataBase1.disconnect();
    CBDataBase2.disconnect();

    // A path holding data.fdb in any letter case is used as given; otherwise DATA.FDB is appended
    // to the folder after AddBackSlash. The result is made native and matched to the file's real
    // letter case.
    const QString path = kv::platform::resolveCaseInsensitive(kv::platform::nativePath(
        Path.toLower().contains(QStringLiteral("data.fdb")) ? Path : AddBackSlash(Path) + QStringLiteral("DATA.FDB")));
    DatabasePath1 = DatabasePath2 = path;
    SetParams(CBDataBase1, path);
    CBDataBase1.connect();
    SetParams(CBDataBase2, path);
    CBDataBase2.connect();

    // Only tables with a table name open; TableGroups and TableTeams have none, so this opens
    // USERS alone.
    for (Table *t : {&TableUsers, &TableGroups, &TableTeams}) // not TableResource
        if (!t->tableName().isEmpty()) t->open();

    AdminFilePath = GetAppPath(QStringLiteral("Admin.bin"));
    TableAdmin.close();
    // When Admin.bin was missing or moved aside, the new empty table is written at once so the
    // file exists for later loads.
    if (!LoadTableFile(TableAdmin, AdminFilePath, AdminFields(), FileErrors)) SaveTableFile(TableAdmin, AdminFilePath);

    AddAdmin();
    // The options changed since the last load are saved first, so that the
    // reload keeps them.
    if (TableUser.active() && !TableUser.isEmpty()) {
        if (TableUser.editing()) TableUser.post();
        SaveTableFile(TableUser, UserFilePath);
    }
    LoadUserFile();
}

void TDMUser::AddAdmin() {
    // Deleted users cannot log on, so a table holding only deleted rows counts
    // as empty: otherwise nobody could ever log on to the file again.
    const int live = CBDataBase1.scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE " KV_LIVE_ROWS)).toInt();
    if (live > 0) return;
    // The new administrator gets fresh USERID and FITID values and both access flags set, and is
    // marked not deleted, dirty and modified now.
    TableUsers.append();
    TableUsers.fieldByName(QStringLiteral("USERID")).setString(kv::newUniqueId());
    TableUsers.fieldByName(QStringLiteral("FITID")).setString(kv::newUniqueId());
    TableUsers.fieldByName(QStringLiteral("USERNAME")).setString(QStringLiteral("admin"));
    TableUsers.fieldByName(QStringLiteral("MPASSWORD"))
        .setString(HashLogonPassword(AdminInitialPassword()));
    TableUsers.fieldByName(QStringLiteral("USERTYPE")).setString(QStringLiteral("Administrator"));
    TableUsers.fieldByName(QStringLiteral("ALLUSERACC")).setInteger(1);
    TableUsers.fieldByName(QStringLiteral("ALLUSERSEL")).setInteger(1);
    TableUsers.fieldByName(QStringLiteral("DELETED")).setInteger(0);
    TableUsers.fieldByName(QStringLiteral("DIRTY")).setInteger(1);
    TableUsers.fieldByName(QStringLiteral("MODIFIED")).setDateTime(kv::Clock::now());
    SetAllActive();
    TableUsers.post();
}

void TDMUser::CloseTables() {
    std::optional<DbError> failure;
    try {
        if (TableUser.active()) {
            if (TableUser.editing()) TableUser.post();
            SaveTableFile(TableUser, UserFilePath);
        }
    } catch (const DbError &e) {
        // A failed User.bin save is kept but does not stop the closing; TableUser closes
        // regardless.
        failure = e;
    }
    TableUser.close();
    for (Table *t : {&TableUsers, &TableGroups, &TableTeams, &TableResource}) {
        if (!t->active()) continue;
        auto f = closeSavingEdits(*t);
        // Later failures are dropped once one is held, so the first failure is the one raised.
        if (f && !failure) failure = f;
    }
    if (failure) throw *failure;
}

} // namespace kv::desktop
