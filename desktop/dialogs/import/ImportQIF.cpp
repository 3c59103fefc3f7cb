/*
 * Runs a two-page statement import. Page one chooses the account, the file, the date format and
 * the memo/payee swap. Import stages the file's rows into IMPORT under an account lock, runs the
 * import rules and fills the page-two grid from IMPORT. On page two the rule window categorises
 * rows, and removing a rule or editing the rule list reruns every rule. Save posts the statement
 * and reports the counts. Account settings are loaded when the account changes but written only by
 * Browse, Download and Import. The grid layout is restored from an ini file when page one shows
 * and saved in the destructor. A statement already waiting in the account's import folder is
 * imported automatically on first show.
 */
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/platform/ScreenPlace.h"
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/PropertiesStore.h"
#include "data/Funcs.h"
#include "data/LiveRows.h"
#include "finance/ImportFiles.h"
#include "finance/ImportStaging.h"
#include "finance/StatementFile.h"
#include "finance/StatementReaders.h"
#include "finance/StatementStaging.h"
#include "FieldValue.h"
#include "Text.h"
#include "Transaction.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

using kv::db::text;

namespace {

// The caption is translated through QObject's context, not this dialog's.
QLabel *label(const char *caption, QWidget *parent) { return new QLabel(QObject::tr(caption), parent); }

QPushButton *button(const char *name, const char *caption, QWidget *parent) {
    auto *b = new QPushButton(QObject::tr(caption), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A read-only box, at most 90 pixels wide, that shows one count on page two.
QLineEdit *counter(QWidget *parent) {
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMaximumWidth(90);
    return e;
}

// The grid's columns as the layout file names them.
const QStringList kColumnNames = {QStringLiteral("ImportStatus"), QStringLiteral("ImportMDATE"),    QStringLiteral("ImportNUM"),
                                  QStringLiteral("ImportPAYEE"),  QStringLiteral("ImportMEMO"),     QStringLiteral("ImportTAG"),
                                  QStringLiteral("ImportTYPE"),   QStringLiteral("ImportCATEGORY"), QStringLiteral("ImportAMOUNT"),
                                  QStringLiteral("ImportCATID"),  QStringLiteral("ImportIMPORTID")};
// The key under which the grid's columns are stored in the layout file.
const QString kGridView = QStringLiteral("cxGrid1DBTableView1");

// The layout file sits under the application's Datamain path and is shared by every import window.
QString layoutFile() { return GetAppPath(QStringLiteral("Datamain")) + QStringLiteral("/KestrovaForms.ini"); }

// One entry per name in kColumnNames with empty settings, filled later by CaptureColumns or
// RestoreFrom.
QList<TStoredColumn> storedColumns() {
    QList<TStoredColumn> columns;
    for (const QString &name : kColumnNames) columns << TStoredColumn{name, {}};
    return columns;
}

// The records a reading left out, for a message box: the first ten and how
// many more.
QString leftOutText(const QStringList &leftOut) {
    // Example: 13 left-out records give their first 10 lines followed by "... and 3 more".
    QStringList lines = leftOut.mid(0, 10);
    if (leftOut.size() > 10) lines << QObject::tr("... and %1 more").arg(leftOut.size() - 10);
    return QObject::tr("Not staged:") + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n"));
}

// Index 0 is an empty entry meaning no format is chosen. loadAccount maps any stored value not in
// this list to index 0.
const QStringList kDateFormats = {QString(), QStringLiteral("MMDDYY"), QStringLiteral("DDMMYY"), QStringLiteral("YYMMDD")};

} // namespace

// Builds both pages inside one QStackedWidget, with Import and Cancel below them. It then creates
// the rule window, lists the accounts and loads the selected account's settings, and connects the
// signals last.
TfrmImportQIF::TfrmImportQIF(TDM &dm, const TWindowServices &services, const QString &dataFileFolder,
                             const QString &accountId, QWidget *parent)
    : QDialog(parent), dm_(dm), services_(services), dataFileFolder_(dataFileFolder) {
    setObjectName(QStringLiteral("frmImportQIF"));
    setWindowTitle(tr("Import"));
    auto *top = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    top->addWidget(Pages);

    // ---- "Import settings" ----
    auto *settings = new QWidget(Pages);
    settings->setObjectName(QStringLiteral("TabImportSettings"));
    auto *s = new QVBoxLayout(settings);
    auto *head = new QHBoxLayout;
    auto *title = label("Import Transactions from bank or credit card", settings);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    head->addWidget(title, 1);
    auto *help = new QToolButton(settings);
    help->setText(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("Image7"));
    // The help button opens the "Importtransactions.html" page at a size of 320 by 280.
    connect(help, &QToolButton::clicked, this, [this] { ShowHoverHelp(this, QStringLiteral("Importtransactions.html"), 320, 280); });
    head->addWidget(help);
    s->addLayout(head);
    s->addWidget(new QLabel(tr("To import transactions from your bank, you will need to ") +
                                tr("download a statement from your bank and select the file below"),
                            settings));
    s->addWidget(new QLabel(tr("We recommend OFX files.") + QStringLiteral(" ") + tr("Also named Open Financial Exchange format"),
                            settings));
    s->addWidget(label("We also support .CSV and .QIF files ", settings));

    auto *g = new QGridLayout;
    // Captions carry access keys; a label's takes the focus to its box.
    QLabel *siteLabel = label("Bank &website", settings);
    g->addWidget(siteLabel, 0, 0);
    HomePage = new QLineEdit(settings);
    HomePage->setObjectName(QStringLiteral("HomePage"));
    siteLabel->setBuddy(HomePage);
    g->addWidget(HomePage, 0, 1);
    btnConnect = button("butConnect", "&Download from bank", settings);
    g->addWidget(btnConnect, 0, 2);
    QLabel *fileLabel = label("&Location of OFX, QIF or CSV File", settings);
    g->addWidget(fileLabel, 1, 0);
    QIFFile = new QLineEdit(settings);
    QIFFile->setObjectName(QStringLiteral("QIFFile"));
    fileLabel->setBuddy(QIFFile);
    g->addWidget(QIFFile, 1, 1);
    btnBrowse = button("btnBrowse", "&Browse", settings);
    g->addWidget(btnBrowse, 1, 2);
    QLabel *accountLabel = label("&Account to import to", settings);
    g->addWidget(accountLabel, 2, 0);
    AccountImportTo = new QComboBox(settings);
    AccountImportTo->setObjectName(QStringLiteral("AccountImportTo"));
    accountLabel->setBuddy(AccountImportTo);
    g->addWidget(AccountImportTo, 2, 1);
    lblDateFormat = label("Date &Format", settings);
    g->addWidget(lblDateFormat, 3, 0);
    auto *dates = new QHBoxLayout;
    cxComboBox1 = new QComboBox(settings);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems(kDateFormats);
    lblDateFormat->setBuddy(cxComboBox1);
    dates->addWidget(cxComboBox1);
    cxComboDates = new QComboBox(settings);
    cxComboDates->setObjectName(QStringLiteral("cxComboDates"));
    cxComboDates->setMinimumWidth(120);
    dates->addWidget(cxComboDates);
    lblDateTip = label("Tip: This is how the date looks in the file", settings);
    dates->addWidget(lblDateTip, 1);
    g->addLayout(dates, 3, 1, 1, 2);
    s->addLayout(g);
    chkSwop = new QCheckBox(tr("&Swop Memo and Payee fields when importing"), settings);
    chkSwop->setObjectName(QStringLiteral("chkSwop"));
    s->addWidget(chkSwop);
    lblStatus = new QLabel(settings);
    // Plain text, so a file name that contains markup characters is shown exactly as written.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    s->addWidget(lblStatus);
    s->addStretch(1);
    Pages->addWidget(settings);

    // ---- "Category allocation" ----
    auto *alloc = new QWidget(Pages);
    alloc->setObjectName(QStringLiteral("TabCategoryAllocation"));
    auto *a = new QVBoxLayout(alloc);
    auto *steps = new QHBoxLayout;
    btnAssignCat = button("btnAssignCat", "Step &1. Assign Categories to transactions", alloc);
    btnInsert = button("btnInsert", "Step &2. Save categorized transactions", alloc);
    btnRules = button("btnRules", "Edit &Rules", alloc);
    btnCustomize = button("btnCustomize", "&Toggle Column Display", alloc);
    // Checkable, so its toggled(bool) signal drives btnCustomizeClick.
    btnCustomize->setCheckable(true);
    for (QPushButton *b : {btnAssignCat, btnInsert, btnRules, btnCustomize}) steps->addWidget(b);
    steps->addStretch(1);
    a->addLayout(steps);
    lblAllCategorised = new QLabel(tr("All transactions are categorized. Click on ") + QStringLiteral(" \"") +
                                       tr("Save categorized transactions") + QStringLiteral("\""),
                                   alloc);
    lblAllCategorised->setObjectName(QStringLiteral("lblAllCategorised"));
    lblAllCategorised->setVisible(false);
    a->addWidget(lblAllCategorised);
    lblCustomizeHint = label("Click on the * above the left column to hide/show columns", alloc);
    lblCustomizeHint->setVisible(false);
    a->addWidget(lblCustomizeHint);
    // ColumnCount columns matching the eleven header labels and kColumnNames. The CATID and
    // IMPORTID columns exist but are hidden.
    Grid = new QTableWidget(0, ColumnCount, alloc);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setHorizontalHeaderLabels({QString(), tr("Date"), tr("Num"), tr("Payee"), tr("Memo"), tr("Tag"), tr("Main Category"),
                                     tr("Sub Category"), tr("Amount"), QStringLiteral("CATID"), QStringLiteral("IMPORTID")});
    // The grid cannot be edited; rows are categorised only through RuleWindow.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->setVisible(false);
    Grid->setColumnHidden(ColCatID, true);
    Grid->setColumnHidden(ColImportID, true);
    Grid->horizontalHeader()->resizeSection(ColStatus, 24);
    Grid->horizontalHeader()->setStretchLastSection(false);
    Grid->horizontalHeader()->setSectionResizeMode(ColPayee, QHeaderView::Stretch);
    services_.SetGridDefaultColors(Grid);
    actRemoveRule = new QAction(tr("Remove rule"), Grid);
    actRemoveRule->setObjectName(QStringLiteral("dxBarButton1"));
    // ActionsContextMenu makes a right-click on the grid show the "Remove rule" action.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->addAction(actRemoveRule);
    a->addWidget(Grid, 1);
    lblSum = new QLabel(alloc);
    lblSum->setObjectName(QStringLiteral("lblSum"));
    lblSum->setAlignment(Qt::AlignRight);
    a->addWidget(lblSum);
    auto *counts = new QHBoxLayout;
    edtCount = counter(alloc);
    edtNotCategorised = counter(alloc);
    edtDuplicates = counter(alloc);
    edtCategorised = counter(alloc);
    edtEndBalance = counter(alloc);
    edtEndBalance->setMaximumWidth(140);
    const std::pair<const char *, QLineEdit *> boxes[] = {{"# of transactions", edtCount},
                                                          {"Not categorized", edtNotCategorised},
                                                          {"Duplicates", edtDuplicates},
                                                          {"Categorized", edtCategorised},
                                                          {"File End Balance", edtEndBalance}};
    for (const auto &[caption, box] : boxes) {
        counts->addWidget(label(caption, alloc));
        counts->addWidget(box);
    }
    counts->addStretch(1);
    a->addLayout(counts);
    Pages->addWidget(alloc);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnImport = button("btnImport", "&Import", this);
    btnImport->setDefault(true);
    btnCancel = button("btnCancel", "Cancel", this);
    bottom->addWidget(btnImport);
    bottom->addWidget(btnCancel);
    top->addLayout(bottom);

    // A 100 ms single-shot timer, started from showEvent when a waiting file is found, so the
    // import runs after the window is on screen.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);

    // FormCreate
    RuleWindow = new TfrmImportRule(dm_, services_, this);
    RuleWindow->SetForm(this);
    SetLanguage(this);

    // Only rows passing kv::live::rows are listed, sorted by NAME and then ACCOUNTID; each item's
    // data is the ACCOUNTID.
    const auto accounts = dm_.IBDatabase1.rows(
        QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE ") + kv::live::rows() + QStringLiteral(" ORDER BY NAME, ACCOUNTID"));
    loading_ = true;
    for (const QVariantList &r : accounts) AccountImportTo->addItem(text(r.value(1)), text(r.value(0)));
    // An empty or unknown accountId makes findData return -1, which leaves no account selected, so
    // AccountID() is empty.
    AccountImportTo->setCurrentIndex(AccountImportTo->findData(accountId));
    loading_ = false;
    // With no account selected, the query finds no row and the boxes are filled from empty values.
    loadAccount();

    // SetButtonStatus runs first so a QIF file's dates are sampled before the import starts.
    connect(Timer1, &QTimer::timeout, this, [this] {
        SetButtonStatus();
        btnImportClick();
    });
    connect(QIFFile, &QLineEdit::textChanged, this, [this] { SetButtonStatus(); });
    // textEdited fires only when the user types, not on setText, so values filled in by the code
    // never mark the file as chosen.
    connect(QIFFile, &QLineEdit::textEdited, this, [this] { fileChosen_ = true; });
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this, [this] { SetButtonStatus(); });
    // While loading_ is set the account list is still being filled, so loading its settings is
    // skipped.
    connect(AccountImportTo, &QComboBox::currentIndexChanged, this, [this] {
        if (loading_) return;
        loadAccount();
        SetButtonStatus();
    });
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmImportQIF::btnBrowseClick);
    connect(btnConnect, &QPushButton::clicked, this, &TfrmImportQIF::butConnectClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImportQIF::btnImportClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmImportQIF::btnCancelClick);
    connect(btnAssignCat, &QPushButton::clicked, this, &TfrmImportQIF::btnAssignCatClick);
    connect(btnInsert, &QPushButton::clicked, this, &TfrmImportQIF::btnInsertClick);
    connect(btnRules, &QPushButton::clicked, this, &TfrmImportQIF::btnRulesClick);
    connect(btnCustomize, &QPushButton::toggled, this, &TfrmImportQIF::btnCustomizeClick);
    connect(actRemoveRule, &QAction::triggered, this, &TfrmImportQIF::dxBarButton1Click);
    // The rule window follows the current grid row only while it is visible.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this] {
        if (RuleWindow->isVisible()) RuleWindow->ShowRow();
    });
    // The window opens for a file's location to be typed: the caret is there.
    QIFFile->setFocus(Qt::OtherFocusReason);
}

// Header widths and visibility are captured and written. Any exception is swallowed so that the
// destructor never throws.
TfrmImportQIF::~TfrmImportQIF() {
    // FormDestroy: the grid's layout is kept for the next import.
    try {
        QList<TStoredColumn> columns = storedColumns();
        CaptureColumns(*Grid->horizontalHeader(), kColumnNames, columns);
        TPropertiesStore{layoutFile()}.StoreTo(kGridView, columns);
    } catch (const std::exception &) {
        // a layout that cannot be written is not kept
    }
}

void TfrmImportQIF::SetCategoryList(TfrmCatList *list) { RuleWindow->SetCategoryList(list); }

// The selected item's ACCOUNTID; empty when no account is selected.
QString TfrmImportQIF::AccountID() const { return AccountImportTo->currentData().toString(); }

// Empty when there is no account, and in that case both the waiting-file lookup and posting
// receive an empty folder.
QString TfrmImportQIF::ImportFolder() const {
    if (AccountID().isEmpty()) return {};
    return AccountImportFolder(dataFileFolder_, AccountID());
}

// ---- the account's import settings ----------------------------------------------

void TfrmImportQIF::loadAccount() {
    // loading_ makes SetButtonStatus return early, so the file box changing below does not sample
    // a half-loaded setting.
    loading_ = true;
    const auto r = dm_.IBDatabase1.rows(
        QStringLiteral("SELECT HOMEPAGE, DL_FILE, DL_DATE, SWOPONIMPORT FROM ACCOUNTS WHERE ACCOUNTID = ?"), {AccountID()});
    // When no row is found, value(0) is an empty list and each value(i) below is an empty
    // QVariant.
    const QVariantList v = r.value(0);
    HomePage->setText(text(v.value(0)));
    // A location the user typed or chose is the file to import, whichever
    // account it goes to.
    if (!fileChosen_ || QIFFile->text().trimmed().isEmpty()) {
        QIFFile->setText(text(v.value(1)));
        fileChosen_ = false;
    }
    // The stored value is trimmed and upper-cased before matching, so "ddmmyy " gives index 2; no
    // match gives index 0.
    const int format = kDateFormats.indexOf(text(v.value(2)).trimmed().toUpper());
    cxComboBox1->setCurrentIndex(format < 0 ? 0 : format);
    // Only a stored 1 checks the box; any other value clears it.
    chkSwop->setChecked(v.value(3).toInt() == 1);
    loading_ = false;
}

// The only place these settings are written, all in one transaction. HOMEPAGE is cut to 80
// characters and DL_FILE to 254, and DL_DATE is the combo text (empty at index 0). Errors are
// shown but not rethrown, so the caller carries on.
void TfrmImportQIF::postAccount() {
    if (AccountID().isEmpty()) return;
    try {
        kv::db::Connection &db = dm_.IBDatabase1;
        kv::db::TransactionScope tx(db);
        // unstamped: this computer's file and settings of the last import
        db.execute(QStringLiteral("UPDATE ACCOUNTS SET HOMEPAGE = ?, DL_FILE = ?, DL_DATE = ?, SWOPONIMPORT = ? WHERE ACCOUNTID = ?"),
                   {kv::leftChars(HomePage->text().trimmed(), 80), kv::leftChars(QIFFile->text().trimmed(), 254),
                    cxComboBox1->currentText(), chkSwop->isChecked() ? 1 : 0, AccountID()});
        tx.commit();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

// ---- page one ------------------------------------------------------------------------

void TfrmImportQIF::SetButtonStatus() {
    // Set while loadAccount or the constructor fills the boxes.
    if (loading_) return;
    const QString file = QIFFile->text().trimmed();
    const QFileInfo info(file);
    const QString ext = info.suffix().toLower();
    // The date controls are hidden only for .ofx files; they stay visible for every other suffix,
    // including none.
    for (QWidget *w : std::initializer_list<QWidget *>{lblDateFormat, cxComboBox1, cxComboDates, lblDateTip})
        w->setVisible(ext != u"ofx");
    // Only an existing regular file is read, and each file once.
    if (ext == u"qif" && info.isFile() && file != sampledFile_) {
        sampledFile_ = file;
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            const QStringList lines = SplitStatementLines(DecodeStatementBytes(in.readAll()));
            cxComboDates->clear();
            bool anyPayee = false;
            for (const QString &line : lines) {
                // In QIF, a D line carries a date, and the text after the D becomes one sample in
                // the combo; a P line with text shows that payees are present.
                if (line.startsWith(u'D')) cxComboDates->addItem(line.mid(1));
                if (line.startsWith(u'P') && !line.mid(1).trimmed().isEmpty()) anyPayee = true;
            }
            // The date format is left to the reader's guess unless chosen.
            if (cxComboDates->count() > 0) cxComboDates->setCurrentIndex(0);
            // When no line has a payee, swop is switched on. It is never switched off here.
            if (!anyPayee) chkSwop->setChecked(true);
        }
    }
    // Import is always enabled; the file and the account are checked in btnImportClick.
    btnImport->setEnabled(true);
}

void TfrmImportQIF::btnBrowseClick() {
    const QString file = Dialogs().OpenFile(this, tr("Open"), QIFFile->text().trimmed(),
                                            QStringLiteral("OFX, QIF or CSV Files (*.ofx *.qif *.csv);;All Files (*)"));
    if (!file.isEmpty()) {
        // The CSV format note is shown before the file is accepted into the box.
        if (QFileInfo(file).suffix().toLower() == u"csv")
            ShowMessage(QStringLiteral("Please note the .csv file must have 3 fields in the following order\r\n"
                                       "DATE, PAYEE, AMOUNT\r\nThe fields must be comma-separated\r\n\r\nExample\r\n"
                                       "2013/12/24 \"Interest\",-1234.45"),
                        this);
        QIFFile->setText(file);
        fileChosen_ = true;
        // Called after setText so the newly chosen location is stored.
        postAccount();
    }
    SetButtonStatus();
}

// The settings are stored first, even when the address turns out to be empty.
void TfrmImportQIF::butConnectClick() {
    postAccount();
    const QString address = HomePage->text().trimmed();
    if (address.isEmpty()) {
        ShowMessage(tr("Please enter the website URL of the institution."), this);
        return;
    }
    // An empty URL from WebPageUrl is treated as an address that is not http or https.
    const QUrl url = kv::platform::WebPageUrl(address);
    if (url.isEmpty()) ShowMessage(tr("The bank website must be an http or https address."), this);
    else ShellOpen(url);
    SetButtonStatus();
}

// shown_ limits the setup below to the first show; later shows only run the base handler.
void TfrmImportQIF::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    if (shown_) return;
    shown_ = true;
    SetButtonStatus();
    showPage(0);
    resize(630, height());
    try {
        // If the lookup throws, the error is shown and waitingFile_ keeps its previous value,
        // which is empty on first show.
        waitingFile_ = WaitingStatementFile(ImportFolder());
    } catch (const std::exception &ex) {
        ShowError(QString::fromUtf8(ex.what()), this);
    }
    if (!waitingFile_.isEmpty()) {
        QIFFile->setText(waitingFile_);
        postAccount();
        // The import runs from the timer, after the dialog has been painted.
        Timer1->start();
    }
}

void TfrmImportQIF::showPage(int index) {
    Pages->setCurrentIndex(index);
    // The stored layout is reapplied every time page one is shown, but only if the layout file
    // exists.
    if (index == 0 && QFileInfo::exists(layoutFile())) {
        try {
            QList<TStoredColumn> columns = storedColumns();
            TPropertiesStore{layoutFile()}.RestoreFrom(kGridView, columns);
            ApplyColumns(*Grid->horizontalHeader(), kColumnNames, columns);
        } catch (const std::exception &) {
            // an unreadable layout file is left as it is
        }
    }
    // Import is visible, and the default button, only on page one.
    btnImport->setVisible(index == 0);
    btnImport->setDefault(index == 0);
    if (index == 1) {
        // Page two is enlarged to 900 by 600 and centred for the grid.
        resize(900, 600);
        CentreOnScreen(this);
    }
}

// ---- staging and the rule run ------------------------------------------------------

void TfrmImportQIF::btnImportClick() {
    // Checks the file and the account, asks before discarding unsaved staged rows, stores the
    // settings, restages the file and runs the rules. Any error leaves the window on page one.
    const QString file = QIFFile->text().trimmed();
    if (!QFileInfo(file).isFile()) {
        ShowMessage(file + tr(" does not exist"), this);
        return;
    }
    if (AccountID().isEmpty()) {
        ShowMessage(tr("No account selected"), this);
        return;
    }
    kv::db::Connection &db = dm_.IBDatabase1;
    try {
        // Only rows that are not in the register yet are lost to a new staging.
        const int staged = StagedRowsNotInRegister(db, AccountID());
        // The question defaults to No, so pressing Enter keeps the staged rows.
        if (staged > 0 &&
            !AskYesNo(tr("This account has %1 imported transactions that were not saved yet.\r\n"
                         "Importing again deletes them. Continue?")
                          .arg(staged),
                      this, QMessageBox::No))
            return;
        // The settings typed (the file's location among them) are stored
        // only once the import goes ahead.
        postAccount();
        lblStatus->setText(tr("Reloading file..."));
        // repaint draws the status text before the blocking read starts.
        lblStatus->repaint();
        TStatementFileReader reader(dm_, AccountID());
        reader.setDateFormat(cxComboBox1->currentText());
        // The old rows go only when the new reading stands; the account is
        // locked before they go, as every staging locks it.
        TStatementFileResult result;
        // A file of which nothing could be staged (every line refused) leaves
        // the rows staged before as they were.
        struct NothingStaged {};
        try {
            StageUnderAccountLock(db, AccountID(), [&] {
                db.execute(QStringLiteral("DELETE FROM IMPORT WHERE ACCOUNTID = ?"), {AccountID()});
                result = reader.reload(file);
                // The empty struct is thrown out of the lambda and caught immediately after, so it
                // never reaches the outer handler; result still holds the reading's errors and
                // left-out lines.
                if (result.staged == 0) throw NothingStaged{};
            });
        } catch (const NothingStaged &) {
        }
        // The end balance box is cleared when the file has no balance.
        edtEndBalance->setText(result.fileEndBalance ? services_.FormatCurrency(*result.fileEndBalance) : QString());
        if (!result.lineErrors.isEmpty()) ShowError(result.lineErrorText(), this);
        if (!result.leftOut.isEmpty()) ShowMessage(leftOutText(result.leftOut), this);
        // Returns before the rules run, so page two is never shown with an empty grid.
        if (result.staged == 0) {
            // Nothing to categorise: the window stays on the file's settings.
            lblStatus->setText(tr("No transaction of the file could be staged; nothing was changed."));
            return;
        }
    } catch (const std::exception &e) {
        lblStatus->clear();
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // No reload is needed because the file was just staged.
    btnApplyRules(false);
    showPage(1);
    // The first row is selected, although fillGrid has already set a current cell.
    if (Grid->rowCount() > 0) Grid->selectRow(0);
}

// Removing a rule and editing the rule list both lead here, which reads the file again before
// rerunning the rules.
void TfrmImportQIF::btnApplyAllRulesClick() { btnApplyRules(true); }
void TfrmImportQIF::btnApplyOneRuleClick() { btnApplyRules(false); }

// The current row's IMPORTID is remembered so that fillGrid can reselect it after the refill. On
// error the method returns before the grid and counts are refreshed.
void TfrmImportQIF::btnApplyRules(bool reload) {
    lblStatus->setText(tr("Reloading file..."));
    lblStatus->repaint();
    const QString current = CurrentRow().importId;
    try {
        const QString file = QIFFile->text().trimmed();
        // Reading again adds only what the account has not staged.
        if (reload && QFileInfo(file).isFile()) {
            TStatementFileReader reader(dm_, AccountID());
            reader.setDateFormat(cxComboBox1->currentText());
            const TStatementFileResult result = reader.reload(file);
            if (result.fileEndBalance) edtEndBalance->setText(services_.FormatCurrency(*result.fileEndBalance));
            if (!result.leftOut.isEmpty()) ShowMessage(leftOutText(result.leftOut), this);
        }
        lblStatus->setText(tr("Running Rules..."));
        lblStatus->repaint();
        counts_ = RunImportRules(dm_, AccountID());
    } catch (const std::exception &e) {
        lblStatus->clear();
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    fillGrid(current);
    showCounts();
    lblStatus->clear();
    RuleWindow->ShowCounts();
}

// Rows are sorted by MDATE and then IMPORTID. The main category is the TYPE of the row's CATID in
// CATEGORY. rows_ is filled in the same order, so grid row i is rows_[i].
void TfrmImportQIF::fillGrid(const QString &currentImportId) {
    rows_.clear();
    const auto rows = dm_.IBDatabase1.rows(
        QStringLiteral("SELECT I.IMPORTID, I.MDATE, I.NUM, I.PAYEE, I.MEMO, I.TAG, "
                       "(SELECT FIRST 1 C.TYPE FROM CATEGORY C WHERE C.CATID = I.CATID), I.CATEGORY, I.AMOUNT, I.CATID, "
                       "I.DUPLICATE, I.RULEID FROM IMPORT I WHERE I.ACCOUNTID = ? ORDER BY I.MDATE, I.IMPORTID"),
        {AccountID()});
    // The blocker lasts until the function returns, so neither the refill nor setCurrentCell at
    // the end emits currentCellChanged to the rule window.
    QSignalBlocker block(Grid);
    Grid->setRowCount(int(rows.size()));
    kv::Money sum;
    // Stays 0 when the remembered id is gone, so the first row becomes current.
    int current = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList &v = rows[i];
        TStagedRowView r;
        r.importId = text(v[0]);
        r.date = v[1].toDateTime();
        r.num = text(v[2]);
        r.payee = text(v[3]);
        r.memo = text(v[4]);
        r.tag = text(v[5]);
        r.mainCategory = text(v[6]);
        r.category = text(v[7]);
        r.amount = kv::db::money(v[8]);
        r.catId = text(v[9]);
        r.duplicate = v[10].toInt();
        r.ruleId = text(v[11]);
        rows_ << r;
        sum += r.amount;
        if (r.importId == currentImportId) current = i;
        // A duplicate shows "=" even if it is categorised, a categorised row shows a check mark,
        // and any other row shows "*".
        const QString status = r.isDuplicate() ? QStringLiteral("=") : r.isCategorised() ? QString(QChar(0x2713)) : QStringLiteral("*");
        const QString tip = r.isDuplicate() ? tr("Duplicate") : r.isCategorised() ? tr("Categorized") : tr("Not categorized");
        const QString cells[] = {status, r.date.date().toString(services_.Formats().ShortDateFormat), r.num, r.payee, r.memo,
                                 r.tag, r.mainCategory, r.category, services_.FormatNoCurrency(r.amount), r.catId,
                                 r.importId};
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == ColStatus) item->setToolTip(tip);
            if (c == ColAmount) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (r.isDuplicate()) {
                QFont f = item->font();
                // Every duplicate is grey, and only one with duplicate == 2 is also struck out.
                f.setStrikeOut(r.duplicate == 2);
                item->setFont(f);
                item->setForeground(Qt::gray);
            }
            Grid->setItem(i, c, item);
        }
    }
    lblSum->setText(services_.FormatNoCurrency(sum));
    // The Payee column is used so the current cell lands in the stretched column.
    if (!rows_.isEmpty()) Grid->setCurrentCell(current, ColPayee);
}

void TfrmImportQIF::showCounts() {
    // The counts come from the last RunImportRules, not from the rows now in the grid.
    edtCount->setText(QString::number(counts_.total));
    edtNotCategorised->setText(QString::number(counts_.notCategorised));
    edtDuplicates->setText(QString::number(counts_.duplicates));
    edtCategorised->setText(QString::number(counts_.categorised));
    // The banner shows only when there is at least one row and none of them is uncategorised.
    lblAllCategorised->setVisible(counts_.total > 0 && counts_.notCategorised == 0);
}

// ---- rows and rules ------------------------------------------------------------------

TStagedRowView TfrmImportQIF::CurrentRow() const {
    const int row = Grid->currentRow();
    // An out-of-range row gives an empty view whose importId is empty, and callers test for
    // exactly that.
    return row >= 0 && row < rows_.size() ? rows_[row] : TStagedRowView{};
}

// Returns the row's own RULEID if that rule still exists. Otherwise it returns the first rule
// keyed on the row's IMPORTID, or empty when there is none or no row is current.
QString TfrmImportQIF::LocateRule() const {
    const TStagedRowView row = CurrentRow();
    if (row.importId.isEmpty()) return {};
    kv::db::Connection &db = dm_.IBDatabase1;
    if (!row.ruleId.isEmpty() &&
        !db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IMPORTRULES WHERE RULEID = ?"), {row.ruleId}).isNull())
        return row.ruleId;
    return text(db.scalar(QStringLiteral("SELECT FIRST 1 RULEID FROM IMPORTRULES WHERE IMPORTID = ?"), {row.importId}));
}

// Finds the first row, in grid order, that is neither a duplicate nor categorised. Moving the
// current cell to it emits currentCellChanged, so a visible rule window follows.
bool TfrmImportQIF::SkipToEmptyCatid() {
    for (int i = 0; i < rows_.size(); ++i)
        if (!rows_[i].isDuplicate() && !rows_[i].isCategorised()) {
            Grid->setCurrentCell(i, ColPayee);
            return true;
        }
    return false;
}

// If an uncategorised row exists, the rule window opens on it. Its title depends on whether a rule
// already exists, and a failed lookup falls back to the categorise title. Otherwise the window
// closes, Save becomes the default and a message is shown.
void TfrmImportQIF::btnAssignCatClick() {
    if (SkipToEmptyCatid()) {
        QString rule;
        try {
            rule = LocateRule();
        } catch (const std::exception &) {
        }
        RuleWindow->setWindowTitle(rule.isEmpty() ? tr("Categorize transaction") : tr("Edit Import Rule"));
        RuleWindow->ShowRow();
        if (!RuleWindow->isVisible()) {
            // The rule window is placed beside this dialog only when it is first shown; after that
            // it keeps its position.
            PlaceBeside(RuleWindow, this);
            RuleWindow->show();
        }
        RuleWindow->raise();
        RuleWindow->activateWindow();
        return;
    }
    RuleWindow->close();
    btnInsert->setEnabled(true);
    btnInsert->setDefault(true);
    ShowMessage(tr("All categories have been assigned.") + QStringLiteral("\r\n") +
                    tr("You can now click on Save Categorized Transactions"),
                this);
}

// The rule is removed in its own transaction, and all rules are then rerun with a reload. If no
// rule is found, nothing is rerun.
void TfrmImportQIF::dxBarButton1Click() {
    if (CurrentRow().importId.isEmpty()) {
        ShowMessage(tr("There are no records selected"), this);
        return;
    }
    try {
        const QString rule = LocateRule();
        if (rule.isEmpty()) {
            ShowMessage(QStringLiteral("Rule not found"), this);
            return;
        }
        kv::db::Connection &db = dm_.IBDatabase1;
        kv::db::TransactionScope tx(db);
        RemoveImportRule(db, rule);
        tx.commit();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    btnApplyAllRulesClick();
}

// The rule list is modal, and the rules are rerun however it is closed.
void TfrmImportQIF::btnRulesClick() {
    TfrmImportRules list(dm_, services_, this);
    list.exec();
    btnApplyAllRulesClick();
}

// When down, the hint, the row numbers and the header menu are shown. The old handler is
// disconnected first so that repeated toggling never stacks menus.
void TfrmImportQIF::btnCustomizeClick(bool down) {
    lblCustomizeHint->setVisible(down);
    Grid->verticalHeader()->setVisible(down);
    QHeaderView *h = Grid->horizontalHeader();
    h->setContextMenuPolicy(down ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    disconnect(h, &QHeaderView::customContextMenuRequested, this, nullptr);
    if (!down) return;
    // Quick customisation: the header's menu shows and hides columns.
    connect(h, &QHeaderView::customContextMenuRequested, this, [this, h](const QPoint &at) {
        QMenu menu(this);
        // Starts at ColDate, so the status column cannot be hidden; the CATID and IMPORTID
        // columns, hidden at creation, are listed unchecked.
        for (int c = ColDate; c < ColumnCount; ++c) {
            QAction *act = menu.addAction(Grid->horizontalHeaderItem(c)->text());
            act->setCheckable(true);
            act->setChecked(!Grid->isColumnHidden(c));
            // Each action shows or hides its own column. The menu is local and is destroyed after
            // exec returns.
            connect(act, &QAction::toggled, this, [this, c](bool on) { Grid->setColumnHidden(c, !on); });
        }
        menu.exec(h->mapToGlobal(at));
    });
}

// ---- posting and closing -----------------------------------------------------------

void TfrmImportQIF::btnInsertClick() {
    // On failure the dialog stays open with the staged rows intact. On success it hides before the
    // counts message, which is parented to the caller's window, and is then accepted.
    if (RuleWindow->isVisible()) RuleWindow->close();
    try {
        posted_ = PostImportedStatement(dm_, AccountID(), ImportFolder());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()) + QStringLiteral("\r\n") + tr("Nothing was imported."), this);
        return;
    }
    hide();
    ShowMessage(QStringLiteral("%1 %2\r\n%3 %4\r\n%5 %6")
                    .arg(posted_.saved)
                    .arg(tr("Imported"))
                    .arg(posted_.duplicates)
                    .arg(tr("Duplicates not Imported"))
                    .arg(posted_.uncategorised)
                    .arg(tr("Not categorised not Imported")),
                parentWidget());
    accept();
}

void TfrmImportQIF::btnCancelClick() { reject(); }

// Cancel writes nothing: settings typed since the last Browse, Download or
// Import are dropped.
void TfrmImportQIF::reject() {
    // Stopping the timer keeps a pending automatic import from running after the dialog closes,
    // including when it is closed with Escape.
    Timer1->stop();
    if (RuleWindow->isVisible()) RuleWindow->close();
    QDialog::reject();
}

} // namespace kv::desktop
