#pragma once
// The results of the loan, mortgage and savings calculators and the home
// payoff: the payment boxes, the repayment schedule and, where asked, the
// two payoff charts. Every calculation runs on the shared payment and
// schedule routines (finance/LoanPayment.h); a calculation that fails blanks
// every result, so that no stale figure looks current.
#include "finance/LoanPayment.h"
#include "Money.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QChartView;
class QLineSeries;
class QPieSeries;

namespace kv::desktop {

class TDateBox;

class TWindowServices;

// Which schedule columns a calculator shows (and how it rounds them).
enum class TScheduleKind {
    Mortgage, // "#", "Date", "Principal paid", "Interest paid", "Monthly payment", "Remaining amount owed"; cents
    Loan,     // "Date", "Principal", "Interest", "Payment", "Loan", "Num"; four decimals
    Savings,  // "Date", "Principal paid off", "Interest", "Payment", "Loan"; cents
};

// The inputs as typed.
struct TLoanInputs {
    QString Amount; // an amount expression
    QString Rate;   // yearly rate in percent
    QString Years;  // term in years
    QDate Start;    // the first row is one month after it
};

class TLoanCalcPanel : public QWidget {
    Q_OBJECT
public:
    TLoanCalcPanel(TScheduleKind kind, bool charts, const TWindowServices &services, QWidget *parent = nullptr);

    // Computes and shows everything for the inputs; on a refused input
    // blanks every result and returns the reason.
    std::optional<QString> Calculate(const TLoanInputs &in);
    // Empties the results, the schedule and the charts.
    void Blank();
    // The last good result (empty after a failure or Blank).
    const std::optional<kv::finance::TLoanPayment> &Result() const { return result_; }

    QLineEdit *EdtPayPerMonth;  // "Required Payment per month"
    QLineEdit *TotalToPay;      // "Total to be repaid"
    QLineEdit *TotalInterest;   // "Total Interest"
    QLineEdit *TotalMonths;     // "Total Months to pay off"
    QTableView *Grid;
    QStandardItemModel *Schedule;
    QChartView *LineChart = nullptr; // "Projected payoff"
    QChartView *PieChart = nullptr;  // "Details"
    QLineSeries *PayoffSeries = nullptr;
    QPieSeries *DetailSeries = nullptr;

protected:
    // The schedule's column headers and the charts' titles in the language in
    // force, also where the panel was made before it was put in force.
    void showEvent(QShowEvent *event) override;

private:
    void ShowCaptions();
    void Fill(const TLoanInputs &in, kv::Money amount, const kv::finance::TLoanPayment &loan,
              const QList<kv::finance::TScheduleRow> &rows);
    QString Amount(kv::Money m) const;

    TScheduleKind kind_;
    const TWindowServices &services_;
    std::optional<kv::finance::TLoanPayment> result_;
};

// A rate or a term as a calculator box holds it, a decimal as the data file
// writes it (ReadFormDecimal: "2.5", "2,5" under German); empty for text
// that is none.
std::optional<double> CalcNumber(const QString &text, const TWindowServices &services);
// The amount of a calculator's amount box: an empty box holds 0, else the
// amount as every amount box reads it (ReadFormExpression); empty for text
// that is none.
std::optional<kv::Money> CalcAmount(const QString &text, const TWindowServices &services);

// The boxes of a loan's terms, made alike for every calculator window:
// EdtPrincipal, the amount (a money edit in the data file's separators);
// EdtRate; EdtYears, the term as typed (NewYearsTextBox: read as a number,
// "0.5" is half a year and "1e" is refused in words) or, for a stored whole
// number of years, a spin box up to the schedules' cap (NewYearsBox); a
// date box of the name given, picked from a calendar; and LblError, the
// line that says why the results are blank.
QLineEdit *NewAmountBox(const TWindowServices &services, QWidget *parent);
// The date of a calculator's date box as its text stands (TDateBox::Read:
// the data file's order); nothing, with why in words, for a text that is
// no date, so that no result stays on the date before.
std::optional<QDate> CalcDate(TDateBox *box, QString *why);
QLineEdit *NewRateBox(QWidget *parent, const QString &text = QString());
QLineEdit *NewYearsTextBox(QWidget *parent, const QString &text);
QSpinBox *NewYearsBox(QWidget *parent);
TDateBox *NewDateBox(const QString &name, const QDate &date, const TWindowServices &services, QWidget *parent);
QLabel *NewErrorLine(QWidget *parent);

// When a calculator tells why its results are blank; every calculator window
// and the home payoff watch their input boxes through it. A change in a box
// calculates at once and quietly: the results follow every key, and a text
// that is not yet a number (a "0" on its way to "0.5", an emptied box) only
// blanks them. The reason is told when the person leaves the box or presses
// Enter in it, or when the window calculates on request (Told); never when
// the window closes (Escape, its Close button, the title bar).
class TCalcBoxes : public QObject {
    Q_OBJECT
public:
    // calculate: computes from the boxes, returning why the results are
    // blank (nothing when they are not). tell: shows a reason, or clears
    // what was shown when given an empty text.
    TCalcBoxes(QObject *parent, std::function<std::optional<QString>()> calculate,
               std::function<void(const QString &)> tell);
    void Watch(QLineEdit *box);
    void Watch(QSpinBox *box);
    void Watch(TDateBox *box);
    // Calculates and clears what was told.
    void Quiet();
    // Calculates and tells the reason, if any, once until a box changes.
    void Told();

private:
    std::function<std::optional<QString>()> calculate_;
    std::function<void(const QString &)> tell_;
    bool told_ = false;    // the reason was told and no box changed since
    bool telling_ = false; // a message is up
};

} // namespace kv::desktop
