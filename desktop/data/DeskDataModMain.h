#pragma once
// The desktop program's global data module: the module of the web side with
// the desktop's opening and reopening of DATAMAIN.FDB and its currency file.
#include "data/UDataModMain.h"
#include <QStringList>
#include <functional>

namespace kv::desktop {

class TDMMain : public ::TDMMain {
public:
    TDMMain();

    // The four database tables, in component order.
    QList<kv::db::Table *> tables();

    // Connects to DATAMAIN.FDB in the folder Path (a Path beginning with "."
    // is below the program's folder) and opens the four tables, then loads
    // Currency.bin from that folder (an empty list when it is missing; a
    // damaged file is kept aside and reported in FileErrors). Raises when
    // the database cannot be opened.
    void OpenTables(const QString &Path);
    // Commits and reconnects DATAMAIN.FDB, then opens every table again. A
    // table that cannot be opened is reported through ShowMessage as
    // "<TABLE> could not be opened" and skipped; a failure to reconnect raises.
    void ReopenTables();

    // Posts the pending edit or insert of a dataset of the module. When
    // another user holds the row (a write conflict), TableEditError runs and
    // false is returned; other failures raise.
    bool PostEdit(kv::db::DataSet &ds);
    // Shows "This record is currently being edited by another user. Please
    // try again later." and abandons the edit.
    void TableEditError(kv::db::DataSet &ds);

    // Shows a message to the user (an information box unless replaced).
    std::function<void(const QString &)> ShowMessage;
    QStringList FileErrors;

private:
    QString currencyFile_; // the Currency.bin TableCurrency holds
};

} // namespace kv::desktop
