#pragma once
// The register's new row: the one call through which the register adds a
// transaction to an account.
#include <QDate>
#include <QString>
#include <QStringList>

// The web side's data module (data/Datamod.h), named ::TDM wherever it is
// meant: inside kv::desktop a bare TDM is the desktop's own (DeskDatamod.h).
class TDM;

namespace kv::desktop {

// Adds an empty live transaction of accountID dated date (amount 0, new
// TRANS_ID and FITID, the change markers) through the register's gate, the
// account's end balance with it, and returns its TRANS_ID. Joins the
// caller's transaction when there is one.
QString AddRegisterTransaction(::TDM &dm, const QString &accountID, const QDate &date);

// The choices of the "#" column (the number list) and of the "Payee" column
// (the payees of the live transactions), in order.
QStringList RegisterNumChoices(::TDM &dm);
QStringList RegisterPayeeChoices(::TDM &dm);

} // namespace kv::desktop
