#pragma once
// The export window "Export": the transactions of a date range (both days
// included) with their account and category, written to a CSV file
// (finance/TransactionCsv.h) in one piece: the old file stays whole until
// the new one is complete. Only the ticked accounts are exported; none
// ticked exports every account.
#include "data/FormatSettings.h"
#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
namespace kv::db { class Connection; }

namespace kv::desktop {

class TDateBox;

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    // formats: the data file's; the amounts are written with its decimal
    // separator, and the period's boxes read dates in its order.
    TfrmExport(kv::db::Connection &db, const TFormatSettings &formats, QWidget *parent = nullptr);

    // Writes the file; false when the user cancelled at the overwrite
    // question or the file could not be written (an error box said why).
    bool ExportCSVFile(const QString &fileName);

    QLineEdit *edFilename;
    QPushButton *btnBrowse;
    TDateBox *DateStart;
    TDateBox *DateEnd;
    // AccountID, Name, Accounts_Type, Main_Category, Sub_Category,
    // TransDate, Num, Payee, Memo, Amount: the file's columns in order.
    QList<QCheckBox *> Fields;
    QListWidget *lstAccounts; // item data: ACCOUNTID
    QPushButton *btnExport;
    QPushButton *btnOpenFile;
    QPushButton *btnOpenFolder;
    QPushButton *btnExit;

private:
    void Browse();
    kv::db::Connection &db_;
    QChar decimalSeparator_;
};

} // namespace kv::desktop
