#pragma once
// The columns that the register and the split editor show alike, over a
// dataset of transaction rows (TRANSDATE, AMOUNT), for TDataSetModel.
#include "desktop/widgets/DataSetModel.h"
#include "Money.h"

#include <QString>
#include <functional>

class QHeaderView;

namespace kv::desktop {

// "Date" over TRANSDATE: shown in format() (the data file's short date
// format), edited as a date; a date that does not exist is refused.
TModelColumn TransDateColumn(const kv::db::DataSet &ds, std::function<QString()> format);

// "Payment" and "Deposit" over AMOUNT, for the money delegate. A payment is
// a negative amount, shown and typed positive and stored negated; a deposit
// is zero or more. text shows an amount; the cells are right-aligned; a typed
// value is stored in cents, as the column keeps it.
QList<TModelColumn> PaymentDepositColumns(const kv::db::DataSet &ds, std::function<QString(kv::Money)> text);

// The first width of a register column by caption (the register's and the
// split editor's alike), so that Date to Balance fit the program's default
// window beside the navigation bar; 0 for a caption it does not know.
int RegisterColumnWidth(const QString &caption);
// Sizes every known column of a header whose section i shows caption captionOf(i).
void SizeRegisterColumns(QHeaderView &header, const std::function<QString(int section)> &captionOf);
// Widens each text column narrower than its caption (captionOf: as written)
// in the language in force; narrows nothing.
void WidenToCaptions(QHeaderView &header, const std::function<QString(int section)> &captionOf);
// Keeps every column from Date to Balance inside room pixels: where the shown
// columns are wider than room (longer captions of a language, a smaller
// window), the text columns ("Memo", "Payee", "Sub Category", "Main
// Category", in that order) give up the excess, none below its caption's
// width in the language in force nor below 60 pixels. Widens nothing.
void FitRegisterColumns(QHeaderView &header, const std::function<QString(int section)> &captionOf, int room);

} // namespace kv::desktop
