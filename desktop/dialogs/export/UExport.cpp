/*
 * Builds the export dialog and writes the chosen transactions to a CSV file. The constructor fills
 * the controls and wires the buttons. ExportCSVFile gathers the period, the ticked columns, the
 * ticked account ids and the data file's decimal separator into TCsvOptions, has TransactionCsv
 * build the bytes, and writes them with QSaveFile. Export is enabled only while the file name is
 * not blank, and Open File and Open Folder only after a successful write.
 */
#include "desktop/dialogs/export/UExport.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "finance/TransactionCsv.h"
#include "Clock.h"
#include "Connection.h"
#include "FieldValue.h"
#include "data/LiveRows.h"

#include <QCheckBox>
#include "desktop/widgets/DateBox.h"
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmExport::TfrmExport(kv::db::Connection &db, const TFormatSettings &formats, QWidget *parent)
    : QDialog(parent), db_(db), decimalSeparator_(formats.DecimalSeparator) {
    setWindowTitle(tr("Export"));
    auto *page = new QGroupBox(tr("Select export options"), this);
    auto *grid = new QGridLayout(page);

    grid->addWidget(new QLabel(tr("File to export to"), page), 0, 0);
    edFilename = new QLineEdit(page);
    btnBrowse = new QPushButton(tr("&Browse"), page);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edFilename, 1);
    fileRow->addWidget(btnBrowse);
    grid->addLayout(fileRow, 0, 1);

    auto *period = new QGroupBox(tr("Period to include (Both start and end date will be included)"), page);
    auto *periodRow = new QHBoxLayout(period);
    const QDate today = kv::Clock::today();
    DateStart = new TDateBox(formats, period);
    DateEnd = new TDateBox(formats, period);
    DateStart->setObjectName(QStringLiteral("DateStart"));
    DateEnd->setObjectName(QStringLiteral("DateEnd"));
    // The period defaults to the current month from its first to its last day; e.g. a day in
    // February of a leap year gives the 1st to the 29th.
    DateStart->setDate(QDate(today.year(), today.month(), 1));
    DateEnd->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    for (TDateBox *d : {DateStart, DateEnd}) d->setCalendarPopup(true);
    periodRow->addWidget(new QLabel(tr("Start"), period));
    periodRow->addWidget(DateStart);
    periodRow->addWidget(new QLabel(tr("End"), period));
    periodRow->addWidget(DateEnd);
    grid->addWidget(period, 1, 0, 1, 2);

    auto *fields = new QGroupBox(tr("Fields to export"), page);
    auto *fieldGrid = new QGridLayout(fields);
    static const char *const captions[] = {"AccountID", "Name", "Accounts_Type", "Main_Category", "Sub_Category",
                                           "TransDate", "Num",  "Payee",         "Memo",          "Amount"};
    static const char *const names[] = {"cAccountID", "cName", "cAccounts_Type", "cMain_Category", "cSub_Category",
                                        "cTransDate", "cNum",  "cPayee",         "cMemo",          "cAmount"};
    // Box i stands for column i of TCsvOptions::columns, and all start ticked. Grid row i % 5 and
    // column i / 5 fill columns of five, top to bottom.
    for (int i = 0; i < kv::finance::kCsvColumnCount; ++i) {
        auto *box = new QCheckBox(QString::fromLatin1(captions[i]), fields);
        box->setObjectName(QString::fromLatin1(names[i]));
        box->setChecked(true);
        fieldGrid->addWidget(box, i % 5, i / 5);
        Fields << box;
    }
    grid->addWidget(fields, 2, 0);

    auto *accounts = new QGroupBox(tr("Accounts to export from"), page);
    auto *accountsBox = new QVBoxLayout(accounts);
    lstAccounts = new QListWidget(accounts);
    // Only live accounts are listed, sorted by name and then id. Each shows its name, keeps its
    // ACCOUNTID in UserRole and starts unticked.
    for (const QVariantList &r : db_.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                                         " ORDER BY NAME, ACCOUNTID"))) {
        auto *item = new QListWidgetItem(kv::db::text(r[1]), lstAccounts);
        item->setData(Qt::UserRole, kv::db::text(r[0]));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    accountsBox->addWidget(lstAccounts);
    grid->addWidget(accounts, 2, 1);

    btnExport = new QPushButton(tr("&Export"), this);
    btnOpenFile = new QPushButton(tr("Open &File"), this);
    btnOpenFolder = new QPushButton(tr("Open F&older"), this);
    btnExit = new QPushButton(tr("E&xit"), this);
    btnExport->setEnabled(false);
    btnOpenFile->setEnabled(false);
    btnOpenFolder->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {btnExport, btnOpenFile, btnOpenFolder, btnExit}) buttons->addWidget(b);

    auto *top = new QVBoxLayout(this);
    top->addWidget(page);
    top->addLayout(buttons);

    // A name of whitespace alone counts as no name.
    connect(edFilename, &QLineEdit::textChanged, this,
            [this](const QString &t) { btnExport->setEnabled(!t.trimmed().isEmpty()); });
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmExport::Browse);
    connect(btnExport, &QPushButton::clicked, this, [this] { ExportCSVFile(edFilename->text()); });
    // Open Folder opens the directory part of the name's absolute path.
    connect(btnOpenFile, &QPushButton::clicked, this, [this] { ShellOpen(edFilename->text()); });
    connect(btnOpenFolder, &QPushButton::clicked, this,
            [this] { ShellOpen(QFileInfo(edFilename->text()).absolutePath()); });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    SetLanguage(this);
}

// A cancelled dialog returns an empty name and leaves the box as it was. A name with no suffix
// gets .csv, so report becomes report.csv, while report.txt is kept as it is.
void TfrmExport::Browse() {
    QString name = Dialogs().SaveFile(this, tr("Export"), edFilename->text(),
                                      QStringLiteral("Comma Delimited Files (csv) (*.csv);;All Files (*)"));
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".csv");
    edFilename->setText(name);
}

bool TfrmExport::ExportCSVFile(const QString &fileName) {
    // The overwrite question comes first; Cancel, which is the default, or closing the box returns
    // false with nothing written.
    if (QFileInfo::exists(fileName) &&
        Dialogs().Message(this, windowTitle(), tr("The file exists. Overwrite it?"), TMsgKind::Warning,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return false;
    // The period as typed; a text that is no date is told, and nothing written.
    if (!DateStart->Commit() || !DateEnd->Commit()) return false;
    kv::finance::TCsvOptions o;
    o.start = DateStart->date();
    o.end = DateEnd->date();
    // The boxes in Fields are in column order, so index i is the same column in both.
    for (int i = 0; i < Fields.size(); ++i) o.columns[i] = Fields[i]->isChecked();
    for (int i = 0; i < lstAccounts->count(); ++i)
        if (lstAccounts->item(i)->checkState() == Qt::Checked)
            o.accountIds << lstAccounts->item(i)->data(Qt::UserRole).toString();
    o.decimalSeparator = decimalSeparator_;
    QByteArray bytes;
    try {
        // An exception raised while building the text is shown, and the file is left untouched.
        bytes = kv::finance::TransactionCsv(db_, o);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    // Written beside the old file and put in its place only when whole.
    QSaveFile f(fileName);
    // A short write counts as failure. The reason is read before cancelWriting drops the partial
    // file, and any earlier file at that name remains.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        const QString why = f.errorString();
        f.cancelWriting();
        ShowError(tr("The file %1 cannot be written: %2").arg(fileName, why), this);
        return false;
    }
    btnOpenFile->setEnabled(true);
    btnOpenFolder->setEnabled(true);
    // Offers to open the result, with Ok as the default, only if the file now exists.
    if (QFileInfo::exists(fileName) &&
        Dialogs().Message(this, windowTitle(), tr("Export completed. Open file?"), TMsgKind::Question,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok)
        ShellOpen(fileName);
    return true;
}

} // namespace kv::desktop
