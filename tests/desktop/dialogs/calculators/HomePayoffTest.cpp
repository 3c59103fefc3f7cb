// The home payoff on a real data file: the account's loan values give the
// worked example; edits calculate at once and reach the row only through
// Save; Cancel reads it again; other account types show nothing.
#include "desktop/dialogs/calculators/HomePayoff.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/widgets/WindowServices.h"
#include "DemoSeed.h"
#include "TestSupport.h"

#include <QApplication>
#include "desktop/widgets/DateBox.h"
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

class HomePayoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = kv::test::prepareDemoRoot(); // the demo data file
        auto c = connection();
        const char *sql = "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, LOANPURCHASEPRICE, INTRATE, LOANLENGTH, STARTDATE, DELETED) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, 0)";
        c->execute(QString::fromLatin1(sql), {"M1", "House", "Mortgage", QVariant::fromValue(kv::Money::fromInt(100000)), 6.0, 30, QDate(2024, 1, 15)});
        c->execute(QString::fromLatin1(sql), {"L1", "Car", "Loan or Liability", QVariant::fromValue(kv::Money::fromInt(12000)), 0.0, 500, QDate(2024, 1, 15)});
        c->execute(QString::fromLatin1(sql), {"C1", "Cheque", "Checking", QVariant::fromValue(kv::Money::fromInt(5000)), 6.0, 30, QDate(2024, 1, 15)});
        dm.IBDatabase1DataBasename = folder + QStringLiteral("/DATA.FDB");
        dm.OpenTables();
    }
    std::unique_ptr<kv::db::Connection> connection() { return kv::test::connectTo(folder + QStringLiteral("/DATA.FDB")); }
    QVariantList stored(const QString &id) {
        return connection()->rows(QStringLiteral("SELECT INTRATE, LOANLENGTH, LOANMONTHLYPAY, DIRTY FROM ACCOUNTS WHERE ACCOUNTID = ?"), {id}).value(0);
    }

    kv::test::TempRoot root;
    QString folder;
    kv::desktop::TDM dm;
    TWindowServices services{[](int, const QString &) {}};
};

} // namespace

TEST_F(HomePayoffTest, LoanAccountGivesTheWorkedExampleAndEditsWaitForSave) {
    THomePayoff w(dm, services);
    w.resize(1200, 800);
    w.show();
    w.SetAccount(QStringLiteral("M1"));
    ASSERT_TRUE(w.IsLoan());
    EXPECT_EQ(w.EdtPayment->text(), "599.55");
    EXPECT_EQ(w.Results->TotalInterest->text(), "115,838.00");
    EXPECT_EQ(w.Results->Schedule->rowCount(), 360);
    EXPECT_EQ(w.Results->PayoffSeries->count(), 360);
    EXPECT_FALSE(w.BtnSave->isEnabled());
    QApplication::processEvents();
    w.grab().save(QDir::tempPath() + "/kv-shots/homepayoff.png");

    // An edit calculates at once; the row keeps its values until Save.
    w.EdtRate->selectAll();
    QTest::keyClicks(w.EdtRate, "0");
    QApplication::processEvents();
    EXPECT_EQ(w.EdtPayment->text(), "277.78");
    EXPECT_TRUE(w.Modified());
    EXPECT_EQ(stored("M1")[0].toDouble(), 6.0);
    EXPECT_TRUE(stored("M1")[2].isNull());
    w.Cancel();
    EXPECT_EQ(w.EdtRate->text(), "6");
    EXPECT_EQ(w.EdtPayment->text(), "599.55");
    EXPECT_FALSE(w.Modified());

    w.EdtYears->setValue(15);
    EXPECT_EQ(w.EdtPayment->text(), "843.86");
    ASSERT_TRUE(w.BtnSave->isEnabled());
    QTest::mouseClick(w.BtnSave, Qt::LeftButton);
    const QVariantList row = stored("M1");
    EXPECT_EQ(row[1].toInt(), 15);
    EXPECT_EQ(row[2].value<kv::Money>().toFixed(2), "843.86");
    EXPECT_EQ(row[3].toInt(), 1);
    EXPECT_FALSE(w.Modified());

    // A refused edit blanks the results and cannot be saved.
    w.EdtYears->setValue(0);
    EXPECT_EQ(w.EdtPayment->text(), "");
    EXPECT_EQ(w.Results->Schedule->rowCount(), 0);
    EXPECT_EQ(w.LblError->text(), ""); // nothing said while the box is being typed in
    QTest::keyClick(w.EdtYears, Qt::Key_Return);
    EXPECT_NE(w.LblError->text(), "");
    EXPECT_FALSE(w.BtnSave->isEnabled());
    EXPECT_FALSE(w.Post());
    EXPECT_EQ(stored("M1")[1].toInt(), 15);
}

TEST_F(HomePayoffTest, OtherAccountsAndOverlongTermsShowNothing) {
    THomePayoff w(dm, services);
    w.SetAccount(QStringLiteral("M1"));
    ASSERT_EQ(w.Results->Schedule->rowCount(), 360);
    const struct { const char *id; bool loan; } cases[] = {{"C1", false}, {"gone", false}, {"", false}, {"L1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        w.SetAccount(QString::fromLatin1(c.id));
        EXPECT_EQ(w.IsLoan(), c.loan);
        EXPECT_EQ(w.EdtPayment->text(), "");
        EXPECT_EQ(w.Results->Schedule->rowCount(), 0);
        EXPECT_FALSE(w.Post());
    }
    // L1's stored 500 years are beyond the cap: refused until the term changes.
    EXPECT_EQ(w.EdtYears->value(), 100);
    EXPECT_NE(w.LblError->text(), "");
    w.EdtYears->setValue(1);
    EXPECT_EQ(w.EdtPayment->text(), "1,000.00");
    EXPECT_TRUE(w.Post());
    EXPECT_EQ(stored("L1")[1].toInt(), 1);
    EXPECT_TRUE(stored("C1")[2].isNull());
}

// The opening date is read in the order of the data file open now, not of
// the formats the page was made under (the register makes its Loan page at
// start-up): a German file's "1.3.25" is the 1st of March 2025. A text that
// is no date there blanks the results, is told in words and is not saved.
TEST_F(HomePayoffTest, TheOpeningDateIsReadInTheOrderOfTheFileOpenNow) {
    THomePayoff w(dm, services); // made under the start-up formats (US)
    services.SetFormats(TFormatSettings::ForLocale(1031));
    w.show();
    w.SetAccount(QStringLiteral("M1"));
    ASSERT_EQ(w.EdtPayment->text(), "599,55");
    auto typeDate = [&](const char *text) {
        w.EdtStart->selectAll();
        QTest::keyClicks(w.EdtStart, QString::fromLatin1(text));
        QTest::keyClick(w.EdtStart, Qt::Key_Return);
        QApplication::processEvents();
    };
    auto startDate = [&] {
        return connection()->scalar(QStringLiteral("SELECT STARTDATE FROM ACCOUNTS WHERE ACCOUNTID = 'M1'")).toDate();
    };
    typeDate("1.3.25");
    EXPECT_EQ(w.EdtStart->date(), QDate(2025, 3, 1));
    EXPECT_EQ(w.LblError->text(), "");
    ASSERT_TRUE(w.BtnSave->isEnabled());
    QTest::mouseClick(w.BtnSave, Qt::LeftButton);
    EXPECT_EQ(startDate(), QDate(2025, 3, 1));
    EXPECT_EQ(w.Results->Schedule->item(0, 1)->data(Qt::UserRole).toDate(), QDate(2025, 4, 1));
    for (const char *refused : {"31.02.2027", "12/19/2026"}) {
        SCOPED_TRACE(refused);
        typeDate(refused);
        EXPECT_TRUE(w.LblError->text().contains(QLatin1String(refused))) << w.LblError->text().toStdString();
        EXPECT_EQ(w.EdtPayment->text(), "");
        EXPECT_EQ(w.Results->Schedule->rowCount(), 0);
        EXPECT_FALSE(w.BtnSave->isEnabled());
        EXPECT_FALSE(w.Post());
        EXPECT_EQ(startDate(), QDate(2025, 3, 1));
    }
}
