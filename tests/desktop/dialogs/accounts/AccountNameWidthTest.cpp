// Account names as long as the editor's name box takes (60 characters, as
// ACCOUNTS.NAME) are stored with their transfer category "[name]", new and
// renamed, by the desktop's account editor and by the web's account form on
// the same data file; the box takes no more.
#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/MoneyEdit.h"
#include "MainFormFixture.h"

#include "DataSet.h"
#include "FieldValue.h"
#include "interface/uInterface.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace kv::desktop::test {

namespace {

QStringList rowsOf(kv::db::Connection &c, const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    for (const auto &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// A name of n characters (n >= 9), its last letter c.
QString nameOf(int n, char c) { return QStringLiteral("Account ") + QString(n - 8, QLatin1Char(c)); }

void next(TfrmEditAccount &e) {
    e.btnNext->click();
    QApplication::processEvents();
}

} // namespace

class AccountNameWidthTest : public MainFormTest {};

TEST_F(AccountNameWidthTest, SixtyCharactersAreStoredWithTheTransferCategoryInBothPrograms) {
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    std::function<void(TfrmEditAccount &)> script;
    f->ExecDialog = [&](QDialog &d) {
        auto *e = qobject_cast<TfrmEditAccount *>(&d);
        ASSERT_TRUE(e);
        script(*e);
    };
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    // The account's rows with the category they name, and the live transfer categories of a name.
    const QString opening = QStringLiteral("SELECT P.PAYEE, C.TYPE, C.CATEGORY, C.TYPEMAIN FROM PERSONAL P JOIN CATEGORY C ON "
                                           "C.CATID = P.CATID WHERE P.ACCOUNTID = ? AND C.DELETED = 0");
    auto transfers = [&](const QString &name) {
        return rowsOf(*c, QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = ? AND DELETED = 0"), {"[" + name + "]"}).value(0);
    };

    // New, the name typed as a user types it: the box keeps 60 characters.
    const QString sixty = nameOf(60, 'n');
    script = [&](TfrmEditAccount &e) {
        next(e);
        e.EdtName->clear();
        e.EdtName->setFocus();
        QTest::keyClicks(e.EdtName, sixty + QStringLiteral("xyz"));
        EXPECT_EQ(e.EdtName->text(), sixty);
        next(e);
        ASSERT_EQ(e.CurrentPage(), 2);
        e.EdtStartBalance->setText(QStringLiteral("25"));
        next(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    f->CommandAction(QStringLiteral("btnNewAccount"))->trigger();
    const QString id = rowsOf(*c, QStringLiteral("SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = ?"), {sixty}).value(0);
    ASSERT_EQ(id.size(), 18);
    EXPECT_EQ(rowsOf(*c, opening, {id}), QStringList{"Opening balance|[" + sixty + "]|[" + sixty + "]|Transfers"});

    // Renamed in the editor, to 31 characters and then to 60 others.
    for (const QString &name : {nameOf(31, 'd'), nameOf(60, 'e')}) {
        SCOPED_TRACE(name.size());
        const QString before = rowsOf(*c, QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {id}).value(0);
        script = [&](TfrmEditAccount &e) {
            e.EdtName->setText(name);
            e.Tabs->setCurrentIndex(2);
            next(e);
            EXPECT_EQ(e.result(), QDialog::Accepted);
        };
        f->GotoAccount(id);
        f->CommandAction(QStringLiteral("btnEditAccount"))->trigger();
        EXPECT_EQ(rowsOf(*c, opening, {id}), QStringList{"Opening balance|[" + name + "]|[" + name + "]|Transfers"});
        EXPECT_EQ(transfers(before), "0");
    }

    // The web's account form renames it on the same data file: the same category follows.
    const QString web = nameOf(60, 'w');
    TBudget b;
    const QString reply = b.CallByName(QStringLiteral("UpdateAccount"),
                                       {QStringLiteral("demo"), id, web, QString(), QStringLiteral("Checking"), QStringLiteral("1"),
                                        QString(), QString(), QString()});
    EXPECT_TRUE(reply.contains(QStringLiteral("has been saved"))) << reply.toStdString();
    EXPECT_EQ(rowsOf(*c, opening, {id}), QStringList{"Opening balance|[" + web + "]|[" + web + "]|Transfers"});
    EXPECT_EQ(transfers(nameOf(60, 'e')), "0");
    EXPECT_TRUE(dialogs.asked.empty()) << (dialogs.asked.empty() ? std::string() : dialogs.asked[0].text.toStdString());
    EXPECT_EQ(road.errors, QStringList());
}

} // namespace kv::desktop::test
