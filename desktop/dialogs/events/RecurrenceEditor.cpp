/*
 * Builds the recurrence dialog and converts between its controls and a TRecurrence. SetRule pushes
 * a rule into the controls and Rule reads one back. The constructor calls SetRule with the given
 * rule, or with a default one on the start's weekday, so the controls are filled before the dialog
 * runs. start_ supplies the fallbacks in both directions: the weekday when no day is ticked, and
 * the day of the month when none was stored. showPattern shows only the weekday row or only the
 * month-day row, following the checked pattern button.
 */
#include "desktop/dialogs/events/RecurrenceEditor.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/DateBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {
// Indexed by the button ids 0 to 3 that the constructor gives the pattern buttons, so an id maps
// to a frequency here, and the same index picks its caption in kKindNames.
constexpr TRecurrence::Freq kKinds[] = {TRecurrence::Freq::Daily, TRecurrence::Freq::Weekly, TRecurrence::Freq::Monthly,
                                        TRecurrence::Freq::Yearly};
const char *kKindNames[] = {"Daily", "Weekly", "Monthly", "Yearly"};
} // namespace

TfrmRecurrenceEditor::TfrmRecurrenceEditor(const QDate &start, const std::optional<TRecurrence> &rule, QWidget *parent,
                                           const TFormatSettings &formats)
    : QDialog(parent), start_(start) {
    setObjectName(QStringLiteral("cxSchedulerRecurrenceEventEditorForm2"));
    setWindowTitle(QStringLiteral("Event Recurrence"));
    auto *l = new QVBoxLayout(this);

    // The event's time is the event editor's: its box stays hidden.
    eventTime_ = new QGroupBox(this);
    eventTime_->setObjectName(QStringLiteral("gbTime"));
    eventTime_->hide();
    l->addWidget(eventTime_);

    pattern_ = new QGroupBox(this);
    pattern_->setObjectName(QStringLiteral("gbPattern"));
    auto *pl = new QHBoxLayout(pattern_);
    auto *kindCol = new QVBoxLayout;
    kinds_ = new QButtonGroup(this);
    // Each button's id is its index, which Pattern, showPattern and Rule rely on; the object names
    // become rbDaily, rbWeekly, rbMonthly and rbYearly.
    for (int i = 0; i < 4; ++i) {
        auto *b = new QRadioButton(QString::fromLatin1(kKindNames[i]), pattern_);
        b->setObjectName(QStringLiteral("rb") + QString::fromLatin1(kKindNames[i]));
        kinds_->addButton(b, i);
        kindCol->addWidget(b);
    }
    kindCol->addStretch();
    pl->addLayout(kindCol);
    auto *detail = new QVBoxLayout;
    auto *everyRow = new QHBoxLayout;
    everyRow->addWidget(new QLabel(QStringLiteral("Recur every"), pattern_));
    every_ = new QSpinBox(pattern_);
    every_->setObjectName(QStringLiteral("seEvery"));
    every_->setRange(1, 999);
    everyRow->addWidget(every_);
    everyRow->addStretch();
    detail->addLayout(everyRow);
    weekRow_ = new QWidget(pattern_);
    auto *wl = new QHBoxLayout(weekRow_);
    wl->setContentsMargins(0, 0, 0, 0);
    const QLocale locale;
    // Qt numbers weekdays 1 (Monday) to 7 (Sunday); box d-1 holds day d, the numbering r.days
    // uses, and the captions are the current locale's short day names.
    for (int d = 1; d <= 7; ++d) {
        days_[d - 1] = new QCheckBox(locale.dayName(d, QLocale::ShortFormat), weekRow_);
        days_[d - 1]->setObjectName(QStringLiteral("cbDay%1").arg(d));
        wl->addWidget(days_[d - 1]);
    }
    detail->addWidget(weekRow_);
    monthRow_ = new QWidget(pattern_);
    auto *ml = new QHBoxLayout(monthRow_);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(new QLabel(QStringLiteral("Day"), monthRow_));
    monthDay_ = new QSpinBox(monthRow_);
    monthDay_->setObjectName(QStringLiteral("seMonthDay"));
    monthDay_->setRange(1, 31);
    ml->addWidget(monthDay_);
    ml->addStretch();
    detail->addWidget(monthRow_);
    detail->addStretch();
    pl->addLayout(detail, 1);
    l->addWidget(pattern_);

    range_ = new QGroupBox(this);
    range_->setObjectName(QStringLiteral("gbRange"));
    auto *rl = new QVBoxLayout(range_);
    noEnd_ = new QRadioButton(QStringLiteral("No end date"), range_);
    noEnd_->setObjectName(QStringLiteral("rbNoEndDate"));
    rl->addWidget(noEnd_);
    auto *afterRow = new QHBoxLayout;
    endAfter_ = new QRadioButton(QStringLiteral("End after:"), range_);
    endAfter_->setObjectName(QStringLiteral("rbEndAfter"));
    count_ = new QSpinBox(range_);
    count_->setObjectName(QStringLiteral("seOccurrences"));
    count_->setRange(1, 9999);
    count_->setValue(10);
    afterRow->addWidget(endAfter_);
    afterRow->addWidget(count_);
    afterRow->addWidget(new QLabel(QStringLiteral("occurrences"), range_));
    afterRow->addStretch();
    rl->addLayout(afterRow);
    auto *byRow = new QHBoxLayout;
    endBy_ = new QRadioButton(QStringLiteral("End by:"), range_);
    endBy_->setObjectName(QStringLiteral("rbEndBy"));
    // Until defaults to three months after the start and Occurrences to 10; each is read only when
    // its range button ends up checked.
    until_ = new TDateBox(formats, range_);
    until_->setDate(start.addMonths(3));
    until_->setObjectName(QStringLiteral("deEndBy"));
    until_->setCalendarPopup(true);
    // A day typed there is the range the user means.
    connect(until_, &QLineEdit::textEdited, endBy_, [this] { endBy_->setChecked(true); });
    byRow->addWidget(endBy_);
    byRow->addWidget(until_);
    byRow->addStretch();
    rl->addLayout(byRow);
    l->addWidget(range_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *remove = buttons->addButton(QStringLiteral("Remove Recurrence"), QDialogButtonBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("btnRemove"));
    // The until text is committed only when End by is chosen, so a bad text in an unused box does
    // not block OK.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // An "until" day as typed: a text that is no date is told, the editor stays.
        if (endBy_->isChecked() && !until_->Commit()) return;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets removed_ for the dialog's lifetime: from here on Rule answers no rule, whatever the
    // controls show.
    connect(remove, &QPushButton::clicked, this, [this] {
        removed_ = true;
        accept();
    });
    l->addWidget(buttons);
    connect(kinds_, &QButtonGroup::idClicked, this, [this] { showPattern(); });

    // With no rule given, a default TRecurrence is offered, with its days set to the start's
    // weekday.
    TRecurrence r = rule.value_or(TRecurrence{});
    if (!rule) r.days = {start.dayOfWeek()};
    SetRule(r);
    SetLanguage(this);
    // The captions stay empty after translation.
    for (QGroupBox *box : {eventTime_, pattern_, range_}) box->setTitle(QString());
}

// Finds the button whose id is the index of f in kKinds; a frequency not among the four gives
// null.
QRadioButton *TfrmRecurrenceEditor::Pattern(TRecurrence::Freq f) const {
    for (int i = 0; i < 4; ++i)
        if (kKinds[i] == f) return qobject_cast<QRadioButton *>(kinds_->button(i));
    return nullptr;
}

void TfrmRecurrenceEditor::SetRule(const TRecurrence &r) {
    Pattern(r.freq)->setChecked(true);
    every_->setValue(r.interval);
    // A day is ticked when the rule lists it; a rule with no days ticks only the start's weekday,
    // e.g. a start on a Friday ticks box 5.
    for (int d = 1; d <= 7; ++d) days_[d - 1]->setChecked(r.days.contains(d) || (r.days.isEmpty() && d == start_.dayOfWeek()));
    // A monthDay of 0 or less shows the start's day of the month instead.
    monthDay_->setValue(r.monthDay > 0 ? r.monthDay : start_.day());
    // Count wins over until: a rule with both set is shown as End after, and one with neither as
    // No end date.
    if (r.count > 0) {
        endAfter_->setChecked(true);
        count_->setValue(r.count);
    } else if (r.until.isValid()) {
        endBy_->setChecked(true);
        until_->setDate(r.until);
    } else {
        noEnd_->setChecked(true);
    }
    showPattern();
}

// Ids follow kKinds: 1 is Weekly and 2 is Monthly, so Daily and Yearly show neither row.
void TfrmRecurrenceEditor::showPattern() {
    const int kind = kinds_->checkedId();
    weekRow_->setVisible(kind == 1);
    monthRow_->setVisible(kind == 2);
}

std::optional<TRecurrence> TfrmRecurrenceEditor::Rule() const {
    if (removed_) return std::nullopt;
    TRecurrence r;
    // With no button checked, checkedId is -1, which is clamped to index 0 and read as Daily.
    r.freq = kKinds[std::max(0, kinds_->checkedId())];
    r.interval = every_->value();
    if (r.freq == TRecurrence::Freq::Weekly) {
        for (int d = 1; d <= 7; ++d)
            if (days_[d - 1]->isChecked()) r.days << d;
        // A weekly rule with no ticked day gets the start's weekday, so its day list is never
        // empty.
        if (r.days.isEmpty()) r.days << start_.dayOfWeek();
    }
    // The month day is stored only when it differs from the start's day. With a start on the 15th,
    // a value of 15 leaves monthDay as TRecurrence defaults it, and 20 stores 20.
    if (r.freq == TRecurrence::Freq::Monthly && monthDay_->value() != start_.day()) r.monthDay = monthDay_->value();
    // Only one end is set, matching the checked range button; No end date leaves both count and
    // until at their defaults.
    if (endAfter_->isChecked()) r.count = count_->value();
    else if (endBy_->isChecked()) r.until = until_->date();
    return r;
}

} // namespace kv::desktop
