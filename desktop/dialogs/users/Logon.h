#pragma once
// The logon to an opened data file, for the main window's start-up.
#include "data/UserLogon.h"
#include <QString>
#include <optional>

class QWidget;

namespace kv::desktop {

// Who logged on, and the user name exactly as typed (kept per computer).
struct TLogonResult {
    TLogonUser User;
    QString TypedName;
};

// Shows the logon dialog for the data file whose database is databasePath
// (a DATA.FDB path or a host:path address), shown to the user as fileName.
// The user name box starts with lastUserName (the name remembered on this
// computer; empty for none). The users, names and passwords are those of the
// web logon: the same USERS rows, deleted users refused, the same comparison
// and the same hashes. Returns the user who logged on with the name as typed,
// or none when the user cancelled. Throws the database error when the data file cannot be opened.
std::optional<TLogonResult> RunLogon(const QString &databasePath, const QString &fileName,
                                   const QString &lastUserName, QWidget *parent = nullptr);

} // namespace kv::desktop
