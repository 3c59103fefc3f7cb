// The loan, mortgage, savings and VAT calculator windows on the offscreen
// platform: the worked example through typed inputs, recalculation on every
// input, blank results on refused inputs, and the VAT boxes.
#include "desktop/dialogs/calculators/LoanCalculator.h"
#include "desktop/dialogs/calculators/MortgageCalculator.h"
#include "desktop/dialogs/calculators/VatCalculator.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"
#include "Clock.h"
#include "TestSupport.h"

#include <QApplication>
#include "desktop/widgets/DateBox.h"
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QChartView>
#include <QLineSeries>
#include <QPieSeries>
#include <QPushButton>
#include <QDir>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv::desktop;
using kv::Money;

namespace {

class CalculatorWindows : public ::testing::Test {
protected:
    void SetUp() override {
        old = SetDialogs(&dialogs);
        kv::Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(9, 0)));
    }
    void TearDown() override {
        SetDialogs(old);
        kv::Clock::reset();
    }
    // Types text into an edit as a person would (each key an input change).
    static void type(QLineEdit *e, const QString &text) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        QApplication::processEvents();
    }
    static QString cell(const TLoanCalcPanel *p, int row, const QString &caption) {
        for (int c = 0; c < p->Schedule->columnCount(); ++c)
            if (p->Schedule->horizontalHeaderItem(c)->text() == caption) return p->Schedule->item(row, c)->text();
        return QStringLiteral("<no column %1>").arg(caption);
    }
    static QVariant exact(const TLoanCalcPanel *p, int row, const QString &caption) {
        for (int c = 0; c < p->Schedule->columnCount(); ++c)
            if (p->Schedule->horizontalHeaderItem(c)->text() == caption) return p->Schedule->item(row, c)->data(Qt::UserRole);
        return {};
    }
    static void expectBlank(const TLoanCalcPanel *p) {
        for (QLineEdit *e : {p->EdtPayPerMonth, p->TotalToPay, p->TotalInterest, p->TotalMonths}) EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
        EXPECT_EQ(p->Schedule->rowCount(), 0);
        if (p->PayoffSeries) { EXPECT_EQ(p->PayoffSeries->count(), 0); }
        if (p->DetailSeries) { EXPECT_EQ(p->DetailSeries->count(), 0); }
    }

    TScriptedDialogs dialogs;
    TDialogs *old = nullptr;
    TWindowServices services{[](int, const QString &) {}};
};

} // namespace

TEST_F(CalculatorWindows, MortgageComputesTheWorkedExampleWithScheduleAndCharts) {
    TfrmMortgageCalculator w(services);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Mortgage Calculator");
    EXPECT_EQ(w.EdtYears->text(), "30");
    EXPECT_EQ(w.cxDateEdit1->date(), QDate(2024, 1, 31));
    type(w.EdtPrincipal, "100000");
    type(w.EdtRate, "6");
    const TLoanCalcPanel *p = w.Results;
    EXPECT_EQ(p->EdtPayPerMonth->text(), "599.55");
    EXPECT_EQ(p->TotalToPay->text(), "215,838.00");
    EXPECT_EQ(p->TotalInterest->text(), "115,838.00");
    EXPECT_EQ(p->TotalMonths->text(), "360");
    ASSERT_EQ(p->Schedule->rowCount(), 360);
    EXPECT_EQ(cell(p, 0, "#"), "1");
    EXPECT_EQ(cell(p, 0, "Date"), "02/29/2024"); // one month after the closing date
    EXPECT_EQ(cell(p, 0, "Interest paid"), "500.00");
    EXPECT_EQ(cell(p, 0, "Principal paid"), "99.55");
    EXPECT_EQ(cell(p, 0, "Monthly payment"), "599.55");
    EXPECT_EQ(cell(p, 0, "Remaining amount owed"), "99,900.45");
    // The last row follows the unrounded payment: interest 115838.19, nothing left.
    EXPECT_EQ(exact(p, 359, "Interest").value<Money>().toFixed(2), "115838.19");
    EXPECT_EQ(cell(p, 359, "Remaining amount owed"), "0.00");
    EXPECT_EQ(cell(p, 359, "Date"), "01/31/2054");
    ASSERT_EQ(p->PayoffSeries->count(), 360);
    EXPECT_EQ(p->PayoffSeries->at(0), QPointF(1, 99900));
    EXPECT_EQ(p->PayoffSeries->at(359), QPointF(360, 0));
    ASSERT_EQ(p->DetailSeries->count(), 2);
    EXPECT_EQ(p->DetailSeries->slices()[0]->value(), 100000);
    EXPECT_EQ(p->DetailSeries->slices()[1]->value(), 115838);
    EXPECT_EQ(w.LblError->text(), "");
    // The pie chart takes (height of its box - 20) / 2 pixels.
    w.resize(1100, 800);
    QApplication::processEvents();
    EXPECT_EQ(p->PieChart->height(), (p->PieChart->parentWidget()->height() - 20) / 2);
    QDir().mkpath(QDir::tempPath() + "/kv-shots");
    w.grab().save(QDir::tempPath() + "/kv-shots/mortgage.png");
}

TEST_F(CalculatorWindows, MortgageRecalculatesOnEveryInputAndBlanksRefusedOnes) {
    TfrmMortgageCalculator w(services);
    w.show();
    const TLoanCalcPanel *p = w.Results;
    type(w.EdtPrincipal, "12000");
    type(w.EdtRate, "0");
    type(w.EdtYears, "1");
    EXPECT_EQ(p->EdtPayPerMonth->text(), "1,000.00");
    EXPECT_EQ(p->TotalInterest->text(), "0.00");
    ASSERT_EQ(p->Schedule->rowCount(), 12);
    EXPECT_EQ(exact(p, 11, "Principal").value<Money>().toFixed(2), "12000.00");
    EXPECT_EQ(cell(p, 0, "Principal paid"), ""); // no per-month split at rate 0
    // At rate 0 the years and the date still count.
    type(w.EdtYears, "2");
    EXPECT_EQ(p->EdtPayPerMonth->text(), "500.00");
    EXPECT_EQ(p->Schedule->rowCount(), 24);
    w.cxDateEdit1->setDate(QDate(2025, 3, 15));
    EXPECT_EQ(cell(p, 0, "Date"), "04/15/2025");
    // Refused inputs blank every result (no stale figures); why is said when
    // the box is left (Enter), never while typing.
    const struct { const char *rate; int years; } refused[] = {{"6", 0}, {"abc", 30}, {"-1", 30}, {"", 30}};
    for (const auto &c : refused) {
        type(w.EdtRate, "6");
        type(w.EdtYears, "30");
        ASSERT_EQ(p->EdtPayPerMonth->text(), "71.95");
        type(w.EdtRate, QString::fromLatin1(c.rate));
        type(w.EdtYears, QString::number(c.years));
        SCOPED_TRACE(c.rate);
        expectBlank(p);
        EXPECT_EQ(w.LblError->text(), "");
        QTest::keyClick(c.years ? static_cast<QWidget *>(w.EdtRate) : w.EdtYears, Qt::Key_Return);
        EXPECT_EQ(w.LblError->text().isEmpty(), *c.rate == 0); // an empty rate box waits unannounced
        EXPECT_TRUE(w.isVisible()); // Enter in a box does not close the window
    }
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CalculatorWindows, LoanAndSavingsCalculatorsReportRefusedInputsAndBlank) {
    TfrmLoanCalculator loan(services);
    loan.show();
    EXPECT_EQ(loan.windowTitle(), "Loan Calculator");
    EXPECT_EQ(loan.EdtRate->text(), "5");
    EXPECT_EQ(loan.EdtYears->text(), "30");
    EXPECT_FALSE(loan.cxDateEdit1->isVisible());
    EXPECT_EQ(loan.cxDateEdit1->date(), QDate(2024, 1, 31));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text.toStdString(); // the empty amount is 0
    type(loan.EdtPrincipal, "100000");
    type(loan.EdtRate, "6");
    const TLoanCalcPanel *p = loan.Results;
    EXPECT_EQ(p->EdtPayPerMonth->text(), "599.55");
    EXPECT_EQ(cell(p, 0, "Principal"), "99.5505"); // unrounded schedule values
    EXPECT_EQ(cell(p, 0, "Interest"), "500.0000");
    EXPECT_EQ(cell(p, 0, "Num"), "1");
    EXPECT_EQ(p->LineChart, nullptr);
    type(loan.EdtYears, "2.5");
    EXPECT_EQ(p->Schedule->rowCount(), 30);
    EXPECT_EQ(p->TotalMonths->text(), "30");
    EXPECT_TRUE(dialogs.asked.empty());
    type(loan.EdtYears, "0"); // a division by zero before: refused, told on leaving the box
    expectBlank(p);
    EXPECT_TRUE(dialogs.asked.empty());
    QTest::keyClick(loan.EdtYears, Qt::Key_Return);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error);
    EXPECT_TRUE(loan.isVisible());
    type(loan.EdtYears, "30");
    dialogs.asked.clear();
    type(loan.EdtRate, "abc"); // typed key by key: each step refused, none told
    expectBlank(p);
    EXPECT_TRUE(dialogs.asked.empty());
    QTest::keyClick(loan.EdtRate, Qt::Key_Return);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked.back().text, "'abc' is not a valid number");
    loan.grab().save(QDir::tempPath() + "/kv-shots/loan.png");

    dialogs.asked.clear();
    TfrmSavingsCalculator savings(services);
    savings.show();
    EXPECT_EQ(savings.windowTitle(), "Savings Calculator");
    EXPECT_EQ(savings.EdtRate->text(), "8.0");
    EXPECT_TRUE(savings.cxDateEdit1->isVisible());
    type(savings.EdtPrincipal, "100000");
    type(savings.EdtRate, "6");
    EXPECT_EQ(savings.Results->EdtPayPerMonth->text(), "599.55");
    EXPECT_EQ(cell(savings.Results, 0, "Principal paid off"), "99.55");
    EXPECT_EQ(cell(savings.Results, 359, "Interest"), "115,838.19");
    EXPECT_EQ(cell(savings.Results, 359, "Loan"), "0.00");
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(CalculatorWindows, TypingNeverOpensABoxLeavingABoxTellsWhyOnce) {
    // The program's own message boxes; each one that opens is counted and closed.
    SetDialogs(old);
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);
    TfrmLoanCalculator loan(services);
    loan.show();
    type(loan.EdtPrincipal, "12000");
    type(loan.EdtRate, "0");
    type(loan.EdtYears, "0.5"); // by way of "0" and "0."
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(loan.EdtYears->text(), "0.5");
    EXPECT_EQ(loan.Results->TotalMonths->text(), "6");
    EXPECT_EQ(loan.Results->EdtPayPerMonth->text(), "2,000.00");
    type(loan.EdtYears, "0.5y");
    expectBlank(loan.Results);
    EXPECT_EQ(boxes, 0);
    QTest::keyClick(loan.EdtYears, Qt::Key_Return);
    EXPECT_EQ(boxes, 1);
    // Going on typing tells nothing more; a good value fills the results again.
    QTest::keyClick(loan.EdtYears, Qt::Key_Backspace);
    EXPECT_EQ(loan.Results->TotalMonths->text(), "6");
    EXPECT_EQ(boxes, 1);

    TfrmSavingsCalculator savings(services);
    savings.show();
    type(savings.EdtRate, "8.x");
    expectBlank(savings.Results);
    EXPECT_EQ(boxes, 1);
}

// The loan, savings and mortgage windows read a term and a rate as typed: a
// term in years is a number ("0.5" is half a year, never 5), and a text that
// is none is refused in words when the box is left, never taken for a part
// of it ("1e" is not 1).
TEST_F(CalculatorWindows, EveryLoanWindowReadsTheTermAndRateAsTyped) {
    TfrmLoanCalculator loan(services);
    TfrmSavingsCalculator savings(services);
    TfrmMortgageCalculator mortgage(services);
    struct Window {
        const char *name;
        QLineEdit *amount, *rate, *years;
        const TLoanCalcPanel *results;
        QLabel *reasonLine; // where the window tells why; a message box otherwise
    };
    const Window windows[] = {
        {"loan", loan.EdtPrincipal, loan.EdtRate, loan.EdtYears, loan.Results, nullptr},
        {"savings", savings.EdtPrincipal, savings.EdtRate, savings.EdtYears, savings.Results, nullptr},
        {"mortgage", mortgage.EdtPrincipal, mortgage.EdtRate, mortgage.EdtYears, mortgage.Results, mortgage.LblError},
    };
    const struct {
        const char *rate, *years;
        const char *months;  // "Total Months to pay off"; nullptr when refused
        const char *refusal; // what is told on Enter
    } cases[] = {
        {"6", "30", "360", ""},
        {"6", "2.5", "30", ""},
        {"6", "0.5", "6", ""},
        {"0", "1", "12", ""},
        {"6", "1e", nullptr, "'1e' is not a valid number"},
        {"6", "1.5.0", nullptr, "'1.5.0' is not a valid number"},
        {"6", "0", nullptr, "The term of the loan must be more than 0 months"},
        {"6", "0.01", nullptr, "The term of the loan must be at least one month"},
        {"6", "0.09", "1", ""},
        {"6", "101", nullptr, "The term of the loan must be 100 years or less"},
        {"1e", "30", nullptr, "'1e' is not a valid number"},
        {"-1", "30", nullptr, "The interest rate must be 0 or more"},
    };
    for (const Window &w : windows) {
        w.amount->window()->show();
        type(w.amount, "12000");
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(w.name) + " rate " + c.rate + " years " + c.years);
            const size_t asked = dialogs.asked.size();
            type(w.rate, QString::fromLatin1(c.rate));
            type(w.years, QString::fromLatin1(c.years));
            EXPECT_EQ(w.years->text(), QString::fromLatin1(c.years)); // every key kept
            if (c.months) EXPECT_EQ(w.results->TotalMonths->text(), c.months);
            else expectBlank(w.results);
            QTest::keyClick(w.years, Qt::Key_Return);
            const QString told = w.reasonLine ? w.reasonLine->text()
                                 : dialogs.asked.size() > asked ? dialogs.asked.back().text : QString();
            EXPECT_EQ(told, QString::fromLatin1(c.refusal));
        }
    }
}

// Closing a calculator with a half-typed value, by Escape or by its Close
// button, closes it at once: closing never validates, and no box opens.
TEST_F(CalculatorWindows, ClosingWithAHalfTypedValueNeverValidates) {
    SetDialogs(old); // the program's own message boxes, each one counted and closed
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);
    enum How { Escape, CloseButton };
    for (const How how : {Escape, CloseButton}) {
        for (const char *kind : {"loan", "savings", "mortgage"}) {
            for (const char *box : {"EdtRate", "EdtYears"}) {
                SCOPED_TRACE(std::string(kind) + " " + box + (how == Escape ? " Escape" : " Close"));
                std::unique_ptr<QDialog> w;
                if (kind == std::string("loan")) w = std::make_unique<TfrmLoanCalculator>(services);
                else if (kind == std::string("savings")) w = std::make_unique<TfrmSavingsCalculator>(services);
                else w = std::make_unique<TfrmMortgageCalculator>(services);
                w->show();
                QApplication::setActiveWindow(w.get());
                auto *edit = w->findChild<QLineEdit *>(QString::fromLatin1(box));
                ASSERT_TRUE(edit);
                edit->setFocus();
                QApplication::processEvents();
                type(edit, "1e");
                ASSERT_TRUE(edit->hasFocus());
                if (how == Escape) {
                    QTest::keyClick(edit, Qt::Key_Escape);
                } else {
                    // The press takes the focus from the box, then the click closes.
                    QPushButton *close = w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close);
                    QTest::mousePress(close, Qt::LeftButton);
                    close->setFocus(Qt::MouseFocusReason);
                    QApplication::processEvents();
                    ASSERT_TRUE(close->hasFocus());
                    QTest::mouseRelease(close, Qt::LeftButton);
                }
                QApplication::processEvents();
                EXPECT_FALSE(w->isVisible());
                EXPECT_EQ(w->result(), QDialog::Rejected);
                EXPECT_EQ(boxes, 0);
                if (auto *reason = w->findChild<QLabel *>(QStringLiteral("LblError"))) EXPECT_EQ(reason->text(), "");
            }
        }
    }
}

TEST_F(CalculatorWindows, VatBoxesFromOneInput) {
    const struct {
        const char *x, *rate;
        const char *vat, *gross, *net, *vatFromGross, *netFromVat, *grossFromVat;
    } cases[] = {
        {"100", "15", "15.00", "115.00", "86.96", "13.04", "666.67", "766.67"},
        {"0.4", "10", ".04", ".44", ".36", ".04", "4.00", "4.40"},
        {"100", "0", ".00", "100.00", "100.00", ".00", "", ""},
        {"1234567.89", "20", "246,913.58", "1,481,481.47", "1,028,806.58", "205,761.31", "6,172,839.45", "7,407,407.34"},
        {"-50", "20", "-10.00", "-60.00", "-41.67", "-8.33", "-250.00", "-300.00"},
    };
    TfrmVatCalculator w(services);
    w.show();
    EXPECT_EQ(w.windowTitle(), "VAT Calculator");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        type(w.edValue, QString::fromLatin1(c.x));
        type(w.edVat, QString::fromLatin1(c.rate));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        EXPECT_EQ(w.ledVat->text(), c.vat);
        EXPECT_EQ(w.ledGross->text(), c.gross);
        EXPECT_EQ(w.ledNet->text(), c.net);
        EXPECT_EQ(w.ledVatFromGross->text(), c.vatFromGross);
        EXPECT_EQ(w.ledNetFromVat->text(), c.netFromVat);
        EXPECT_EQ(w.ledGrossFromVat->text(), c.grossFromVat);
    }
    EXPECT_TRUE(dialogs.asked.empty());
    w.grab().save(QDir::tempPath() + "/kv-shots/vat.png");
    // Refused inputs tell why and blank every result: no figure of the
    // previous input stands beside them.
    for (const auto &[value, rate] : {std::pair{"100", "-100"}, {"100", "-150"}, {"abc", "15"}, {"1e", "15"}, {"100", "x"}}) {
        type(w.edValue, "100");
        type(w.edVat, "15");
        ASSERT_TRUE(w.Button1Click());
        ASSERT_EQ(w.ledGrossFromVat->text(), "766.67");
        type(w.edValue, QString::fromLatin1(value));
        type(w.edVat, QString::fromLatin1(rate));
        EXPECT_FALSE(w.Button1Click()) << value << " " << rate;
        for (QLineEdit *e : {w.ledVat, w.ledGross, w.ledNet, w.ledVatFromGross, w.ledNetFromVat, w.ledGrossFromVat})
            EXPECT_EQ(e->text(), "") << value << " " << rate << " " << e->objectName().toStdString();
        EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error);
    }
    EXPECT_EQ(dialogs.asked.size(), 5u);
}

TEST(AmountTextTest, TwoDecimalsWithTheSettingsSeparators) {
    TFormatSettings us;
    TFormatSettings de;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    const struct { const char *value; bool leading; const char *us, *de; } cases[] = {
        {"0.04", false, ".04", ",04"},       {"0.04", true, "0.04", "0,04"},  {"0", false, ".00", ",00"},
        {"-0.5", false, "-.50", "-,50"},      {"1234567.895", true, "1,234,567.90", "1.234.567,90"},
        {"-0.004", true, "0.00", "0,00"},    {"-999.999", true, "-1,000.00", "-1.000,00"},
    };
    for (const auto &c : cases) {
        const Money m = *Money::parse(QString::fromLatin1(c.value));
        EXPECT_EQ(AmountText(m, us, c.leading), c.us) << c.value;
        EXPECT_EQ(AmountText(m, de, c.leading), c.de) << c.value;
    }
    EXPECT_EQ(CurrToStrF(*Money::parse("-1234.5"), 2, us), "($1,234.50)");
    EXPECT_EQ(CurrToStrF(Money::min(), 2, us), "($922,337,203,685,477.58)");
}

// The Closing Date is read in the data file's order: a German file's
// "15.03.2025" moves the schedule; "31.02.2027" and "12/19/2026" are no
// dates there: every result blanks (no schedule stays on the date before)
// and the refusal stays told in words.
TEST_F(CalculatorWindows, TheMortgagesClosingDateIsReadInTheFilesOrderAndARefusedOneLeavesNoSchedule) {
    services.SetFormats(TFormatSettings::ForLocale(1031));
    TfrmMortgageCalculator w(services);
    w.show();
    type(w.EdtPrincipal, "100000");
    type(w.EdtRate, "6");
    auto closing = [&](const char *text) {
        type(w.cxDateEdit1, QString::fromLatin1(text));
        QTest::keyClick(w.cxDateEdit1, Qt::Key_Return);
        QApplication::processEvents();
    };
    closing("15.03.2025");
    EXPECT_EQ(exact(w.Results, 0, "Date").toDate(), QDate(2025, 4, 15));
    EXPECT_EQ(w.Results->Schedule->rowCount(), 360);
    EXPECT_EQ(w.LblError->text(), "");
    for (const char *refused : {"31.02.2027", "12/19/2026"}) {
        SCOPED_TRACE(refused);
        closing(refused);
        expectBlank(w.Results);
        EXPECT_TRUE(w.LblError->text().contains(QLatin1String(refused))) << w.LblError->text().toStdString();
        // Another box changed: still blank, still told.
        type(w.EdtRate, "5");
        expectBlank(w.Results);
        QTest::keyClick(w.EdtRate, Qt::Key_Return);
        EXPECT_TRUE(w.LblError->text().contains(QLatin1String(refused))) << w.LblError->text().toStdString();
        type(w.EdtRate, "6");
    }
    closing("1.5.25");
    EXPECT_EQ(exact(w.Results, 0, "Date").toDate(), QDate(2025, 6, 1));
    EXPECT_EQ(w.LblError->text(), "");
    EXPECT_TRUE(dialogs.asked.empty());
}
