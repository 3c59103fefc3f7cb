#include "desktop/data/DeskDataModMain.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/data/MemTableFiles.h"
#include "DBFuncs.h"
#include "DbError.h"
#include "data/Funcs.h"
#include "Paths.h"
#include "Transaction.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

using namespace kv::db;

namespace kv::desktop {

namespace {
void informationBox(const QString &text) { ShowMessage(text); }

// The folder of Path with a trailing separator; "." at its start stands for
// the program's folder.
QString folderOf(const QString &Path) { return kv::desktop::GetDataPath(kv::platform::nativePath(Path)); }

} // namespace

TDMMain::TDMMain() : ShowMessage(informationBox) {}

QList<Table *> TDMMain::tables() { return {&TableQsite, &TableHoliday, &TableLocale, &TableAds}; }

void TDMMain::OpenTables(const QString &Path) {
    // A pending edit is saved, never dropped by the reconnect.
    for (Table *t : tables())
        if (t->active())
            if (auto failure = closeSavingEdits(*t)) throw *failure;
    DatabasePath = kv::platform::resolveCaseInsensitive(folderOf(Path) + QStringLiteral("DATAMAIN.FDB"));
    SetParams(IBDatabase1, DatabasePath);
    IBDatabase1.connect();
    for (Table *t : tables())
        if (!t->active()) t->open();

    // The list is read once per folder: a second opening keeps the rows in
    // memory, which CloseTables saves to the same file.
    const QString currencyFile = QFileInfo(DatabasePath).absolutePath() + QStringLiteral("/Currency.bin");
    if (TableCurrency.active() && currencyFile == currencyFile_) return;
    if (!TableCurrency.active()) TableCurrency.open();
    const QVector<FieldDef> fields = TableCurrency.fieldDefs(); // the module's own fields
    LoadTableFile(TableCurrency, currencyFile, fields, FileErrors);
    currencyFile_ = currencyFile;
}

void TDMMain::ReopenTables() {
    for (Table *t : tables()) {
        if (!t->active()) continue;
        if (auto failure = closeSavingEdits(*t)) ShowMessage(failure->message());
    }
    if (IBDatabase1.connected() && IBDatabase1.inTransaction()) IBDatabase1.commit();
    try {
        IBDatabase1.disconnect();
    } catch (...) {
    }
    IBDatabase1.connect();
    for (Table *t : tables()) {
        t->setConnection(&IBDatabase1);
        if (t->tableName().isEmpty()) continue;
        try {
            t->open();
        } catch (const std::exception &) {
            try { t->close(); } catch (...) {}
            ShowMessage(t->tableName() + QStringLiteral(" could not be opened"));
        }
    }
}

bool TDMMain::PostEdit(DataSet &ds) {
    if (!ds.editing()) return true;
    try {
        ds.post();
        return true;
    } catch (const DbError &e) {
        if (!kv::db::isWriteConflict(e)) throw;
        TableEditError(ds);
        return false;
    }
}

void TDMMain::TableEditError(DataSet &ds) {
    ShowMessage(QStringLiteral("This record is currently being edited by another user. Please try again later."));
    if (ds.editing()) ds.cancel();
}

} // namespace kv::desktop
