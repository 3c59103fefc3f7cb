/*
 * A wizard-style editor for one account, built as six tab pages. The type picked on the first page
 * decides which pages are on the route. Pages holds that route as a string of page digits, and
 * TypeChanged sets both it and the visible tabs. Load fills every widget from a TAccountEdit while
 * loading_ silences the change handlers, and Edit reads the widgets back into the same buffer.
 * Next walks the route, checking each page it leaves, and past the last page calls SaveAccount;
 * Delete calls DeleteAccount. The bank list comes from BANKS, and the loan page recomputes payment
 * figures whenever its inputs change.
 */
#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/ScreenPlace.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/dialogs/accounts/EditBank.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/WebAddress.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/MoneyEdit.h"

#include "FieldValue.h"
#include "data/AccountNames.h"
#include "data/FormReaders.h"
#include "finance/LoanPayment.h"

#include <QCheckBox>
#include <QComboBox>
#include "desktop/widgets/DateBox.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// The acquisition date's "no date" value, shown blank.
const QDate kNoDate(1899, 12, 30);

// The trailing empty entry is the last item, and Load falls back to it when the stored LOANTYPE
// matches none of the others.
const QStringList kLoanTypes{QStringLiteral("Mortgage"),          QStringLiteral("Loan"),
                             QStringLiteral("Automobile loan"),   QStringLiteral("Consumer loan"),
                             QStringLiteral("Commercial loan"),   QStringLiteral("Student loan"),
                             QStringLiteral("Military loan"),     QStringLiteral("Business loan"),
                             QStringLiteral("Construction loan"), QStringLiteral("Home equity"),
                             QString()};
// Shared by the loan length unit and the compounding period; Recalc turns the length unit into a
// TLoanPeriod and uses Years when the word is unknown.
const QStringList kPeriods{QStringLiteral("Years"), QStringLiteral("Months"), QStringLiteral("Weeks"),
                           QStringLiteral("Payments")};
// Stored in LOANPAYSCHEDULE; Load selects index 1, "Monthly", when the stored text matches none of
// these.
const QStringList kSchedules{QStringLiteral("Annually"), QStringLiteral("Monthly"), QStringLiteral("Weekly")};

// A list of the program's words: shown in the language, the word as written
// is the item's data (what is stored).
QComboBox *fixedList(const QStringList &items, QWidget *parent) {
    // Each item shows the translated word but keeps the untranslated word as its data. findData
    // and currentData therefore compare and store the same text in any language.
    auto *c = new QComboBox(parent);
    for (const QString &item : items) c->addItem(Translate(item), item);
    return c;
}

// With no item selected (index -1), currentData is invalid and this yields an empty string.
QString fixedText(const QComboBox *box) { return box->currentData().toString(); }

QLineEdit *readOnlyBox(QWidget *parent) {
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// Matches on item data, so the stored word is compared rather than the shown text. For example, an
// empty LOANPERIOD matches nothing and selects the fallback, index 0 ("Years").
void selectText(QComboBox *box, const QString &text, int fallback) {
    const int i = box->findData(text);
    box->setCurrentIndex(i >= 0 ? i : fallback);
}

// Both a null and an invalid value give an invalid QDate; a date-time column is cut to its date
// part.
QDate dateOf(const QVariant &v) {
    if (v.isNull() || !v.isValid()) return {};
    return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

} // namespace

// Every page is built before LoadBanks and Load, because Load and the wiring reach widgets on all
// six pages. SetPage then opens the type page and runs the first Recalc.
TfrmEditAccount::TfrmEditAccount(TDM &dm, const TWindowServices &services, TAccountEdit edit, const QString &caption,
                                 QWidget *parent)
    : QDialog(parent), dm_(dm), services_(services), edit_(std::move(edit)) {
    setObjectName(QStringLiteral("frmEditAccount"));
    setWindowTitle(Translate(caption));
    // Replaceable hook for running a bank dialog; by default it runs it modally, and only Accepted
    // counts as success.
    ExecBank = [](TfrmEditBank &d) { return d.exec() == QDialog::Accepted; };
    auto *v = new QVBoxLayout(this);
    lblAccount = new QLabel(Translate(caption), this);
    QFont f = lblAccount->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    lblAccount->setFont(f);
    v->addWidget(lblAccount);
    Tabs = new QTabWidget(this);
    // The titles must follow the page constants, since a tab index is the page number and Pages
    // names pages by the digits '0' to '5'.
    const char *const titles[PageCount] = {"Account type", "Account name", "Opening balances", "Start information",
                                           "Loan Details", "Mortgage"};
    for (int p = 0; p < PageCount; ++p) Tabs->addTab(BuildPage(p), tr(titles[p]));
    v->addWidget(Tabs, 1);
    auto *bar = new QHBoxLayout;
    btnBack = new QPushButton(tr("Back"), this);
    btnNext = new QPushButton(tr("Next"), this);
    btnDelete = new QPushButton(tr("Delete account"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnNext->setDefault(true);
    bar->addWidget(btnDelete);
    bar->addStretch(1);
    for (QPushButton *b : {btnBack, btnNext, btnCancel}) bar->addWidget(b);
    v->addLayout(bar);
    connect(btnBack, &QPushButton::clicked, this, &TfrmEditAccount::btnBackClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmEditAccount::btnSaveClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmEditAccount::btnDeleteClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clicking a tab jumps straight to that page without CheckPage; tabBarClicked reports -1 for a
    // click outside any tab.
    connect(Tabs, &QTabWidget::tabBarClicked, this, [this](int page) {
        if (page >= 0) SetPage(page);
    });

    // FormCreate and FormShow.
    Pages = QStringLiteral("012345");
    LoadBanks();
    Load(edit_);
    SetPage(PageType);
    // Wide enough for every page's tab.
    resize(qMax(width(), 780), 330);
}

// Pages are built in index order, so the loan page's mirroring connections can reach EdtName,
// EdtStartDate and EdtPurchase from earlier pages. Each widget is stored in its member here and
// used by Load, Edit and CheckPage.
QWidget *TfrmEditAccount::BuildPage(int page) {
    auto *w = new QWidget(this);
    auto *form = new QFormLayout(w);
    auto money = [&](const char *name) {
        auto *m = new TMoneyEdit(w);
        m->setObjectName(QLatin1String(name));
        // The money boxes take the formats once, at build time. The date boxes get a getter
        // instead and read the current formats when they need them.
        m->SetFormats(services_.Formats());
        m->setAlignment(Qt::AlignRight);
        return m;
    };
    auto date = [&] {
        auto *d = new TDateBox([this] { return services_.Formats(); }, w);
        d->setCalendarPopup(true);
        return d;
    };
    switch (page) {
    case PageType:
        cxDBComboBox1 = fixedList(AccountTypes(), w);
        cxDBComboBox1->setMaxVisibleItems(20);
        chkBudget = new QCheckBox(tr("Show on budget"), w);
        form->addRow(tr("Select account type"), cxDBComboBox1);
        form->addRow(QString(), chkBudget);
        // The loading_ guard keeps a stored row's BUDGETACC when Load sets the index. Only a pick
        // by the user resets the budget box.
        connect(cxDBComboBox1, &QComboBox::currentIndexChanged, this, [this] {
            if (loading_) return;
            // A type the user picks sets the budget default of its kind.
            chkBudget->setChecked(cxDBComboBox1->currentIndex() < 7);
            TypeChanged();
        });
        break;
    case PageName: {
        EdtName = new QLineEdit(w);
        EdtName->setMaxLength(60);
        cxDBLookupComboBox1 = new QComboBox(w);
        cxDBLookupComboBox1->setEditable(true);
        // Typed text is never added as an item. A name that matches no item leads BankChanged to
        // clear BANKID.
        cxDBLookupComboBox1->setInsertPolicy(QComboBox::NoInsert);
        cxDBLookupComboBox1->setMaxVisibleItems(25);
        cxDBLookupComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        btnNewBank = new QPushButton(tr("New"), w);
        btnEditBank = new QPushButton(tr("Edit "), w);
        auto *bank = new QHBoxLayout;
        bank->addWidget(cxDBLookupComboBox1, 1);
        bank->addWidget(btnNewBank);
        bank->addWidget(btnEditBank);
        form->addRow(tr("Account Name"), EdtName);
        form->addRow(tr("Bank"), bank);
        // editTextChanged fires both for typing and for picking an item, so both paths reach
        // BankChanged.
        connect(cxDBLookupComboBox1, &QComboBox::editTextChanged, this, &TfrmEditAccount::BankChanged);
        connect(btnNewBank, &QPushButton::clicked, this, &TfrmEditAccount::btnNewBankClick);
        connect(btnEditBank, &QPushButton::clicked, this, &TfrmEditAccount::btnEditBankClick);
        break;
    }
    case PageOpening: {
        EdtStartDate = date();
        EdtStartBalance = money("EdtStartBalance");
        EdtHomePage = new QLineEdit(w);
        EdtHomePage->setMaxLength(80);
        btnOpen = new QPushButton(tr("Open"), w);
        auto *home = new QHBoxLayout;
        home->addWidget(EdtHomePage, 1);
        home->addWidget(btnOpen);
        form->addRow(tr("Opening date"), EdtStartDate);
        form->addRow(tr("Opening balance"), EdtStartBalance);
        form->addRow(tr("Home page"), home);
        connect(btnOpen, &QPushButton::clicked, this, &TfrmEditAccount::btnOpenClick);
        break;
    }
    case PageStart:
        lblAcquired = new QLabel(tr("When did you acquire this house?"), w);
        lblAcquired->setTextFormat(Qt::PlainText);
        EdtAcquired = date();
        EdtPurchase = money("EdtPurchase");
        EdtEstimated = money("EdtEstimated");
        form->addRow(lblAcquired, EdtAcquired);
        form->addRow(tr("What was the purchase price?"), EdtPurchase);
        form->addRow(tr("What is the current estimated value?"), EdtEstimated);
        break;
    case PageLoan: {
        EdtLoanName = new QLineEdit(w);
        EdtLoanName->setMaxLength(60);
        cbLoanType = fixedList(kLoanTypes, w);
        EdtLoanStart = date();
        EdtPrincipal = money("EdtPrincipal");
        EdtRate = new QLineEdit(w);
        EdtRate->setObjectName(QStringLiteral("EdtRate"));
        EdtRate->setAlignment(Qt::AlignRight);
        auto *rateRow = new QHBoxLayout;
        rateRow->addWidget(EdtRate, 1);
        rateRow->addWidget(new QLabel(QStringLiteral("%"), w));
        EdtYears = new QSpinBox(w);
        // Zero is allowed in the box, but CheckPage refuses it and Recalc skips it.
        EdtYears->setRange(0, 10000);
        cbPeriod = fixedList(kPeriods, w);
        auto *length = new QHBoxLayout;
        length->addWidget(EdtYears, 1);
        length->addWidget(cbPeriod);
        cbCompPeriod = fixedList(kPeriods, w);
        cbSchedule = fixedList(kSchedules, w);
        // These read-only boxes are filled only by Load (current balance) and Recalc (payment
        // figures).
        EdtCurrentBalance = readOnlyBox(w);
        EdtMonthlyPay = money("EdtMonthlyPay");
        EdtPayPerMonth = readOnlyBox(w);
        TotalToPay = readOnlyBox(w);
        TotalMonths = readOnlyBox(w);
        TotalInterest = readOnlyBox(w);
        form->addRow(tr("Name of loan"), EdtLoanName);
        form->addRow(tr("Type of loan"), cbLoanType);
        form->addRow(tr("Opening date"), EdtLoanStart);
        form->addRow(tr("Original balance"), EdtPrincipal);
        form->addRow(tr("Current interest rate"), rateRow);
        form->addRow(tr("Total length of loan"), length);
        form->addRow(tr("Compounding period"), cbCompPeriod);
        form->addRow(tr("Payment schedule"), cbSchedule);
        form->addRow(tr("Current balance"), EdtCurrentBalance);
        form->addRow(tr("Monthly payment"), EdtMonthlyPay);
        form->addRow(tr("Required Payment per month"), EdtPayPerMonth);
        form->addRow(tr("Total to be repaid"), TotalToPay);
        form->addRow(tr("Total Months to pay off"), TotalMonths);
        form->addRow(tr("Total Interest"), TotalInterest);
        connect(EdtPrincipal, &QLineEdit::textChanged, this, &TfrmEditAccount::Recalc);
        connect(EdtRate, &QLineEdit::textChanged, this, &TfrmEditAccount::Recalc);
        connect(EdtYears, &QSpinBox::valueChanged, this, &TfrmEditAccount::Recalc);
        // Any change of the four lists re-runs TypeChanged (route, wording, radio defaults, window
        // size) and then Recalc.
        for (QComboBox *list : {cbLoanType, cbPeriod, cbCompPeriod, cbSchedule})
            connect(list, &QComboBox::currentIndexChanged, this, [this] {
                if (loading_) return;
                TypeChanged();
                Recalc();
            });
        // The name, the opening date and the amount are the same columns as
        // on the earlier pages.
        connect(EdtLoanName, &QLineEdit::textEdited, EdtName, &QLineEdit::setText);
        connect(EdtName, &QLineEdit::textEdited, EdtLoanName, &QLineEdit::setText);
        // dateChanged also fires on setDate, so the equality tests stop the two date boxes from
        // setting each other back and forth.
        connect(EdtLoanStart, &TDateBox::dateChanged, EdtStartDate, [this](QDate d) {
            if (EdtStartDate->date() != d) EdtStartDate->setDate(d);
        });
        connect(EdtStartDate, &TDateBox::dateChanged, EdtLoanStart, [this](QDate d) {
            if (EdtLoanStart->date() != d) EdtLoanStart->setDate(d);
        });
        // Principal and purchase price are both LOANPURCHASEPRICE. Edit takes the principal when
        // page 4 is on the route and the purchase price otherwise.
        connect(EdtPrincipal, &QLineEdit::textEdited, EdtPurchase, &QLineEdit::setText);
        connect(EdtPurchase, &QLineEdit::textEdited, EdtPrincipal, &QLineEdit::setText);
        break;
    }
    case PageMortgage: {
        // TypeChanged rewords this label, the group title and the three choices for types 7-10.
        lblMortgage = new QLabel(tr("Is there a mortgage on this  house?"), w);
        lblMortgage->setTextFormat(Qt::PlainText);
        rbYes = new QRadioButton(tr("Yes"), w);
        rbNo = new QRadioButton(tr("No"), w);
        rbNo->setChecked(true);
        auto *answer = new QHBoxLayout;
        answer->addWidget(rbYes);
        answer->addWidget(rbNo);
        answer->addStretch(1);
        gbSetup = new QGroupBox(tr("Mortgage Setup"), w);
        auto *g = new QVBoxLayout(gbSetup);
        rbNewAccount = new QRadioButton(tr("Setup a new account to track  the mortgage"), gbSetup);
        rbTrackUsing = new QRadioButton(tr("Track  the mortgage using account"), gbSetup);
        rbTrackUsing->setVisible(false);
        rbNoTracking = new QRadioButton(tr("Do not track this mortgage with Kes-Trova"), gbSetup);
        for (QRadioButton *b : {rbNewAccount, rbTrackUsing, rbNoTracking}) g->addWidget(b);
        // The setup group shows only while Yes is checked; with No checked at the start it stays
        // hidden.
        gbSetup->setVisible(false);
        connect(rbYes, &QRadioButton::toggled, gbSetup, &QWidget::setVisible);
        form->addRow(lblMortgage);
        form->addRow(answer);
        form->addRow(gbSetup);
        break;
    }
    default: break;
    }
    return w;
}

void TfrmEditAccount::LoadBanks() {
    // Blocking signals keeps clear and addItem from reaching BankChanged, which could otherwise
    // clear BANKID or overwrite the home page.
    const QSignalBlocker quiet(cxDBLookupComboBox1);
    cxDBLookupComboBox1->clear();
    try {
        // Each item shows NAME, keeps BANKID as its data and keeps WEBSITE under UserRole + 1.
        // Rows with a blank name are skipped.
        for (const QVariantList &r : dm_.IBDatabase3.rows(QStringLiteral("SELECT BANKID, NAME, WEBSITE FROM BANKS ORDER BY NAME"))) {
            const QString name = kv::db::text(r[1]);
            if (name.trimmed().isEmpty()) continue;
            cxDBLookupComboBox1->addItem(name, kv::db::text(r[0]));
            cxDBLookupComboBox1->setItemData(cxDBLookupComboBox1->count() - 1, kv::db::text(r[2]), Qt::UserRole + 1);
        }
    } catch (const std::exception &e) {
        // On a read failure the error is shown, and the list keeps only the rows added before it.
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

void TfrmEditAccount::Load(const TAccountEdit &edit) {
    edit_ = edit;
    // While loading_ is set, the type and list handlers, BankChanged's lookup and Recalc all
    // return early. Recalc runs once at the end instead.
    loading_ = true;
    const int type = AccountTypeIndex(edit.Text(QStringLiteral("TYPE")));
    // An unknown TYPE gives -1 and leaves nothing selected; Edit then keeps the stored TYPE.
    cxDBComboBox1->setCurrentIndex(type);
    const QVariant budget = edit.Value(QStringLiteral("BUDGETACC"));
    // The box is checked only when BUDGETACC is exactly 1; null and other values leave it clear.
    chkBudget->setChecked(!budget.isNull() && budget.toInt() == 1);
    EdtName->setText(edit.Text(QStringLiteral("NAME")));
    EdtLoanName->setText(EdtName->text());
    // BankChanged runs only up to its loading_ check here, so the row's BANKID stays as loaded.
    cxDBLookupComboBox1->setEditText(edit.Text(QStringLiteral("BANK")));
    btnEditBank->setEnabled(!cxDBLookupComboBox1->currentText().isEmpty());
    const QDate start = dateOf(edit.Value(QStringLiteral("STARTDATE")));
    // A missing start date shows today, and the loan page's date copies it.
    EdtStartDate->setDate(start.isValid() ? start : QDate::currentDate());
    EdtLoanStart->setDate(EdtStartDate->date());
    EdtStartBalance->SetValue(edit.Amount(QStringLiteral("STARTBALANCE")));
    EdtHomePage->setText(edit.Text(QStringLiteral("HOMEPAGE")));
    const QDate acquired = dateOf(edit.Value(QStringLiteral("LOANACQUIRED")));
    // Both the "no date" value and a missing date show as a blank date.
    EdtAcquired->setDate(acquired.isValid() && acquired != kNoDate ? acquired : QDate());
    EdtPurchase->SetValue(edit.Amount(QStringLiteral("LOANPURCHASEPRICE")));
    // The purchase price and the principal both show LOANPURCHASEPRICE, whichever page the route
    // uses.
    EdtPrincipal->SetValue(edit.Amount(QStringLiteral("LOANPURCHASEPRICE")));
    EdtEstimated->SetValue(edit.Amount(QStringLiteral("LOANESTIMATEDVALUE")));
    selectText(cbLoanType, edit.Text(QStringLiteral("LOANTYPE")), kLoanTypes.size() - 1);
    const QVariant rate = edit.Value(QStringLiteral("INTRATE"));
    // The rate is shown with up to 15 significant digits and the program's decimal separator; for
    // example, 5.25 with ',' shows "5,25". shownRate_ remembers this text, so Edit writes INTRATE
    // only when the user changed it and otherwise keeps the stored value unrounded.
    shownRate_ = rate.isNull() ? QString()
                               : QString::number(rate.toDouble(), 'g', 15).replace(u'.', services_.Formats().DecimalSeparator);
    EdtRate->setText(shownRate_);
    EdtYears->setValue(edit.Value(QStringLiteral("LOANLENGTH")).toInt());
    selectText(cbPeriod, edit.Text(QStringLiteral("LOANPERIOD")), 0);
    selectText(cbCompPeriod, edit.Text(QStringLiteral("LOANCOMPPERIOD")), 1);
    selectText(cbSchedule, edit.Text(QStringLiteral("LOANPAYSCHEDULE")), 1);
    // Shows ENDBALANCE read-only; the editor never writes it back.
    EdtCurrentBalance->setText(AmountText(edit.Amount(QStringLiteral("ENDBALANCE")), services_.Formats()));
    EdtMonthlyPay->SetValue(edit.Amount(QStringLiteral("LOANMONTHLYPAY")));
    for (QLineEdit *e : {EdtPayPerMonth, TotalToPay, TotalMonths, TotalInterest}) e->clear();
    // An account not yet written (empty AccountID) has nothing to delete.
    btnDelete->setEnabled(!edit.AccountID.isEmpty());
    loading_ = false;
    Recalc();
}

TAccountEdit TfrmEditAccount::Edit() {
    // Starting from edit_ carries over the columns the editor does not show and the BANKID set by
    // the bank handlers. The result is also stored back in edit_.
    TAccountEdit e = edit_;
    auto money = [&](const char *column, TMoneyEdit *box) {
        // An amount that does not parse leaves the column as it was in the buffer; CheckPage is
        // what refuses such text.
        if (const auto m = box->Value()) e.Set(QLatin1String(column), QVariant::fromValue(*m));
    };
    // A type of none of the list (written by an import or an older version) is kept.
    if (cxDBComboBox1->currentIndex() >= 0) e.Set(QStringLiteral("TYPE"), fixedText(cxDBComboBox1));
    e.Set(QStringLiteral("BUDGETACC"), chkBudget->isChecked() ? 1 : 0);
    e.Set(QStringLiteral("NAME"), EdtName->text());
    e.Set(QStringLiteral("BANK"), cxDBLookupComboBox1->currentText());
    e.Set(QStringLiteral("HOMEPAGE"), EdtHomePage->text().trimmed());
    e.Set(QStringLiteral("STARTDATE"), EdtStartDate->date());
    money("STARTBALANCE", EdtStartBalance);
    // A blank acquired date is written as null; any other date is written as a midnight QDateTime.
    e.Set(QStringLiteral("LOANACQUIRED"),
          !EdtAcquired->date().isValid() ? QVariant() : QVariant(QDateTime(EdtAcquired->date(), QTime(0, 0))));
    money("LOANPURCHASEPRICE", Pages.contains(u'4') ? EdtPrincipal : EdtPurchase);
    money("LOANESTIMATEDVALUE", EdtEstimated);
    e.Set(QStringLiteral("LOANTYPE"), fixedText(cbLoanType));
    // The rate is written only when its text changed and parses; unreadable text keeps the stored
    // rate.
    if (EdtRate->text() != shownRate_)
        if (const std::optional<double> r = rate()) e.Set(QStringLiteral("INTRATE"), *r);
    e.Set(QStringLiteral("LOANLENGTH"), EdtYears->value());
    e.Set(QStringLiteral("LOANPERIOD"), fixedText(cbPeriod));
    e.Set(QStringLiteral("LOANCOMPPERIOD"), fixedText(cbCompPeriod));
    e.Set(QStringLiteral("LOANPAYSCHEDULE"), fixedText(cbSchedule));
    money("LOANMONTHLYPAY", EdtMonthlyPay);
    edit_ = e;
    return e;
}

int TfrmEditAccount::CurrentPage() const { return Tabs->currentIndex(); }

bool TfrmEditAccount::PageVisible(int page) const { return Tabs->isTabVisible(page); }

// Back is disabled only on the type page. Recalc refreshes the loan figures for whichever page is
// shown.
void TfrmEditAccount::SetPage(int page) {
    Tabs->setCurrentIndex(page);
    btnBack->setEnabled(page > PageType);
    Recalc();
}

void TfrmEditAccount::TypeChanged() {
    for (int p = 0; p < PageCount; ++p) Tabs->setTabVisible(p, true);
    rbNoTracking->setChecked(true);
    // An unknown type (-1) is treated as index 0 and takes the "012" route.
    const int i = qMax(0, cxDBComboBox1->currentIndex());
    // Asset and loan types with the tallest pages (11-12) get 620 pixels of height; all others get
    // 490.
    resize(width(), i >= 11 ? 620 : 490);
    if (const QRect a = AvailableArea(this, frameGeometry().center()); a.isValid())
        PlaceOnScreen(this, QPoint(frameGeometry().left(), a.top() + qMax(0, (a.height() - frameGeometry().height()) / 2)));
    Pages = AccountRoute(i);
    if (i >= 7 && i <= 10) {
        const QString type = fixedText(cxDBComboBox1);
        // Index 8 is worded as a mortgage and the other loan types as a loan; the type's stored
        // text fills the questions.
        const QString w = i == 8 ? tr("mortgage") : tr("loan");
        // Only the first letter is capitalised, e.g. "loan" becomes "Loan" for the group title.
        const QString upper = w.left(1).toUpper() + w.mid(1);
        lblAcquired->setText(tr("When did you acquire this") + u' ' + type + u'?');
        lblMortgage->setText(tr("Is there a") + u' ' + w + u' ' + tr("on this") + u' ' + type + u'?');
        gbSetup->setTitle(upper + u' ' + tr("Setup"));
        rbNewAccount->setText(tr("Setup a new account to track the") + u' ' + w);
        rbTrackUsing->setText(tr("Track  the") + u' ' + w + u' ' + tr("using account"));
        rbNoTracking->setText(tr("Do not track this") + u' ' + w + u' ' + tr("with Kes-Trova"));
        rbNewAccount->setChecked(true);
    }
    // For example, route "0135" leaves tabs 0, 1, 3 and 5 visible and hides 2 and 4.
    for (int p = 0; p < PageCount; ++p) Tabs->setTabVisible(p, Pages.contains(QChar(u'0' + p)));
}

void TfrmEditAccount::btnBackClick() {
    // Steps back to the nearest earlier page on the route, never below the type page. No check
    // runs when going back.
    int page = CurrentPage();
    while (page > PageType) {
        --page;
        if (Pages.contains(QChar(u'0' + page))) break;
    }
    SetPage(page);
}

void TfrmEditAccount::FocusFirstField(int page) {
    // The order must follow the page constants; each entry is the field that gets focus when Next
    // shows that page.
    QWidget *first[PageCount] = {cxDBComboBox1, EdtName, EdtStartDate, EdtAcquired, EdtLoanName, rbYes};
    first[page]->setFocus();
}

bool TfrmEditAccount::CheckPage(int page) {
    // Shows the message, moves focus to the field when one is given, and yields false so callers
    // can return it directly.
    auto refuse = [this](const QString &text, QWidget *field) {
        ShowMessage(text, this);
        if (field) field->setFocus();
        return false;
    };
    // Refuses amount text that does not parse, e.g. "12x". The empty optional lets the caller stop
    // after the message.
    auto amount = [&](TMoneyEdit *box) -> std::optional<kv::Money> {
        const auto m = box->Value();
        if (!m) refuse(tr("Error: \"%1\" is not an amount").arg(box->text()), box);
        return m;
    };
    if (page == PageLoan) {
        // A date that fails Commit stops the check with no further message here.
        if (!EdtLoanStart->Commit()) return false;
        const auto principal = amount(EdtPrincipal);
        if (!principal) return false;
        // A zero original balance or loan length is refused. The rate must parse and be 0 or more,
        // and the monthly payment must parse.
        if (principal->isZero()) return refuse(tr("Error: Original Balance cannot be zero"), EdtPrincipal);
        if (EdtYears->value() == 0) return refuse(tr("Error: Length of loan cannot be zero"), EdtYears);
        QString why;
        const std::optional<double> r = rate(&why);
        if (!r) return refuse(tr("Error: ") + why, EdtRate);
        if (*r < 0) return refuse(tr("Error: The interest rate must be 0 or more"), EdtRate);
        if (!amount(EdtMonthlyPay)) return false;
    } else if (page == PageStart) {
        // A blank acquired date is refused before Commit is tried; the price and the estimated
        // value must both parse and be non-zero.
        if (EdtAcquired->text().trimmed().isEmpty()) return refuse(tr("Error: Acquired date cannot be zero"), EdtAcquired);
        if (!EdtAcquired->Commit()) return false;
        const auto price = amount(EdtPurchase);
        if (!price) return false;
        if (price->isZero()) return refuse(tr("Error: Purchase price cannot be zero"), EdtPurchase);
        const auto value = amount(EdtEstimated);
        if (!value) return false;
        if (value->isZero()) return refuse(tr("Error: Estimated value cannot be zero"), EdtEstimated);
    } else if (page == PageOpening) {
        if (!EdtStartDate->Commit()) return false;
        if (!amount(EdtStartBalance)) return false;
    }
    // Every page after the type page also needs a name. No field is focused, because the name box
    // may sit on a hidden page.
    if (page > PageType && EdtName->text().trimmed().isEmpty())
        return refuse(tr("Error: Account name may not be empty"), nullptr);
    return true;
}

void TfrmEditAccount::btnSaveClick() {
    // TypeChanged first makes Pages match the current type before the route is walked.
    TypeChanged();
    btnBack->setEnabled(true);
    int page = CurrentPage();
    // Walks forward from the current page, checking only pages on the route and skipping the rest.
    // For example, with route "012" on page 2, page 2 is checked and then pages 3 and 4 are passed
    // over. The walk reaches 5, which is off the route, and ends in Save.
    while (page < PageMortgage) {
        if (page == PageType && EdtName->text().trimmed().isEmpty()) {
            try {
                // The name offered is in the language shown; the type stored is as written.
                EdtName->setText(NextAccountName(dm_.IBDatabase1, cxDBComboBox1->currentText()));
                EdtLoanName->setText(EdtName->text());
            } catch (const std::exception &e) {
                ShowError(QString::fromUtf8(e.what()), this);
                return;
            }
        } else if (Pages.contains(QChar(u'0' + page)) && !CheckPage(page)) {
            return;
        }
        ++page;
        // The first later page that is on the route is shown and focused, and the walk stops there
        // until the next click.
        if (Pages.contains(QChar(u'0' + page))) {
            SetPage(page);
            FocusFirstField(page);
            return;
        }
    }
    Save();
}

void TfrmEditAccount::Save() {
    TAccountEdit edit = Edit();
    // A follow-up mortgage account is started only when the mortgage page is on the route and
    // shown, Yes is checked and a new account is chosen.
    const bool mortgageNext = Pages.contains(u'5') && CurrentPage() == PageMortgage && rbYes->isChecked() &&
                              rbNewAccount->isChecked();
    try {
        SaveAccount(dm_, edit);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        // The editor stays open on the last page of the route.
        SetPage(Pages.isEmpty() ? PageType : Pages.back().digitValue());
        return;
    }
    edit_ = edit;
    // SavedAccounts gathers every account written while this editor was open, including a house
    // and then its mortgage.
    SavedAccounts << edit.AccountID;
    if (AccountSaved) AccountSaved(edit.AccountID);
    if (!mortgageNext) {
        accept();
        return;
    }
    // The house is written; its mortgage goes on as a new account, written
    // at its own Finish.
    TAccountEdit mortgage = NewAccountEdit();
    mortgage.Set(QStringLiteral("TYPE"), QStringLiteral("Mortgage"));
    mortgage.Set(QStringLiteral("BUDGETACC"), 0);
    // The mortgage starts with a zero principal, so the loan page requires the user to enter one
    // before it can be saved.
    mortgage.Set(QStringLiteral("LOANPURCHASEPRICE"), QVariant::fromValue(kv::Money()));
    try {
        // If no name can be proposed, the error is shown and editing goes on with an empty name.
        // Next on the type page will then try again.
        mortgage.Set(QStringLiteral("NAME"), NextAccountName(dm_.IBDatabase1, Translate(QStringLiteral("Mortgage"))));
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    // Load empties AccountID, which disables Delete. rbNo hides the setup group, and TypeChanged
    // sets the route for the Mortgage type.
    Load(mortgage);
    rbNo->setChecked(true);
    TypeChanged();
    SetPage(PageType);
}

void TfrmEditAccount::btnDeleteClick() {
    const QString id = edit_.AccountID;
    if (id.isEmpty()) return;
    // The lines of the question are separated by carriage returns, and Cancel is the default
    // button.
    const QString question = tr("WARNING: Accepting this option will delete this account PERMANENTLY") + u' ' + u'\r' +
                             tr("and all data associated with it") + u'\r' + u'\r' + tr("Delete account entries?") +
                             QStringLiteral("\r\n");
    if (Dialogs().Message(this, windowTitle(), question, TMsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                          QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    try {
        DeleteAccount(dm_, id);
    } catch (const std::exception &e) {
        ShowError(tr("The account was not deleted: %1").arg(QString::fromUtf8(e.what())), this);
        return;
    }
    // The deleted ID is left in DeletedAccount, and the dialog closes through reject rather than
    // accept.
    DeletedAccount = id;
    reject();
}

void TfrmEditAccount::BankChanged() {
    const QString text = cxDBLookupComboBox1->currentText();
    // The Edit button follows the text even while loading, since this line comes before the
    // loading_ check.
    btnEditBank->setEnabled(!text.isEmpty());
    if (loading_) return;
    // An exact, case-sensitive match against item names; with duplicate names the first item wins.
    const int i = cxDBLookupComboBox1->findText(text, Qt::MatchExactly);
    if (i < 0) {
        // A name of no bank in the list names no bank.
        edit_.Set(QStringLiteral("BANKID"), QVariant());
        return;
    }
    const QString bankId = cxDBLookupComboBox1->itemData(i).toString();
    // The home page takes the bank's website only when BANKID actually changes. Re-selecting the
    // same bank keeps a home page the user typed.
    if (edit_.Text(QStringLiteral("BANKID")) == bankId) return;
    edit_.Set(QStringLiteral("BANKID"), bankId);
    EdtHomePage->setText(cxDBLookupComboBox1->itemData(i, Qt::UserRole + 1).toString());
}

void TfrmEditAccount::btnNewBankClick() {
    kv::db::Table &banks = dm_.TableBanks;
    try {
        dm_.OpenTable(banks);
        // Any pending edit on the shared table is dropped before a new row is appended for the
        // dialog to fill.
        if (banks.editing()) banks.cancel();
        banks.append();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    TfrmEditBank dialog(banks, tr("New bank"), this);
    if (!ExecBank(dialog)) {
        // A cancelled dialog drops the appended row, so nothing is stored.
        if (banks.editing()) banks.cancel();
        return;
    }
    // The bank is stored; the account takes it in its edit buffer only.
    const QString bankId = banks.fieldByName(QStringLiteral("BANKID")).asString();
    const QString name = banks.fieldByName(QStringLiteral("NAME")).asString();
    const QString website = banks.fieldByName(QStringLiteral("WEBSITE")).asString();
    LoadBanks();
    // loading_ keeps BankChanged from repeating the lookup. BANKID and the home page are then set
    // directly from the new bank's row.
    loading_ = true;
    cxDBLookupComboBox1->setEditText(name);
    loading_ = false;
    btnEditBank->setEnabled(!name.isEmpty());
    edit_.Set(QStringLiteral("BANKID"), bankId);
    EdtHomePage->setText(website);
}

void TfrmEditAccount::btnEditBankClick() {
    kv::db::Table &banks = dm_.TableBanks;
    const QString bankId = edit_.Text(QStringLiteral("BANKID"));
    try {
        dm_.OpenTable(banks);
        if (banks.editing()) banks.cancel();
        // The table is refreshed so that locate finds the current BANKS rows.
        banks.refresh();
        // An account with no BANKID, or one whose bank is gone, opens no dialog.
        if (bankId.isEmpty() || !banks.locate(QStringLiteral("BANKID"), bankId)) {
            ShowMessage(tr("The account names no bank of the list."), this);
            return;
        }
        banks.edit();
    } catch (const std::exception &e) {
        // A failure while opening or positioning drops any edit the table was left in.
        if (banks.editing()) banks.cancel();
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    TfrmEditBank dialog(banks, tr("Edit bank"), this);
    if (!ExecBank(dialog)) {
        if (banks.editing()) banks.cancel();
        return;
    }
    // After the edit the list is reloaded to show a renamed bank. Unlike a new bank, the account's
    // home page is left as it is.
    const QString name = banks.fieldByName(QStringLiteral("NAME")).asString();
    LoadBanks();
    loading_ = true;
    cxDBLookupComboBox1->setEditText(name);
    loading_ = false;
    edit_.Set(QStringLiteral("BANKID"), banks.fieldByName(QStringLiteral("BANKID")).asString());
}

void TfrmEditAccount::btnOpenClick() {
    // The message is shown whenever OpenWebAddress reports it did not open the address.
    if (!OpenWebAddress(EdtHomePage->text())) ShowMessage(tr("Only http and https addresses are opened."), this);
}

std::optional<double> TfrmEditAccount::rate(QString *why) const {
    // A blank rate counts as 0% rather than as an error.
    if (EdtRate->text().trimmed().isEmpty()) return 0.0;
    // Parsed with the program's number formats; for example, "5,25" with ',' as the separator
    // reads as 5.25. why receives the reason text when it does not parse.
    const std::optional<kv::Money> r = ReadFormDecimal(services_.Formats(), EdtRate->text(), why);
    if (!r) return std::nullopt;
    return r->toDouble();
}

void TfrmEditAccount::Recalc() {
    // bIsBusy stops a nested run while the result boxes are being set; loading_ stops runs during
    // Load.
    if (loading_ || bIsBusy) return;
    const std::optional<double> read = rate();
    if (!read) return;
    const double rate = *read;
    const int length = EdtYears->value();
    // An unreadable or negative rate, a zero length or an unreadable principal leaves the previous
    // figures shown.
    if (rate < 0 || length <= 0) return;
    const auto principal = EdtPrincipal->Value();
    if (!principal) return;
    bIsBusy = true;
    try {
        const auto period = kv::finance::LoanPeriodFromWord(fixedText(cbPeriod)).value_or(kv::finance::TLoanPeriod::Years);
        // The length and its unit become a number of months, and LoanPayment derives the payment,
        // total, months and interest from it.
        const kv::finance::TLoanPayment loan = kv::finance::LoanPayment(*principal, kv::finance::TermMonths(length, period), rate);
        const TFormatSettings &fs = services_.Formats();
        EdtPayPerMonth->setText(AmountText(loan.Payment, fs));
        TotalToPay->setText(AmountText(loan.Total, fs));
        TotalMonths->setText(QString::number(loan.Months));
        TotalInterest->setText(AmountText(loan.Interest, fs));
    } catch (const std::exception &) {
        // the results keep their previous values
    }
    bIsBusy = false;
}

} // namespace kv::desktop
