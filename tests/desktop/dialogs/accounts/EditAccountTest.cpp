// The account editor on the demo data file through the main window's
// commands: the route by type, new accounts with their opening rows and
// transfer category written in one transaction (a failing one writes
// nothing and keeps the editor open), a second Finish updating the opening
// rows, a house with its mortgage, the bank kept in the edit buffer, the
// one name check, and deleting an account with everything that hangs on it.
#include "desktop/dialogs/accounts/AccountStore.h"
#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/dialogs/accounts/EditBank.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"
#include "desktop/widgets/MoneyEdit.h"
#include "MainFormFixture.h"

#include "DataSet.h"
#include "FieldValue.h"
#include "interface/uAccounts.h"
#include "data/Funcs.h"
#include "data/FormReaders.h"
#include "finance/LoanPayment.h"
#include "desktop/widgets/WindowServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include "desktop/widgets/DateBox.h"
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace kv::desktop::test {

namespace {

using kv::Money;

// Parses a literal amount written with '.' as the decimal point. The optional is dereferenced
// directly, so callers pass only texts that parse.
Money money(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// The rows of a statement as "a|b" texts (NULL as "<null>").
QStringList rowsOf(kv::db::Connection &c, const QString &sql, const QVariantList &params) {
    QStringList out;
    for (const auto &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// The editor a command ran, driven by the test's script.
struct Driver {
    // The script runs on each account editor that a main-window command opens. When it is empty,
    // the editor is returned untouched.
    std::function<void(TfrmEditAccount &)> script;
    void wire(TMainForm &f) {
        // Replaces the form's dialog runner, so editors are handed to the script and are not run
        // modally. The lambda captures this, so the Driver must outlive every command that is
        // triggered after wiring.
        f.ExecDialog = [this](QDialog &d) {
            auto *e = qobject_cast<TfrmEditAccount *>(&d);
            // ASSERT_TRUE in a void lambda returns from the lambda on failure. Any dialog that is
            // not an account editor fails the test and runs no script.
            ASSERT_TRUE(e);
            if (script) script(*e);
        };
    }
};

// Clicks Next and then processes pending events, so page changes and saves caused by the click are
// done before the script looks at the editor.
void next(TfrmEditAccount &e) {
    e.btnNext->click();
    QApplication::processEvents();
}

// Saves a PNG of the widget under the temporary directory's kv-shots folder and creates the folder
// first. The save result is not checked, because the picture is for looking at and is not
// asserted.
void shoot(QWidget &w, const QString &name) {
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/kv-shots"));
    w.grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/") + name + QStringLiteral(".png"));
}

} // namespace

class EditAccountTest : public MainFormTest {
protected:
    // Each call opens its own connection to the demo's DATA.FDB. Checks made through it therefore
    // read what the form has committed, not what the form's own connection holds.
    std::unique_ptr<kv::db::Connection> db() { return kv::test::connectTo(demo + QStringLiteral("/DATA.FDB")); }
    QStringList rows(const char *sql, const QVariantList &params = {}) {
        auto c = db();
        return rowsOf(*c, QString::fromLatin1(sql), params);
    }
    QString idOf(const QString &name) {
        // Reads the first ACCOUNTID whose NAME equals the text exactly. The name is placed into
        // the SQL literal by arg().
        return userValue(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE NAME = '%1'").arg(name)).toString();
    }
    // Every row of the tables an account's save or delete reaches.
    QStringList everything() {
        // Collects the rows of every table that an account's save or delete reaches, each sorted
        // by its key and followed by a "--" marker. Two snapshots are equal only when no row was
        // added, changed or removed in any of the tables.
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, NAME, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID",
                                "SELECT TRANS_ID, ACCOUNTID, AMOUNT, DELETED FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT SPLITID FROM PERSONALSPLIT ORDER BY SPLITID", "SELECT IMPORTID FROM IMPORT ORDER BY IMPORTID",
                                "SELECT EVENTID FROM EVENTS ORDER BY EVENTID", "SELECT TRANS_ID FROM NOTES ORDER BY TRANS_ID",
                                "SELECT CATID, TYPE FROM CATEGORY ORDER BY CATID"})
            all << rows(sql) << QStringLiteral("--");
        return all;
    }
};

TEST_F(EditAccountTest, RouteBudgetAndNameFollowTheType) {
    {
        auto c = db();
        // Another account holds "Checking 1" in other letters and blanks.
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('261201000000000001', ' checking 1', 'Checking', 0)");
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('261201000000000002', 'Merchant  1', 'Merchant ', 1)");
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    // Each case gives the type's index in the combo, the expected route of page numbers as digits,
    // the default name and the budget flag. For example, a House (index 8) goes through pages 0,
    // 1, 3 and 5, and its budget box is cleared.
    const struct {
        int type;
        const char *route, *name;
        bool budget;
    } cases[] = {
        {0, "012", "Checking 2", true},       {1, "012", "Savings 1", true},
        {6, "012", "Merchant  1", true}, // the type's trailing blank; the deleted holder does not count
        {8, "0135", "House 1", false},        {9, "0135", "Car 1", false},
        {11, "014", "Mortgage 1", false},     {12, "014", "Loan or Liability 1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The editor is built directly on a blank new-account buffer, so no command or dialog
        // runner is involved. Each case starts again from the first page.
        TfrmEditAccount e(f->DM, f->Services(), NewAccountEdit(), QStringLiteral("New Account"), f.get());
        EXPECT_FALSE(e.btnBack->isEnabled());
        e.cxDBComboBox1->setCurrentIndex(c.type);
        EXPECT_EQ(e.chkBudget->isChecked(), c.budget);
        next(e);
        // Pages holds the route as a digit string. It is compared here and also against the pages
        // the editor reports as visible, which are rebuilt just below.
        EXPECT_EQ(e.Pages, c.route);
        EXPECT_EQ(e.EdtName->text(), c.name);
        EXPECT_EQ(e.CurrentPage(), 1);
        QString visible;
        // Appends the digit of every visible page. For a loan, pages 0, 1 and 4 give "014".
        for (int p = 0; p < TfrmEditAccount::PageCount; ++p)
            if (e.PageVisible(p)) visible += QChar(u'0' + p);
        EXPECT_EQ(visible, c.route);
        // "Back" walks the route back to the first page.
        e.btnBack->click();
        EXPECT_EQ(e.CurrentPage(), 0);
    }
    // The house's texts name its mortgage; other assets a loan.
    TfrmEditAccount e(f->DM, f->Services(), NewAccountEdit(), QStringLiteral("New Account"), f.get());
    e.cxDBComboBox1->setCurrentIndex(8);
    EXPECT_EQ(e.lblMortgage->text(), "Is there a mortgage on this House?");
    EXPECT_EQ(e.rbNewAccount->text(), "Setup a new account to track the mortgage");
    EXPECT_TRUE(e.rbNewAccount->isChecked());
    e.cxDBComboBox1->setCurrentIndex(9);
    EXPECT_EQ(e.rbNoTracking->text(), "Do not track this loan with Kes-Trova");
    // Switching types in the combo only changes the editor. No House, Car or Mortgage account has
    // been written to the file.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ACCOUNTS WHERE TYPE IN ('House', 'Car', 'Mortgage')"), QStringList{"0"});

    // An account whose type is none of the list (changed by another program
    // meanwhile) keeps its type.
    {
        auto c = db();
        // Gives a demo account a type that the combo does not list, as if another program had
        // changed it.
        c->execute("UPDATE ACCOUNTS SET TYPE = 'CCard' WHERE ACCOUNTID = '261001080000000003'");
    }
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    Driver d;
    d.wire(*f);
    d.script = [](TfrmEditAccount &card) {
        // The unknown type selects no combo entry (index -1). Saving must still keep "CCard"
        // rather than take a listed type.
        EXPECT_EQ(card.cxDBComboBox1->currentIndex(), -1);
        // Jumping to tab 2 puts the editor on its last page, so the next Next is Finish.
        card.Tabs->setCurrentIndex(2);
        next(card);
        EXPECT_EQ(card.Pages, "012");
        EXPECT_EQ(card.result(), QDialog::Accepted);
    };
    f->GotoAccount(QStringLiteral("261001080000000003"));
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    EXPECT_EQ(dialogs.Messages(), QStringList());
    EXPECT_EQ(rows("SELECT TYPE, NAME FROM ACCOUNTS WHERE ACCOUNTID = '261001080000000003'"), QStringList{"CCard|Visa Card"});
}

TEST_F(EditAccountTest, NewAccountIsWrittenWithItsRowsAndASecondFinishUpdatesThem) {
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    Driver d;
    d.wire(*f);
    // The grid's visible row count is taken before the new account is added, so the refresh can be
    // checked as exactly one more row.
    const int before = f->AccountList()->Grid()->Grouping()->VisibleDataRows();
    f->GotoAccount(QStringLiteral("261001080000000001")); // the register shown before
    d.script = [](TfrmEditAccount &e) {
        EXPECT_EQ(e.windowTitle(), "New Account");
        EXPECT_EQ(e.lblAccount->text(), "New Account");
        next(e); // Checking, named by the list
        e.EdtName->setText(QStringLiteral("Household"));
        next(e);
        ASSERT_EQ(e.CurrentPage(), 2);
        e.EdtStartDate->setDate(QDate(2026, 1, 2));
        // The comma is a thousands separator in the demo's format, so "1,250.75" is stored as
        // 1250.75.
        e.EdtStartBalance->setText(QStringLiteral("1,250.75"));
        next(e); // Finish
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    const QString id = idOf(QStringLiteral("Household"));
    ASSERT_EQ(id.size(), 18);
    // A Checking account is a budget account (BUDGETACC 1). Its end balance starts equal to the
    // opening balance.
    EXPECT_EQ(rows("SELECT TYPE, BUDGETACC, ENDBALANCE, STARTBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {id}),
              QStringList{"Checking|1|1250.75|1250.75"});
    const char *openingRows = "SELECT P.PAYEE, P.NUM, P.PAYTYPE, P.AMOUNT, P.TRANSDATE, C.TYPE, C.TYPEMAIN FROM PERSONAL P "
                              "JOIN CATEGORY C ON C.CATID = P.CATID WHERE P.ACCOUNTID = ?";
    // The single opening row is dated with the start date, carries the amount, NUM 1 and PAYTYPE
    // 1, and points at the new transfer category "[Household]" under Transfers.
    EXPECT_EQ(rows(openingRows, {id}),
              QStringList{"Opening balance|1|1|1250.75|2026-01-02|[Household]|Transfers"});
    // The list read the accounts again and shows it.
    EXPECT_EQ(f->AccountList()->Grid()->Grouping()->VisibleDataRows(), before + 1);
    // After saving, the form selects the new account, and the register's account box shows it by
    // both id and name.
    EXPECT_EQ(f->CurrentAccountID(), id);
    // The register shows the new account, its account box too.
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->AccountCombo()->currentData().toString(), id);
    EXPECT_EQ(reg->AccountCombo()->currentText(), "Household");

    // Edited again: the opening row is updated, not added once more.
    d.script = [](TfrmEditAccount &e) {
        EXPECT_EQ(e.windowTitle(), "Edit Account");
        EXPECT_EQ(e.EdtName->text(), "Household");
        e.Tabs->setCurrentIndex(2);
        e.EdtStartBalance->setText(QStringLiteral("900"));
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    // Editing twice and finishing each time checks that a repeated Finish updates the existing
    // opening row in place. There is still one row, now 900, and still one "[Household]" category.
    for (int round = 0; round < 2; ++round) f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    EXPECT_EQ(rows(openingRows, {id}), QStringList{"Opening balance|1|1|900|2026-01-02|[Household]|Transfers"});
    EXPECT_EQ(rows("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {id}), QStringList{"900"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Household]'"), QStringList{"1"});
    EXPECT_EQ(road.errors, QStringList());

    // Cancel writes nothing.
    const QStringList all = everything();
    d.script = [](TfrmEditAccount &e) {
        next(e);
        e.EdtName->setText(QStringLiteral("Never"));
        next(e);
        e.btnCancel->click();
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    EXPECT_EQ(everything(), all);
    shoot(*f, QStringLiteral("accounts-after-new"));
}

TEST_F(EditAccountTest, AFailingSaveIsShownKeepsTheEditorOpenAndWritesNothing) {
    {
        auto c = db();
        // The trigger makes any PERSONAL insert of 13.13 fail. The failure therefore happens after
        // the account row would have been written, while the opening row is being inserted.
        c->execute("CREATE EXCEPTION E_INJECTED 'injected failure'");
        c->execute("CREATE TRIGGER T_INJECTED FOR PERSONAL BEFORE INSERT AS BEGIN "
                   "IF (NEW.AMOUNT = 13.13) THEN EXCEPTION E_INJECTED; END");
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    const QStringList all = everything();
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    Driver d;
    d.wire(*f);
    // Records which page the editor was on after the failed Finish, so it can be checked outside
    // the script.
    int page = -1;
    // A database failure part-way (the opening row), then a name another
    // account holds in other letters: each shown, the editor still open.
    for (const char *name : {"Broken", " EVERYDAY checking"}) {
        SCOPED_TRACE(name);
        dialogs.asked.clear();
        d.script = [&](TfrmEditAccount &e) {
            next(e);
            e.EdtName->setText(QString::fromLatin1(name));
            next(e);
            e.EdtStartBalance->setText(QStringLiteral("13.13"));
            next(e);
            page = e.CurrentPage();
            // The editor has not been accepted and recorded no saved account. The script then
            // cancels it so the command can return.
            EXPECT_EQ(e.result(), QDialog::Rejected); // not closed with OK
            EXPECT_TRUE(e.SavedAccounts.isEmpty());
            e.btnCancel->click();
        };
        f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].kind, TMsgKind::Error);
        EXPECT_EQ(page, 2);
        EXPECT_EQ(everything(), all);
    }
    // The message list is cleared at the start of each round, so only the name clash's message
    // remains here.
    EXPECT_TRUE(dialogs.asked[0].text.contains("Another account is named")) << dialogs.asked[0].text.toStdString();
    // A name of its own in other letters is no clash for the account itself.
    d.script = [](TfrmEditAccount &e) {
        e.EdtName->setText(QStringLiteral("EVERYDAY CHECKING"));
        e.Tabs->setCurrentIndex(2);
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->GotoAccount(QStringLiteral("261001080000000001"));
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    EXPECT_EQ(rows("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = '261001080000000001'"), QStringList{"EVERYDAY CHECKING"});
}

// Renamed in the editor, an account's transfer category takes the new name
// in the same save, with the rows of other accounts that name it, and the
// register's account box lists the new name. Deleted, the account leaves no
// transfer category of its own; the other accounts' rows keep their amounts,
// uncategorised.
TEST_F(EditAccountTest, TheTransferCategoryFollowsARenameAndGoesWithTheAccount) {
    const QString holiday = QStringLiteral("261201000000000101");
    const QString other = QStringLiteral("261001080000000001");
    {
        auto c = db();
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, STARTDATE, STARTBALANCE, ENDBALANCE, BUDGETACC, DELETED) "
                   "VALUES (?, 'Holiday', 'Savings', DATE '2026-01-01', 0, 0, 1, 0)",
                   {holiday});
        // Gives Holiday its transfer category. The next insert puts a -40 row in another account
        // that points at that category.
        c->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) "
                   "VALUES ('261201000000000102', '[Holiday]', '[Holiday]', 'Transfers', 0)");
        c->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DELETED) VALUES "
                   "(?, '261201000000000103', DATE '2026-02-01', 'To holiday', -40, '261201000000000102', '[Holiday]', 0)",
                   {other});
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    Driver d;
    d.wire(*f);
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    f->GotoAccount(holiday);
    ASSERT_EQ(reg->AccountCombo()->currentText(), "Holiday");
    d.script = [](TfrmEditAccount &e) {
        e.EdtName->setText(QStringLiteral("Summer"));
        e.Tabs->setCurrentIndex(2);
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    // Both names are queried together. A single row with the original CATID shows the category was
    // renamed in place and that no second category was created.
    const char *transfers = "SELECT CATID, TYPE, CATEGORY FROM CATEGORY WHERE TYPEMAIN = 'Transfers' AND DELETED = 0 "
                            "AND (TYPE = '[Holiday]' OR TYPE = '[Summer]')";
    EXPECT_EQ(rows(transfers), QStringList{"261201000000000102|[Summer]|[Summer]"});
    // The other account's row keeps the CATID, and its CATEGORY text now reads the new name as
    // well.
    EXPECT_EQ(rows("SELECT CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = '261201000000000103'"),
              QStringList{"261201000000000102|[Summer]"});
    // The account's own opening row names the renamed category too.
    EXPECT_EQ(rows("SELECT CATID, CATEGORY FROM PERSONAL WHERE ACCOUNTID = ?", {holiday}),
              QStringList{"261201000000000102|[Summer]"});
    EXPECT_EQ(reg->CurrentAccountID(), holiday);
    EXPECT_EQ(reg->AccountCombo()->currentText(), "Summer");
    // The old name is no longer listed in the register's account box.
    EXPECT_EQ(reg->AccountCombo()->findText(QStringLiteral("Holiday")), -1);
    EXPECT_EQ(road.errors, QStringList());

    d.script = [&](TfrmEditAccount &e) {
        // The scripted answer is set before clicking Delete, so the confirmation box is answered
        // with Ok.
        dialogs.buttons = {QMessageBox::Ok};
        e.btnDelete->click();
    };
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ACCOUNTS WHERE ACCOUNTID = ?", {holiday}), QStringList{"0"});
    // Neither the old name nor the new name leaves a transfer category behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Summer]' OR TYPE = '[Holiday]'"), QStringList{"0"});
    // The other account's row keeps its -40, but both its category id and its text become
    // "--uncategorized--".
    EXPECT_EQ(rows("SELECT AMOUNT, CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = '261201000000000103'"),
              QStringList{"-40|--uncategorized--|--uncategorized--"});
}

TEST_F(EditAccountTest, HouseWithItsMortgageAndTheLoanResults) {
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    Driver d;
    d.wire(*f);
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    QString mortgageName;
    d.script = [&](TfrmEditAccount &e) {
        e.cxDBComboBox1->setCurrentIndex(8);
        next(e);
        e.EdtName->setText(QStringLiteral("Home"));
        next(e);
        ASSERT_EQ(e.CurrentPage(), 3);
        // Next with no acquisition date shows the first error and stays on page 3.
        next(e); // no acquisition date
        EXPECT_EQ(dialogs.Messages().value(0), "Error: Acquired date cannot be zero");
        e.EdtAcquired->setDate(QDate(2020, 6, 1));
        e.EdtPurchase->setText(QStringLiteral("200000"));
        e.EdtEstimated->setText(QStringLiteral("250000"));
        // With the dates and values filled in, Next moves on to page 5, the mortgage question.
        next(e);
        ASSERT_EQ(e.CurrentPage(), 5);
        // Answering Yes makes Finish save the house and then restart the editor on page 0 as a new
        // Mortgage, named by the list.
        e.rbYes->setChecked(true);
        next(e); // the house is written; a new mortgage account follows
        EXPECT_EQ(e.SavedAccounts.size(), 1);
        EXPECT_EQ(e.CurrentPage(), 0);
        EXPECT_EQ(e.cxDBComboBox1->currentText(), "Mortgage");
        mortgageName = e.EdtName->text();
        // Two more Nexts pass the type and name pages and reach the loan page 4. The first Next
        // there, with no principal, gives the second error.
        next(e);
        next(e);
        ASSERT_EQ(e.CurrentPage(), 4);
        next(e);
        EXPECT_EQ(dialogs.Messages().value(1), "Error: Original Balance cannot be zero");
        e.EdtPrincipal->setText(QStringLiteral("100000"));
        e.EdtRate->setText(QStringLiteral("6"));
        e.EdtYears->setValue(30);
        // Worked example: 100,000 at 6 % over 360 months pays 599.55 a month. That is 599.55 × 360
        // = 215,838.00 in total, and 215,838.00 − 100,000 = 115,838.00 in interest.
        const QStringList worked{"599.55", "215,838.00", "360", "115,838.00"};
        EXPECT_EQ((QStringList{e.EdtPayPerMonth->text(), e.TotalToPay->text(), e.TotalMonths->text(), e.TotalInterest->text()}),
                  worked);
        // The length's period counts: 360 months are the same loan.
        e.cbPeriod->setCurrentText(QStringLiteral("Months"));
        EXPECT_EQ(e.TotalMonths->text(), "30");
        e.EdtYears->setValue(360);
        EXPECT_EQ((QStringList{e.EdtPayPerMonth->text(), e.TotalToPay->text(), e.TotalMonths->text(), e.TotalInterest->text()}),
                  worked);
        e.show();
        QApplication::processEvents();
        shoot(e, QStringLiteral("account-editor-loan"));
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    // Exactly the two errors shown on the way; the save itself showed none.
    EXPECT_EQ(dialogs.Messages().size(), 2);
    EXPECT_EQ(mortgageName, "Mortgage 1");
    EXPECT_EQ(rows("SELECT TYPE, BUDGETACC, ENDBALANCE FROM ACCOUNTS WHERE NAME = 'Home'"), QStringList{"House|0|250000"});
    EXPECT_EQ(rows("SELECT P.PAYEE, P.AMOUNT, P.TRANSDATE FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
                   "WHERE A.NAME = 'Home' ORDER BY P.PAYTYPE"),
              (QStringList{"Opening balance|200000|2020-06-01", QStringLiteral("Balance adjustment|50000|%1").arg(QDate::currentDate().toString(Qt::ISODate))}));
    // The mortgage is stored as a debt of −100000, with the length and period as they were last
    // set: 360 Months at rate 6.
    EXPECT_EQ(rows("SELECT TYPE, ENDBALANCE, LOANLENGTH, LOANPERIOD, INTRATE FROM ACCOUNTS WHERE NAME = 'Mortgage 1'"),
              QStringList{"Mortgage|-100000|360|Months|6"});
    EXPECT_EQ(road.errors, QStringList());
}

TEST_F(EditAccountTest, ABankStaysInTheEditBufferUntilFinish) {
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    Driver d;
    d.wire(*f);
    const QStringList all = everything();
    QString bankId;
    d.script = [&](TfrmEditAccount &e) {
        next(e);
        e.EdtName->setText(QStringLiteral("With a bank"));
        // The bank dialog is not run modally. The lambda fills in the name and website, and its
        // return value is whatever Store() gives back.
        e.ExecBank = [](TfrmEditBank &b) {
            EXPECT_EQ(b.windowTitle(), "New bank");
            b.EdtName->setText(QStringLiteral("Quayside Bank"));
            b.EdtWebsite->setText(QStringLiteral("quayside.example"));
            return b.Store();
        };
        e.btnNewBank->click();
        // The new bank's id is read from the editor's edit buffer, which also takes over the
        // bank's website and shows its name.
        bankId = e.Edit().Text(QStringLiteral("BANKID"));
        EXPECT_EQ(e.EdtHomePage->text(), "quayside.example");
        EXPECT_EQ(e.cxDBLookupComboBox1->currentText(), "Quayside Bank");
        // Cancelling the account must not take the bank with it. The bank row is checked through
        // the form's own connection, and the account tables must match the snapshot.
        e.btnCancel->click();
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    ASSERT_EQ(bankId.size(), 18);
    // The bank is in the list; the cancelled account left nothing.
    EXPECT_EQ(f->DM.IBDatabase3.scalar(QStringLiteral("SELECT NAME FROM BANKS WHERE BANKID = ?"), {bankId}).toString(),
              "Quayside Bank");
    EXPECT_EQ(everything(), all);

    d.script = [&](TfrmEditAccount &e) {
        next(e);
        e.EdtName->setText(QStringLiteral("With a bank"));
        // Typing a listed bank's full name sets BANKID in the buffer. A partial name sets it to
        // null, yet Edit bank stays enabled while the text is non-empty and is disabled only when
        // the text is empty.
        e.cxDBLookupComboBox1->setEditText(QStringLiteral("Quayside Bank"));
        EXPECT_EQ(e.Edit().Text(QStringLiteral("BANKID")), bankId);
        // A name of no listed bank names no bank.
        e.cxDBLookupComboBox1->setEditText(QStringLiteral("Quayside"));
        EXPECT_TRUE(e.Edit().Value(QStringLiteral("BANKID")).isNull());
        EXPECT_TRUE(e.btnEditBank->isEnabled());
        e.cxDBLookupComboBox1->setEditText(QString());
        EXPECT_FALSE(e.btnEditBank->isEnabled());
        e.cxDBLookupComboBox1->setEditText(QStringLiteral("Quayside Bank"));
        next(e);
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    // The account stores the bank's name, its id and the website taken from the bank.
    EXPECT_EQ(rows("SELECT BANK, BANKID, HOMEPAGE FROM ACCOUNTS WHERE NAME = 'With a bank'"),
              QStringList{"Quayside Bank|" + bankId + "|quayside.example"});
}

TEST_F(EditAccountTest, DeleteTakesEverythingOfTheAccountInOneStepOrNothing) {
    const QString doomed = QStringLiteral("261201000000000009");
    {
        auto c = db();
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, 'Doomed', 'Checking', 70, 0)", {doomed});
        // The account's rows include a split parent, a plain row, a row already marked deleted, a
        // split whose transaction row is absent ('gone'), an import, an event and a note. The
        // delete must remove every one of them by ACCOUNTID.
        c->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, DELETED) VALUES (?, '261201000000000010', 50, '--split--', 0)", {doomed});
        c->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES (?, '261201000000000011', 20, 0)", {doomed});
        c->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES (?, '261201000000000012', 99, 1)", {doomed});
        c->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DELETED) VALUES (?, '261201000000000010', '261201000000000013', 50, 0)", {doomed});
        c->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DELETED) VALUES (?, 'gone', '261201000000000014', 5, 0)", {doomed});
        c->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE, AMOUNT) VALUES ('261201000000000015', ?, 'Shop', -3)", {doomed});
        c->execute("INSERT INTO EVENTS (EVENTID, ACCOUNTID) VALUES ('261201000000000016', ?)", {doomed});
        c->execute("INSERT INTO NOTES (ACCOUNTID, TRANS_ID, NOTE) VALUES (?, '261201000000000011', 'n')", {doomed});
        c->execute("CREATE EXCEPTION E_INJECTED 'injected failure'");
        // The trigger fails the delete of the account row itself, after the rows that hang on it
        // would have gone. Every table must still match the snapshot, so all the steps are undone
        // together.
        c->execute("CREATE TRIGGER T_INJECTED FOR ACCOUNTS BEFORE DELETE AS BEGIN "
                   "IF (OLD.NAME = 'Doomed') THEN EXCEPTION E_INJECTED; END");
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    const QStringList all = everything();
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    Driver d;
    d.wire(*f);
    d.script = [&](TfrmEditAccount &e) {
        dialogs.buttons = {QMessageBox::Ok};
        e.btnDelete->click();
    };
    f->GotoAccount(doomed);
    // The last step fails: nothing of the account has gone, and a box says why.
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    // Two boxes are shown: the confirmation, answered Ok, and then the error carrying the
    // trigger's message.
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].text, "WARNING: Accepting this option will delete this account PERMANENTLY \rand all data "
                                     "associated with it\r\rDelete account entries?\r\n");
    EXPECT_TRUE(dialogs.asked[1].text.contains("injected failure")) << dialogs.asked[1].text.toStdString();
    EXPECT_EQ(everything(), all);

    // Cancel to the question deletes nothing either.
    dialogs.asked.clear();
    d.script = [&](TfrmEditAccount &e) {
        // Answering Cancel to the confirmation must leave every table as it was.
        dialogs.buttons = {QMessageBox::Cancel};
        e.btnDelete->click();
    };
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    EXPECT_EQ(everything(), all);

    {
        auto c = db();
        // The rename keeps the trigger from firing, so the third delete goes through.
        c->execute("UPDATE ACCOUNTS SET NAME = 'Goner' WHERE ACCOUNTID = ?", {doomed});
    }
    d.script = [&](TfrmEditAccount &e) {
        dialogs.buttons = {QMessageBox::Ok};
        e.btnDelete->click();
        EXPECT_EQ(e.DeletedAccount, doomed);
    };
    f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
    // For each table, counts the rows still holding the account's id, with the id quoted into the
    // text in place of '?'. Each count must be 0.
    for (const char *table : {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT", "EVENTS", "NOTES"})
        EXPECT_EQ(userValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ACCOUNTID = ?").arg(QLatin1String(table))
                                .replace(u'?', u'\'' + doomed + u'\'')).toInt(),
                  0)
            << table;
    // The register leaves the deleted account for another one, which its box lists alone.
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    // The register moves to another account. Its box no longer lists the deleted id and shows the
    // account the register now holds.
    EXPECT_NE(reg->CurrentAccountID(), doomed);
    EXPECT_EQ(reg->AccountCombo()->findData(doomed), -1);
    EXPECT_EQ(reg->AccountCombo()->currentData().toString(), reg->CurrentAccountID());
    // The other accounts' rows stay.
    EXPECT_EQ(f->AccountList()->Grid()->Grouping()->VisibleDataRows(),
              userValue(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE DELETED = 0")).toInt());
    EXPECT_GT(userValue(QStringLiteral("SELECT COUNT(*) FROM PERSONAL")).toInt(), 0);
}

TEST_F(EditAccountTest, OpenAndEditWithoutAnAccountSaySoAndNewStillWorks) {
    {
        auto c = db();
        c->execute("DELETE FROM PERSONAL");
        c->execute("DELETE FROM ACCOUNTS");
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    int editors = 0;
    // Counts editors that would be opened; with no account selected, Open and Edit must open none.
    f->ExecDialog = [&](QDialog &) { ++editors; };
    for (const char *command : {"btnOpenAccount", "btnEditAccount"}) f->CommandAction(QString::fromLatin1(command))->trigger();
    EXPECT_EQ(dialogs.Messages(), (QStringList{"There is no selected account", "There is no selected account"}));
    EXPECT_EQ(editors, 0);
    EXPECT_EQ(f->CommandAction(QStringLiteral("btnOpenAccount"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // The first account, named by the list.
    Driver d;
    d.wire(*f);
    // On a file with no accounts, three Nexts accept the default type Checking, its list name
    // "Checking 1" and an opening balance of 0.
    d.script = [](TfrmEditAccount &e) {
        next(e);
        next(e);
        next(e);
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    EXPECT_EQ(rows("SELECT NAME, ENDBALANCE FROM ACCOUNTS"), QStringList{"Checking 1|0"});
    EXPECT_EQ(road.errors, QStringList());
}

// Each case pairs what a user types with the URL that results, or an empty text when no page is
// given. A bare host gets https, blanks are trimmed, and the scheme and host are lowercased. file,
// javascript, smb and plain paths give nothing.
TEST(WebAddress, OnlyHttpAndHttpsPagesAreOpened) {
    const struct {
        const char *typed, *url;
    } cases[] = {
        {"https://bank.example/login", "https://bank.example/login"},
        {"http://bank.example", "http://bank.example"},
        {" bank.example/x ", "https://bank.example/x"},
        {"bank.example:8443/x", "https://bank.example:8443/x"},
        {"HTTPS://Bank.example", "https://bank.example"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"/usr/bin/xterm", ""},
        {"smb://server/share", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const auto url = WebPageUrl(QString::fromLatin1(c.typed), true);
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromLatin1(c.url)) << c.typed;
    }
    QList<QUrl> opened;
    // Records the URLs instead of opening them, so the checks below can see exactly which
    // addresses reached the shell.
    auto prev = SetShellOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    // The file address is refused before the opener is reached. Only "bank.example", completed to
    // https, is recorded.
    EXPECT_FALSE(OpenWebAddress(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(OpenWebAddress(QStringLiteral("bank.example")));
    SetShellOpener(prev);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://bank.example"))});
}

// The desktop's account list and the web's accounts page, on one data file,
// show the same accounts with the same balances and the same total.
TEST_F(EditAccountTest, DesktopListAndWebAccountsPageShowTheSameBalances) {
    {
        auto c = db();
        // A liability must show its negative balance on both sides. The deleted "Hidden" account
        // must be absent from both.
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('261201000000000021', 'Loan', 'Loan or Liability', -1234.56, 0, 0)");
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('261201000000000022', 'Hidden', 'Checking', 500, 1, 1)");
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TAccountList *list = f->AccountList();
    std::map<QString, Money> desktop;
    // Reads each account's balance from the grid's source model by row. Rows without an account id
    // are skipped, so only account rows are compared.
    const QAbstractItemModel *m = list->Grid()->Grouping()->SourceModel();
    for (int row = 0; row < m->rowCount(); ++row) {
        const QString id = list->AccountIdOf(row);
        if (!id.isEmpty()) desktop[id] = m->index(row, TAccountList::ColBalance).data(TDataSetModel::MoneyRole).value<Money>();
    }
    // The web's page writes each balance in the data file's money format.
    const QString page = BuildAccountsList(f->DM, QStringLiteral("b"));
    const TFormatSettings &fs = f->Services().Formats();
    // Turns a balance text from the page back into money. "-" is taken as the empty value, and a
    // '-' or '(' marks it negative. Everything except digits and the file's decimal separator is
    // removed; with a '.' separator, "-1,234.56" becomes "1234.56" and then −1234.56. A text that
    // does not parse becomes Money::fromUnits(1) rather than an empty value.
    auto amountOf = [&](QString text) -> Money {
        if (text == u"-") return Money();
        const bool negative = text.contains(u'-') || text.contains(u'(');
        text.remove(QRegularExpression(QStringLiteral("[^0-9%1]").arg(QRegularExpression::escape(QString(fs.DecimalSeparator)))));
        const Money v = Money::parse(text, fs.DecimalSeparator, fs.ThousandSeparator).value_or(Money::fromUnits(1));
        return negative ? -v : v;
    };
    std::map<QString, Money> web;
    // Each account entry's link gives its id in option=, and the first bold font cell gives the
    // balance text.
    static const QRegularExpression entry(
        QStringLiteral("option=([0-9]+)&accountname=[^\"]*\" ><div[^>]*><table[^>]*><tr><td >[^<]*</td><td[^>]*><strong><font color=#[0-9A-F]+>([^<]*)</font>"));
    for (auto it = entry.globalMatch(page); it.hasNext();) {
        const auto match = it.next();
        web[match.captured(1)] = amountOf(match.captured(2));
    }
    EXPECT_EQ(web.size(), desktop.size());
    // The maps must match entry for entry, so every account must appear on both sides with the
    // same balance.
    EXPECT_EQ(web, desktop);
    EXPECT_EQ(desktop.count(QStringLiteral("261201000000000022")), 0u);
    EXPECT_EQ(desktop.at(QStringLiteral("261201000000000021")), money("-1234.56"));
    // The net worth shown on the page must equal the grid's total of the balance column.
    static const QRegularExpression net(QStringLiteral("Net worth <span class=\"ui-li-count\"><font color=#[0-9A-F]+>([^<]*)</span>"));
    const auto total = net.match(page);
    ASSERT_TRUE(total.hasMatch());
    EXPECT_EQ(amountOf(total.captured(1)), list->Grid()->Grouping()->TotalOf(TAccountList::ColBalance));
}

} // namespace kv::desktop::test

namespace kv::desktop::test {

// The opening date of a new account is read as the file shows dates (the
// register's reader): a German file's "01.11.26" is the 1st of November
// 2026; a text that is no date is told in words and nothing is stored.
TEST_F(EditAccountTest, TheOpeningDateIsReadInTheFilesOrder) {
    // Each case gives a locale id, the text typed as the start date, and the date it must be
    // stored as, or nullptr when it must be refused.
    const struct {
        int lcid;
        const char *typed, *stored; // nullptr: refused
    } cases[] = {
        {1033, "11/01/2026", "2026-11-01"}, {1033, "110126", "2026-11-01"}, {1033, "13/45/2026", nullptr},
        {1031, "01.11.26", "2026-11-01"},   {1031, "01.11.2026", "2026-11-01"}, {1031, "11/20/2026", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
        {
            auto m = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
            // The demo site's locale is changed in the main data file before the form starts, so
            // the form reads its date order from it.
            m->execute("UPDATE QSITE SET LOCALEID = ? WHERE NAME = 'demo'", {c.lcid});
        }
        Road road;
        auto f = startedForm(road);
        ASSERT_TRUE(f);
        TScriptedDialogs dialogs;
        TScopedDialogs scoped(dialogs);
        Driver d;
        d.wire(*f);
        const QStringList before = everything();
        d.script = [&](TfrmEditAccount &e) {
            next(e);
            e.EdtName->setText(QStringLiteral("Dated"));
            next(e);
            ASSERT_EQ(e.CurrentPage(), 2);
            e.EdtStartDate->setText(QString::fromLatin1(c.typed));
            e.EdtStartBalance->setText(QStringLiteral("10"));
            next(e); // Finish
            // Finish is accepted exactly when the case expects a stored date. When it is refused,
            // the script cancels so the command returns.
            EXPECT_EQ(e.result() == QDialog::Accepted, c.stored != nullptr);
            if (!c.stored) e.btnCancel->click();
        };
        f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
        if (c.stored) {
            EXPECT_EQ(rows("SELECT CAST(P.TRANSDATE AS DATE) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
                           "WHERE A.NAME = 'Dated'"),
                      QStringList{QLatin1String(c.stored)});
            EXPECT_EQ(dialogs.Messages(), QStringList());
        } else {
            EXPECT_EQ(everything(), before);
            ASSERT_EQ(dialogs.Messages().size(), 1);
            // The refusal names the text that was typed, and nothing in any table has changed.
            EXPECT_TRUE(dialogs.Messages()[0].contains(QLatin1String(c.typed))) << dialogs.Messages()[0].toStdString();
        }
        // The form is destroyed first, then the account, its rows and its "[Dated]" category are
        // removed, so the next case can use the same name on unchanged data.
        f.reset();
        auto db = this->db();
        db->execute("DELETE FROM PERSONAL WHERE ACCOUNTID IN (SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Dated')");
        db->execute("DELETE FROM CATEGORY WHERE TYPE = '[Dated]'");
        db->execute("DELETE FROM ACCOUNTS WHERE NAME = 'Dated'");
    }
}

} // namespace kv::desktop::test

namespace kv::desktop::test {

// A loan's rate is typed as the data file writes decimals and read as the
// web's loan calculator reads its rate (ReadFormDecimal): a German file's
// "4,5" is 4.5 %, never 45; a text that is no decimal there is refused in
// the reader's words and nothing is stored.
TEST_F(EditAccountTest, ALoansRateIsReadAsTheFileWritesDecimals) {
    const struct {
        int lcid;
        const char *typed;
        const char *stored; // INTRATE; nullptr: refused
    } cases[] = {
        {1031, "4,5", "4.5"}, {1031, "4,125", "4.125"}, {1031, "4.5", nullptr}, {1031, "1.000", nullptr},
        {1033, "4.5", "4.5"}, {1033, "4,5", nullptr},   {1033, "-1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
        {
            auto m = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
            m->execute("UPDATE QSITE SET LOCALEID = ? WHERE NAME = 'demo'", {c.lcid});
        }
        Road road;
        auto f = startedForm(road);
        ASSERT_TRUE(f);
        const TFormatSettings fs = f->Services().Formats();
        // The form has read the site's locale. Both the editor and the web's reader below use
        // these formats.
        ASSERT_EQ(fs.LocaleID, c.lcid);
        TScriptedDialogs dialogs;
        TScopedDialogs scoped(dialogs);
        Driver d;
        d.wire(*f);
        QString payment;
        d.script = [&](TfrmEditAccount &e) {
            e.cxDBComboBox1->setCurrentIndex(11); // Mortgage
            next(e);
            e.EdtName->setText(QStringLiteral("Rated"));
            next(e);
            ASSERT_EQ(e.CurrentPage(), 4);
            e.EdtPrincipal->setText(QStringLiteral("100000"));
            e.EdtRate->setText(QString::fromLatin1(c.typed));
            e.EdtYears->setValue(30);
            // The monthly payment is captured before Finish, so it can be compared with the loan
            // computed on the rate as read.
            payment = e.EdtPayPerMonth->text();
            next(e); // Finish
            EXPECT_EQ(e.result() == QDialog::Accepted, c.stored != nullptr);
            if (!c.stored) e.btnCancel->click();
        };
        f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
        QString why;
        // The web's decimal reader is run on the same text; on refusal, why receives its reason.
        const std::optional<Money> web = ReadFormDecimal(fs, QString::fromLatin1(c.typed), &why);
        if (c.stored) {
            ASSERT_TRUE(web);
            EXPECT_EQ(web->toDouble(), QString::fromLatin1(c.stored).toDouble());
            EXPECT_EQ(rows("SELECT INTRATE FROM ACCOUNTS WHERE NAME = 'Rated'"), QStringList{QLatin1String(c.stored)});
            EXPECT_EQ(dialogs.Messages(), QStringList());
            // The results were computed on the rate as read.
            const kv::finance::TLoanPayment loan = kv::finance::LoanPayment(Money::fromInt(100000), 360, web->toDouble());
            EXPECT_EQ(payment, AmountText(loan.Payment, fs));
        } else {
            EXPECT_EQ(rows("SELECT COUNT(*) FROM ACCOUNTS WHERE NAME = 'Rated'"), QStringList{"0"});
            ASSERT_EQ(dialogs.Messages().size(), 1);
            // The web's reader's words where it refuses the text too.
            if (!web) EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Error: ") + why);
            else EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Error: The interest rate must be 0 or more"));
        }
        f.reset();
        auto db = this->db();
        db->execute("DELETE FROM PERSONAL WHERE ACCOUNTID IN (SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Rated')");
        db->execute("DELETE FROM CATEGORY WHERE TYPE = '[Rated]'");
        db->execute("DELETE FROM ACCOUNTS WHERE NAME = 'Rated'");
    }
}

} // namespace kv::desktop::test
