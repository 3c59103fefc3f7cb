/*
 * Formats money in a data file's currency layout and keeps the status bar's record counts in step
 * with the grid in use. NumberText and CurrencyText build text from a non-negative count of units
 * plus a sign flag, in the layout the settings' codes choose; CurrToStrF, AmountText and the
 * TWindowServices formatters feed them. CurrencyMask turns that layout into a three-section mask
 * that FormatMasked applies. ShowPageCount names the page's grid, ShowSelectedCount points the
 * counts at another grid or dialog for a while, and pageAgain returns to the page grid once that
 * grid is destroyed or the dialog hides.
 */
#include "desktop/widgets/WindowServices.h"

#include "desktop/platform/Translation.h"
#include "desktop/widgets/GroupingModel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <QStringList>

namespace kv::desktop {

namespace {

// Digits of |cents| with thousand separators and two decimals.
QString NumberText(qint64 units, int digits, const TFormatSettings &fs) {
    // Worked: units 123456789 with digits 2 gives scale 100, whole 1234567 and frac 89; separators
    // go in from the right at 4 and then 1, giving "1,234,567.89" with ',' and '.'.
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    const qint64 whole = units / scale, frac = units % scale;
    QString w = QString::number(whole);
    for (int i = w.size() - 3; i > 0; i -= 3) w.insert(i, fs.ThousandSeparator);
    if (digits <= 0) return w;
    return w + fs.DecimalSeparator + QStringLiteral("%1").arg(frac, digits, 10, QLatin1Char('0'));
}

// The currency layout of the settings around |value| in units of 10^-digits.
QString CurrencyText(qint64 units, bool negative, int digits, const TFormatSettings &fs) {
    // CurrencyFormat codes 0-3 and NegCurrFormat codes 0-15 place symbol, space, minus or
    // brackets; an unknown positive code gives symbol then number, an unknown negative one a
    // leading minus before it. E.g. "$", "1,000.00" and NegCurrFormat 0 give "($1,000.00)".
    const QString n = NumberText(units, digits, fs);
    const QString &s = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1: return n + s;
        case 2: return s + u' ' + n;
        case 3: return n + u' ' + s;
        default: return s + n;
        }
    }
    switch (fs.NegCurrFormat) {
    case 0: return u'(' + s + n + u')';
    case 2: return s + u'-' + n;
    case 3: return s + n + u'-';
    case 4: return u'(' + n + s + u')';
    case 5: return u'-' + n + s;
    case 6: return n + u'-' + s;
    case 7: return n + s + u'-';
    case 8: return u'-' + n + u' ' + s;
    case 9: return u'-' + s + u' ' + n;
    case 10: return n + u' ' + s + u'-';
    case 11: return s + u' ' + n + u'-';
    case 12: return s + QStringLiteral(" -") + n;
    case 13: return n + QStringLiteral("- ") + s;
    case 14: return QStringLiteral("(") + s + u' ' + n + u')';
    case 15: return u'(' + n + u' ' + s + u')';
    default: return u'-' + s + n;
    }
}

// |value| rounded to digits (0..4), in units of 10^-digits.
qint64 UnitsOf(kv::Money value, int digits) {
    // step is 10^(4-digits), so dividing the rounded units() leaves units of 10^-digits: with
    // digits 2, step is 100, 12.3456 rounds to 12.35, units() 123500, result 1235.
    const kv::Money r = value.rounded(digits);
    qint64 step = 1;
    for (int i = digits; i < 4; ++i) step *= 10;
    const qint64 u = r.units() / step; // never the minimum, so its negation fits
    return u < 0 ? -u : u;
}

} // namespace

// The sign counts only if something remains after rounding: -0.001 at two digits gives units 0 and
// shows as an unsigned zero; llround takes halves away from zero.
QString CurrToStrF(double value, int digits, const TFormatSettings &fs) {
    double scale = std::pow(10.0, digits);
    const qint64 units = std::llround(std::fabs(value) * scale);
    return CurrencyText(units, units != 0 && value < 0, digits, fs);
}

QString CurrToStrF(kv::Money value, int digits, const TFormatSettings &fs) {
    digits = std::clamp(digits, 0, 4);
    const qint64 units = UnitsOf(value, digits);
    return CurrencyText(units, units != 0 && value.units() < 0, digits, fs);
}

// No currency symbol here: two decimals, thousand separators, and a '-' only when the rounded
// cents are non-zero.
QString AmountText(kv::Money value, const TFormatSettings &fs, bool leadingDigit) {
    const qint64 cents = UnitsOf(value, 2);
    QString t = NumberText(cents, 2, fs);
    if (!leadingDigit && cents < 100) t.remove(0, 1); // "0.04" -> ".04"
    return cents != 0 && value.units() < 0 ? u'-' + t : t;
}

// Builds the mask "positive;negative; " for FormatMasked. With '$', ',', '.' and layout 0, 1000
// prints as "B1,000.00", the separators become ',' and '.', B becomes "$", the '1' goes and "000"
// shrinks to "0", giving "$,0.00"; negative layout 0 wraps it as "($,0.00)". The blank third
// section makes zero show as a space.
QString CurrencyMask(const TFormatSettings &fsIn, bool noSymbol) {
    TFormatSettings fs = fsIn;
    const QString symbol = fs.CurrencyString;
    fs.CurrencyString = QStringLiteral("B");
    QString t = CurrToStrF(1000, 2, fs);
    // The number's separators become the mask's placeholders: "," groups
    // thousands (in the file's own mark), "." stands before the decimals.
    for (int i = 1; i + 1 < t.size(); ++i) {
        if (!t.at(i - 1).isDigit() || !t.at(i + 1).isDigit()) continue;
        if (t.at(i) == fs.DecimalSeparator) t[i] = u'.';
        else if (t.at(i) == fs.ThousandSeparator) t[i] = u',';
    }
    const int p = t.indexOf(u'B');
    if (p >= 0) t = t.left(p) + (noSymbol ? QString() : symbol) + t.mid(p + 1).left(30);
    const int one = t.indexOf(u'1');
    if (one >= 0) t.remove(one, 1);
    const int zeros = t.indexOf(QStringLiteral("000"));
    if (zeros >= 0) t.replace(zeros, 3, QStringLiteral("0"));
    t = t.trimmed();
    // Negative amounts as every other amount of the data file shows them
    // (CurrToStrF): its negative layout around the positive mask, where that
    // layout holds the positive text ("($1,000.00)"); else a leading minus.
    const QString positive = CurrToStrF(1000, 2, fs), negative = CurrToStrF(-1000, 2, fs);
    const qsizetype at = negative.indexOf(positive);
    // When the negative text does not contain the positive one, as where the layout moves the
    // symbol or a space, the mask falls back to a leading minus.
    const QString minus = at >= 0 ? negative.left(at) + t + negative.mid(at + positive.size()) : u'-' + t;
    return t + u';' + minus + QStringLiteral("; ");
}

TFormatSettings DataFileFormatSettings(int localeId) {
    TFormatSettings fs = TFormatSettings::ForLocale(localeId == 0 ? 1078 : localeId);
    if (fs.CurrencyString.left(4) == QLatin1String("200$")) fs.CurrencyString.remove(0, 4);
    return fs;
}

// Keyed by the CurrentSkin numbers; skins in one case share a colour, and every other number, the
// skins-off ones included, gets the default.
QColor ColSepOfSkin(int skin) {
    switch (skin) {
    case 8: case 29: return QColor(0xD6E9F9);
    case 9: case 28: return QColor(0xD8DFE7);
    case 11: return QColor(0xCEDFF6);
    case 18: case 32: return QColor(0x4B4B4B);
    case 25: return QColor(0xD2D2D2);
    case 30: return QColor(0xCDCFDA);
    case 31: return QColor(0x393C47);
    case 33: return QColor(0x373737);
    case 34: return QColor(0x333333);
    case 35: case 36: return QColor(0xFFFFFF);
    default: return QColor(0xDADDF5);
    }
}

// An invalid or empty wanted size falls back to 1200x800; the size is capped to the available area
// and centred in it, so 1600x1000 in a 1366x728 area fills that area.
QRect FitWindow(const QSize &wanted, const QRect &available) {
    QSize size = wanted.isValid() && !wanted.isEmpty() ? wanted : QSize(1200, 800);
    size = size.boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

QString TWindowServices::GetCurrencyFormat(bool noSymbol) const { return CurrencyMask(formats_, noSymbol); }

// Rounding to four decimals first settles binary error beyond the fourth decimal before CurrToStrF
// rounds to two.
QString TWindowServices::FormatCurrency(double value) const {
    return CurrToStrF(std::round(value * 10000.0) / 10000.0, 2, formats_);
}

// The mask is rebuilt from formats_ on each call.
QString TWindowServices::FormatSum(kv::Money value, bool noSymbol) const {
    return FormatMasked(value, GetCurrencyFormat(noSymbol), formats_);
}

// Zero takes the third section and a negative the second, if present and non-empty; only then is
// the number's own minus dropped, because that section shows the sign. E.g. "($,0.00)" with
// -1234.5: prefix "($", pattern ",0.00" means two decimals, grouped, so "-1,234.50" loses its
// minus and gives "($1,234.50)".
QString FormatMasked(kv::Money value, const QString &mask, const TFormatSettings &fs) {
    const QStringList sections = mask.split(u';');
    QString section = sections.value(0);
    bool dropSign = false;
    if (value.isZero() && sections.size() > 2) section = sections[2];
    else if (value < kv::Money() && sections.size() > 1 && !sections[1].isEmpty()) { section = sections[1]; dropSign = true; }
    // prefix, the number's placeholders (0 # , .), suffix.
    int a = 0;
    while (a < section.size() && !QStringLiteral("0#,.").contains(section[a])) ++a;
    int b = a;
    while (b < section.size() && QStringLiteral("0#,.").contains(section[b])) ++b;
    if (a == b) return section; // no number in this section (the blank of zero)
    const QString pattern = section.mid(a, b - a);
    const int point = pattern.indexOf(u'.');
    // Decimals count the pattern characters after the point less any commas among them; grouping
    // is on when a comma stands before the point.
    const int decimals = point < 0 ? 0 : int(pattern.size() - point - 1 - pattern.mid(point + 1).count(u','));
    const bool grouped = pattern.left(point < 0 ? pattern.size() : point).contains(u',');
    QString n = value.toFixed(std::clamp(decimals, 0, 4), fs.DecimalSeparator, grouped ? fs.ThousandSeparator : QChar());
    if (dropSign && n.startsWith(u'-')) n.remove(0, 1);
    return section.left(a) + n + section.mid(b);
}

QString TWindowServices::FormatNoCurrency(double value) const {
    TFormatSettings fs = formats_;
    // A space as the symbol keeps the layout's spacing and brackets while showing no currency.
    fs.CurrencyString = QStringLiteral(" ");
    return CurrToStrF(std::round(value * 10000.0) / 10000.0, 2, fs);
}

QString TWindowServices::FormatCurrency(kv::Money value) const { return CurrToStrF(value, 2, formats_); }

QString TWindowServices::FormatNoCurrency(kv::Money value) const {
    TFormatSettings fs = formats_;
    fs.CurrencyString = QStringLiteral(" ");
    return CurrToStrF(value, 2, fs);
}

QColor TWindowServices::GetColSep() const { return ColSepOfSkin(CurrentSkin); }

void TWindowServices::SetGridDefaultColors(QTableView *view) const {
    if (!view) return;
    view->setAlternatingRowColors(false);
    // Grid lines show only with a positive row separator width; their colour follows the skin
    // through GetColSep.
    view->setShowGrid(RowSeparatorWidth() > 0);
    view->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; background-color: %2; color: %3; }")
                            .arg(GetColSep().name(), SkinColors.Background.name(), SkinColors.Text.name()));
}

namespace {

// Calls back when the window it watches hides or closes.
class TWindowGone : public QObject {
public:
    TWindowGone(QObject *parent, std::function<void()> gone) : QObject(parent), gone_(std::move(gone)) {}

protected:
    // The filter removes itself on the first Hide or Close, so gone_ runs once, queued until the
    // event has been handled; the event itself always passes on.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, gone_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> gone_;
};

} // namespace

// A fresh follow_ is the context of every connection made here and the parent of the dialog
// watcher; replacing it on the next call cuts all of them from the previous grid and dialog at
// once.
void TWindowServices::ShowSelectedCount(QAbstractItemView *grid, QWidget *owner, const QString &name,
                                  QAbstractItemView *second) {
    countGrid_ = grid;
    countOwner_ = owner;
    countName_ = name;
    countSecond_ = second;
    follow_ = std::make_unique<QObject>();
    QObject *follow = follow_.get();
    if (grid && grid->model()) {
        auto again = [this] { recount(); };
        QAbstractItemModel *m = grid->model();
        QObject::connect(m, &QAbstractItemModel::rowsInserted, follow, again);
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, follow, again);
        QObject::connect(m, &QAbstractItemModel::modelReset, follow, again);
        QObject::connect(m, &QAbstractItemModel::layoutChanged, follow, again);
        if (QItemSelectionModel *sel = grid->selectionModel())
            QObject::connect(sel, &QItemSelectionModel::selectionChanged, follow, again);
        // The grid is half gone while it says so: the page's counts come back
        // once it has gone (and not at all when the counts moved on meanwhile).
        QObject::connect(grid, &QObject::destroyed, follow, [this, follow] {
            // With countGrid_ null, a recount during teardown shows zeros; the queued pageAgain is
            // dropped if follow is deleted first.
            countGrid_ = nullptr; // counted no more while its model goes
            QMetaObject::invokeMethod(follow, [this] { pageAgain(); }, Qt::QueuedConnection);
        });
    }
    // A dialog's counts last while it is shown.
    if (owner && owner != page_ && owner->isWindow()) owner->installEventFilter(new TWindowGone(follow, [this] { pageAgain(); }));
    recount();
}

void TWindowServices::ShowPageCount(QAbstractItemView *grid, QWidget *page) {
    pageGrid_ = grid;
    page_ = page;
    ShowSelectedCount(grid, page, QStringLiteral("Page"));
}

void TWindowServices::pageAgain() {
    // Nothing to do while the page grid is already counted and still there; otherwise the counts
    // go back to the page grid, or to zeros if it is null.
    if (countGrid_ == pageGrid_ && countOwner_ == page_ && countGrid_) return;
    ShowSelectedCount(pageGrid_, page_, QStringLiteral("Page"));
}

void TWindowServices::recount() {
    const QAbstractItemView *grid = countGrid_;
    if (!grid || !grid->model()) {
        SetRecordsSelected(0);
        SetRecordsDisplayed(0);
        return;
    }
    const QItemSelectionModel *sel = grid->selectionModel();
    // selectedRows lists only rows whose every column is selected, so a selection of single cells
    // counts 0.
    const QModelIndexList selected = sel ? sel->selectedRows() : QModelIndexList();
    // A grouped grid counts its data rows, not its group and footer rows.
    if (const auto *grouping = qobject_cast<const TGroupingModel *>(grid->model())) {
        int n = 0;
        for (const QModelIndex &i : selected) n += grouping->SourceRow(i) >= 0 ? 1 : 0;
        SetRecordsSelected(n);
        SetRecordsDisplayed(grouping->VisibleDataRows());
        return;
    }
    SetRecordsSelected(int(selected.size()));
    SetRecordsDisplayed(grid->model()->rowCount());
}

void TWindowServices::SetRecordsDisplayed(int count) {
    // Panel 1 shows "Displayed:n" and panel 2 "Selected:n", with the label translated.
    panel_(1, Translate(QStringLiteral("Displayed")) + u':' + QString::number(count));
}
void TWindowServices::SetRecordsSelected(int count) {
    panel_(2, Translate(QStringLiteral("Selected")) + u':' + QString::number(count));
}

} // namespace kv::desktop
