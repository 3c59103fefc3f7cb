/*
 * Provides the shared pieces of the loan calculators: readers for the input texts, factories for
 * the input boxes, TCalcBoxes, which ties box signals to a calculation, and TLoanCalcPanel, which
 * shows a calculated loan. The panel's columns depend on the schedule kind: ColumnsOf gives each
 * column a caption, a hidden flag and a function that picks the cell amount out of a schedule row.
 * Calculate reads the inputs, computes the payment and schedule with kv::finance and hands them to
 * Fill. Fill writes the four totals, the grid and, when charts were requested, the payoff line and
 * pie. Any refusal blanks everything and drops the stored result.
 */
#include "desktop/dialogs/calculators/LoanCalcPanel.h"

#include "desktop/platform/Translation.h"
#include "desktop/widgets/WindowServices.h"
#include "data/FormReaders.h"
#include "desktop/widgets/MoneyEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QDialogButtonBox>
#include <QChartView>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include "desktop/widgets/DateBox.h"
#include <QLineSeries>
#include <QPieSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>

#include <stdexcept>

namespace kv::desktop {

using kv::Money;
using kv::finance::TScheduleRow;

namespace {

// One schedule column. A null value function marks a column that Fill fills itself (the date or
// the month number) instead of from an amount.
struct TColumn {
    const char *caption;
    bool hidden;
    // The cell of a row: an amount, or nothing for an empty cell.
    std::optional<Money> (*value)(const TScheduleRow &, Money payment);
};

// The lists are built once and returned by reference. The value lambdas capture nothing, so they
// convert to the plain function pointer. Any kind other than Loan or Savings gets the mortgage
// columns.
const QList<TColumn> &ColumnsOf(TScheduleKind kind) {
    using R = const TScheduleRow &;
    // Principal, Interest and LOAD are hidden in the mortgage grid. The order here is the model's
    // column order, so index c in Fill matches caption c.
    static const QList<TColumn> mortgage = {
        {"#", false, nullptr},
        {"Date", false, nullptr},
        {"Principal", true, [](R r, Money) -> std::optional<Money> { return r.Principal; }},
        {"Interest", true, [](R r, Money) -> std::optional<Money> { return r.Interest; }},
        {"Principal paid", false, [](R r, Money) { return r.PrincipalOfMonth; }},
        {"Interest paid", false, [](R r, Money) { return r.InterestOfMonth; }},
        {"Monthly payment", false, [](R, Money p) -> std::optional<Money> { return p; }},
        {"LOAD", true, [](R r, Money) -> std::optional<Money> { return r.Remaining; }},
        {"Remaining amount owed", false, [](R r, Money) -> std::optional<Money> { return r.Remaining; }},
    };
    static const QList<TColumn> loan = {
        {"Date", false, nullptr},
        {"Principal", false, [](R r, Money) -> std::optional<Money> { return r.Principal; }},
        {"Interest", false, [](R r, Money) -> std::optional<Money> { return r.Interest; }},
        {"Payment", false, [](R, Money p) -> std::optional<Money> { return p; }},
        {"Loan", false, [](R r, Money) -> std::optional<Money> { return r.Remaining; }},
        {"Num", false, nullptr},
    };
    static const QList<TColumn> savings = {
        {"Date", false, nullptr},
        {"Principal paid off", false, [](R r, Money) -> std::optional<Money> { return r.Principal; }},
        {"Interest", false, [](R r, Money) -> std::optional<Money> { return r.Interest; }},
        {"Payment", false, [](R, Money p) -> std::optional<Money> { return p; }},
        {"Loan", false, [](R r, Money) -> std::optional<Money> { return r.Remaining; }},
    };
    switch (kind) {
    case TScheduleKind::Loan: return loan;
    case TScheduleKind::Savings: return savings;
    case TScheduleKind::Mortgage: break;
    }
    return mortgage;
}

// A read-only, right-aligned box for one computed total.
QLineEdit *resultBox(QWidget *parent, const char *name) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// The box "Projected Payoff": the pie chart takes (height - 20) / 2 pixels.
class TPayoffBox : public QWidget {
public:
    using QWidget::QWidget;
    // The pie chart view whose height the box controls; it stays null until the panel sets it.
    QWidget *Pie = nullptr;

protected:
    // For example, a box 420 pixels high gives the pie (420 - 20) / 2 = 200 pixels and the
    // stretched line chart the rest. Heights under 20 clamp the pie at 0.
    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        if (Pie) Pie->setFixedHeight(std::max(0, (height() - 20) / 2));
    }
};

// The whole part of an amount, toward zero.
qint64 wholePart(Money m) { return m.units() / Money::Scale; }

} // namespace

// Reads a rate or a term as a decimal in the current format and converts it to double; unreadable
// text gives nothing.
std::optional<double> CalcNumber(const QString &text, const TWindowServices &services) {
    const std::optional<Money> v = ReadFormDecimal(services.Formats(), text);
    if (!v) return std::nullopt;
    return v->toDouble(); // a rate or a term, no amount
}

// An empty or blank amount reads as zero. Anything else goes through ReadFormExpression, whose
// failure gives nothing.
std::optional<Money> CalcAmount(const QString &text, const TWindowServices &services) {
    if (text.trimmed().isEmpty()) return Money();
    return ReadFormExpression(services.Formats(), text);
}

// Returns a TMoneyEdit typed as a QLineEdit and set to the formats current at creation. Its object
// name is EdtPrincipal whatever the caller uses it for.
QLineEdit *NewAmountBox(const TWindowServices &services, QWidget *parent) {
    auto *e = new TMoneyEdit(parent);
    e->setObjectName(QStringLiteral("EdtPrincipal"));
    e->SetFormats(services.Formats());
    return e;
}

// Delegates to TDateBox::Read; the reason text, when asked for, comes from the box.
std::optional<QDate> CalcDate(TDateBox *box, QString *why) { return box->Read(why); }

QLineEdit *NewRateBox(QWidget *parent, const QString &text) {
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QStringLiteral("EdtRate"));
    return e;
}

QLineEdit *NewYearsTextBox(QWidget *parent, const QString &text) {
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QStringLiteral("EdtYears"));
    return e;
}

QSpinBox *NewYearsBox(QWidget *parent) {
    auto *e = new QSpinBox(parent);
    e->setObjectName(QStringLiteral("EdtYears"));
    // The years range follows the schedule's month cap in whole years: the cap divided by 12,
    // remainder dropped.
    e->setRange(0, int(kv::finance::kMaxScheduleMonths / 12));
    return e;
}

TDateBox *NewDateBox(const QString &name, const QDate &date, const TWindowServices &services, QWidget *parent) {
    // The data file's order as it stands when the box reads, not as it stood
    // when the box was made (the register's Loan page is made at start-up).
    auto *e = new TDateBox([&services] { return services.Formats(); }, parent);
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDate(date);
    return e;
}

QLabel *NewErrorLine(QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("LblError"));
    l->setStyleSheet(QStringLiteral("color: #b00000;"));
    return l;
}

TCalcBoxes::TCalcBoxes(QObject *parent, std::function<std::optional<QString>()> calculate,
                       std::function<void(const QString &)> tell)
    : QObject(parent), calculate_(std::move(calculate)), tell_(std::move(tell)) {}

// Every text change calculates quietly; finishing the edit calculates and reports.
void TCalcBoxes::Watch(QLineEdit *box) {
    connect(box, &QLineEdit::textChanged, this, &TCalcBoxes::Quiet);
    connect(box, &QLineEdit::editingFinished, this, &TCalcBoxes::Told);
}

void TCalcBoxes::Watch(QSpinBox *box) {
    connect(box, &QSpinBox::valueChanged, this, &TCalcBoxes::Quiet);
    connect(box, &QSpinBox::editingFinished, this, &TCalcBoxes::Told);
}

void TCalcBoxes::Watch(TDateBox *box) {
    connect(box, &TDateBox::dateChanged, this, &TCalcBoxes::Quiet);
    // A text that is no date is the calculation's refusal (CalcDate), told
    // as every box's is.
    connect(box, &TDateBox::editingFinished, this, &TCalcBoxes::Told);
    // A date being typed is read when the box is left; another text refused
    // then is told anew.
    connect(box, &QLineEdit::textEdited, this, [this] { told_ = false; });
}

// A change clears any shown reason and forgets that one was reported, so the next Told reports
// afresh.
void TCalcBoxes::Quiet() {
    told_ = false;
    calculate_();
    tell_(QString());
}

namespace {

// Whether the focus went to a button that closes its window (the Close or
// Cancel of a button box): the press on it takes the focus from the box
// before its click closes the window.
bool ClosesItsWindow(const QWidget *w) {
    // Only a button placed directly in a QDialogButtonBox with RejectRole counts. An OK button or
    // a free-standing button still lets the box be validated.
    const auto *button = qobject_cast<const QAbstractButton *>(w);
    const auto *buttons = button ? qobject_cast<const QDialogButtonBox *>(button->parentWidget()) : nullptr;
    return buttons && buttons->buttonRole(const_cast<QAbstractButton *>(button)) == QDialogButtonBox::RejectRole;
}

} // namespace

void TCalcBoxes::Told() {
    // A box is left again without a change (a message box takes the focus,
    // another window opens): what was told stands, and is not told twice.
    if (telling_) return;
    // Closing never validates: the window is going away (Escape, the title
    // bar) or the focus went to what closes it.
    if (const auto *box = qobject_cast<const QWidget *>(sender());
        box && (box->window()->isHidden() || ClosesItsWindow(QApplication::focusWidget())))
        return;
    // For example, the first Told with a bad rate reports its reason and sets told_. Later Told
    // calls with any refusal stay silent until Quiet or a keystroke in a date box clears told_. An
    // empty reason is always passed on, which clears the line.
    const QString reason = calculate_().value_or(QString());
    if (told_ && !reason.isEmpty()) return;
    told_ = !reason.isEmpty();
    // telling_ is raised only around tell_, so a Told re-entered from inside it returns at once.
    telling_ = true;
    tell_(reason);
    telling_ = false;
}

// With charts false, LineChart, PieChart and both series are never created, and Blank, Fill and
// ShowCaptions check for that.
TLoanCalcPanel::TLoanCalcPanel(TScheduleKind kind, bool charts, const TWindowServices &services, QWidget *parent)
    : QWidget(parent), kind_(kind), services_(services) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    // Four read-only boxes for the totals, filled by Fill and cleared by Blank.
    EdtPayPerMonth = resultBox(this, "EdtPayPerMonth");
    TotalToPay = resultBox(this, "TotalToPay");
    TotalInterest = resultBox(this, "TotalInterest");
    TotalMonths = resultBox(this, "TotalMonths");
    form->addRow(Translate(QStringLiteral("Required Payment per month")), EdtPayPerMonth);
    form->addRow(Translate(QStringLiteral("Total to be repaid")), TotalToPay);
    form->addRow(Translate(QStringLiteral("Total Interest")), TotalInterest);
    form->addRow(Translate(QStringLiteral("Total Months to pay off")), TotalMonths);
    v->addLayout(form);

    Schedule = new QStandardItemModel(this);
    QStringList captions;
    for (const TColumn &c : ColumnsOf(kind_)) captions << Translate(QString::fromLatin1(c.caption));
    Schedule->setHorizontalHeaderLabels(captions);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setModel(Schedule);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    services_.SetGridDefaultColors(Grid);
    // Hidden flags are applied on the view by column index after the model has its columns.
    for (int i = 0; i < ColumnsOf(kind_).size(); ++i) Grid->setColumnHidden(i, ColumnsOf(kind_)[i].hidden);

    auto *h = new QHBoxLayout;
    h->addWidget(Grid, 3);
    if (charts) {
        auto *box = new TPayoffBox(this);
        box->setObjectName(QStringLiteral("ProjectedPayoff"));
        box->setToolTip(Translate(QStringLiteral("Projected Payoff")));
        auto *cv = new QVBoxLayout(box);
        cv->setContentsMargins(0, 0, 0, 0);
        auto *line = new QChart;
        line->setTitle(Translate(QStringLiteral("Projected payoff")));
        line->legend()->hide();
        PayoffSeries = new QLineSeries;
        line->addSeries(PayoffSeries);
        auto *x = new QValueAxis;
        x->setTitleText(Translate(QStringLiteral("Period")));
        x->setLabelFormat(QStringLiteral("%d"));
        auto *y = new QValueAxis;
        y->setTitleText(Translate(QStringLiteral("Principal")));
        y->setLabelFormat(QStringLiteral("%.0f"));
        line->addAxis(x, Qt::AlignBottom);
        line->addAxis(y, Qt::AlignLeft);
        PayoffSeries->attachAxis(x);
        PayoffSeries->attachAxis(y);
        // Both axes stay hidden until Fill has points to set their range, and Blank hides them
        // again.
        x->setVisible(false);
        y->setVisible(false);
        LineChart = new QChartView(line, box);
        LineChart->setObjectName(QStringLiteral("ChartPayoff"));
        // Antialiasing is set on both chart views.
        LineChart->setRenderHint(QPainter::Antialiasing);
        auto *pie = new QChart;
        pie->setTitle(Translate(QStringLiteral("Details")));
        DetailSeries = new QPieSeries;
        pie->addSeries(DetailSeries);
        PieChart = new QChartView(pie, box);
        PieChart->setObjectName(QStringLiteral("ChartDetails"));
        PieChart->setRenderHint(QPainter::Antialiasing);
        box->Pie = PieChart;
        cv->addWidget(LineChart, 1);
        cv->addWidget(PieChart);
        box->setMinimumWidth(360);
        h->addWidget(box, 2);
    }
    v->addLayout(h, 1);
    ShowCaptions();
}

// Captions are translated again on every show, so a language chosen after construction reaches the
// headers and chart titles.
void TLoanCalcPanel::showEvent(QShowEvent *event) {
    ShowCaptions();
    QWidget::showEvent(event);
}

void TLoanCalcPanel::ShowCaptions() {
    QStringList captions;
    for (const TColumn &c : ColumnsOf(kind_)) captions << Translate(QString::fromLatin1(c.caption));
    Schedule->setHorizontalHeaderLabels(captions);
    // Without charts only the grid headers are updated.
    if (!LineChart || !PieChart) return;
    LineChart->chart()->setTitle(Translate(QStringLiteral("Projected payoff")));
    for (QAbstractAxis *x : LineChart->chart()->axes(Qt::Horizontal)) x->setTitleText(Translate(QStringLiteral("Period")));
    for (QAbstractAxis *y : LineChart->chart()->axes(Qt::Vertical)) y->setTitleText(Translate(QStringLiteral("Principal")));
    PieChart->chart()->setTitle(Translate(QStringLiteral("Details")));
}

// Mortgage and savings amounts use the standard format without a currency symbol. Loan amounts
// keep all four decimals, with the currency string replaced by a space that trimming removes.
QString TLoanCalcPanel::Amount(Money m) const {
    if (kind_ != TScheduleKind::Loan) return services_.FormatNoCurrency(m).trimmed();
    TFormatSettings fs = services_.Formats(); // unrounded: all four decimals
    fs.CurrencyString = QStringLiteral(" ");
    return CurrToStrF(m, 4, fs).trimmed();
}

// Blank also drops the result, so Result() is empty after any refusal.
void TLoanCalcPanel::Blank() {
    result_.reset();
    for (QLineEdit *e : {EdtPayPerMonth, TotalToPay, TotalInterest, TotalMonths}) e->clear();
    Schedule->removeRows(0, Schedule->rowCount());
    if (PayoffSeries) {
        PayoffSeries->clear();
        for (QAbstractAxis *a : PayoffSeries->attachedAxes()) a->setVisible(false);
    }
    if (DetailSeries) DetailSeries->clear();
}

// The checks stop at the first unreadable input, in the order amount, rate, years, date, and each
// message quotes the text. Only full success returns nothing; every other path ends by blanking
// the panel.
std::optional<QString> TLoanCalcPanel::Calculate(const TLoanInputs &in) {
    std::optional<QString> refusal;
    try {
        const std::optional<Money> amount = CalcAmount(in.Amount, services_);
        const std::optional<double> rate = CalcNumber(in.Rate, services_);
        const std::optional<double> years = CalcNumber(in.Years, services_);
        if (!amount) refusal = Translate(QStringLiteral("'%1' is not a valid amount")).arg(in.Amount);
        else if (!rate) refusal = Translate(QStringLiteral("'%1' is not a valid number")).arg(in.Rate);
        else if (!years) refusal = Translate(QStringLiteral("'%1' is not a valid number")).arg(in.Years);
        else if (!in.Start.isValid()) refusal = Translate(QStringLiteral("The date is not a valid date"));
        else {
            // Years become months through TermMonths. Loans are scheduled at 4 decimals and the
            // other kinds at 2, matching how Amount shows them.
            const double months = kv::finance::TermMonths(*years, kv::finance::TLoanPeriod::Years);
            const int decimals = kind_ == TScheduleKind::Loan ? 4 : 2;
            const QList<TScheduleRow> rows = kv::finance::LoanSchedule(*amount, months, *rate, decimals);
            Fill(in, *amount, kv::finance::LoanPayment(*amount, months, *rate), rows);
            return std::nullopt;
        }
    } catch (const std::invalid_argument &e) {
        refusal = Translate(QString::fromUtf8(e.what()));
    } catch (const kv::MoneyOverflow &) {
        refusal = Translate(QStringLiteral("The loan gives no payment that can be shown"));
    }
    Blank();
    return refusal;
}

void TLoanCalcPanel::Fill(const TLoanInputs &in, Money amount, const kv::finance::TLoanPayment &loan,
                          const QList<TScheduleRow> &rows) {
    // Fill starts from a blank panel, so old rows and chart points never mix with the new ones.
    Blank();
    result_ = loan;
    EdtPayPerMonth->setText(AmountText(loan.Payment, services_.Formats()));
    TotalToPay->setText(AmountText(loan.Total, services_.Formats()));
    TotalInterest->setText(AmountText(loan.Interest, services_.Formats()));
    TotalMonths->setText(QString::number(loan.Months));

    const QList<TColumn> &columns = ColumnsOf(kind_);
    // Repaints are off while every cell is created and the columns are resized, then switched back
    // on.
    Grid->setUpdatesEnabled(false);
    // The grid gets one row per schedule row; an empty schedule leaves the grid empty.
    Schedule->setRowCount(int(rows.size()));
    QList<QPointF> points;
    points.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const TScheduleRow &r = rows[i];
        for (int c = 0; c < columns.size(); ++c) {
            auto *item = new QStandardItem;
            // Columns without a value function are told apart by caption: Date gets the start date
            // moved forward by the row's month count, and any other gets the month number. For
            // example, a start of 15 January and month 3 give 15 April.
            const QString caption = QString::fromLatin1(columns[c].caption);
            if (!columns[c].value) {
                if (caption == QLatin1String("Date")) {
                    const QDate d = in.Start.addMonths(int(r.Month));
                    item->setText(d.toString(services_.Formats().ShortDateFormat));
                    // UserRole holds the raw date, month or amount behind the formatted text.
                    item->setData(d, Qt::UserRole);
                } else {
                    item->setText(QString::number(r.Month));
                    item->setData(r.Month, Qt::UserRole);
                }
            } else if (const std::optional<Money> v = columns[c].value(r, loan.Payment)) {
                item->setText(Amount(*v));
                item->setData(QVariant::fromValue(*v), Qt::UserRole);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            Schedule->setItem(i, c, item);
        }
        // The payoff line plots the remaining balance, in whole units toward zero, against the
        // month.
        points << QPointF(double(r.Month), double(wholePart(r.Remaining)));
    }
    Grid->resizeColumnsToContents();
    Grid->setUpdatesEnabled(true);
    // The first cell is made current so the grid opens at the top of the schedule.
    if (Schedule->rowCount() > 0) Grid->setCurrentIndex(Schedule->index(0, 0));
    if (PayoffSeries) {
        PayoffSeries->replace(points);
        const auto axes = PayoffSeries->attachedAxes();
        double top = 0, bottom = 0;
        // bottom starts at 0, so the vertical range always includes zero; a negative remaining
        // balance would extend it downward.
        for (const QPointF &p : points) { top = std::max(top, p.y()); bottom = std::min(bottom, p.y()); }
        for (QAbstractAxis *a : axes) {
            a->setVisible(true);
            // The x range runs from 1 to the row count, or from 0 to 1 with no rows. When every
            // point equals bottom, the y range gets one unit of height, so all zeros give 0 to 1.
            if (a->orientation() == Qt::Horizontal) a->setRange(rows.isEmpty() ? 0 : 1, std::max<qsizetype>(1, rows.size()));
            else a->setRange(bottom, top > bottom ? top : bottom + 1);
        }
    }
    if (DetailSeries) {
        // The pie's interest slice is the Interest of the last schedule row, or zero with no rows.
        // Both slices use whole units.
        const Money interest = rows.isEmpty() ? Money() : rows.last().Interest;
        DetailSeries->append(Translate(QStringLiteral("Principal")), double(wholePart(amount)));
        DetailSeries->append(Translate(QStringLiteral("Interest")), double(wholePart(interest)));
        DetailSeries->setLabelsVisible(true);
    }
}

} // namespace kv::desktop
