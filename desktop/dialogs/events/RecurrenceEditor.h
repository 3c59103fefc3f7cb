#pragma once
// The recurrence editor of every calendar: the pattern (daily, weekly on
// chosen days, monthly on a day, yearly), every how many, and the range (no
// end, after a number of occurrences, until a day). Its boxes carry no
// captions. The result is the rule EventRecurrence.h writes; "Remove
// Recurrence" leaves the event without one. The "until" day is typed in the
// data file's order (TDateBox), which chooses "End by:"; OK refuses a text
// that is no date in words.
#include "data/EventRecurrence.h"
#include "data/FormatSettings.h"

#include <QDialog>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace kv::desktop {

class TDateBox;

class TfrmRecurrenceEditor : public QDialog {
    Q_OBJECT
public:
    // The editor of an event that starts on start, with its rule (none: a
    // weekly rule on the start's day is offered); formats: the data file's.
    TfrmRecurrenceEditor(const QDate &start, const std::optional<TRecurrence> &rule, QWidget *parent = nullptr,
                         const TFormatSettings &formats = TFormatSettings::ForLocale(1033));

    // The rule as the controls say; none after "Remove Recurrence".
    std::optional<TRecurrence> Rule() const;
    void SetRule(const TRecurrence &rule);

    QRadioButton *Pattern(TRecurrence::Freq f) const;
    QSpinBox *Every() const { return every_; }
    QCheckBox *Day(int dayOfWeek) const { return days_[dayOfWeek - 1]; }
    QSpinBox *MonthDay() const { return monthDay_; }
    QRadioButton *NoEnd() const { return noEnd_; }
    QRadioButton *EndAfter() const { return endAfter_; }
    QSpinBox *Occurrences() const { return count_; }
    QRadioButton *EndBy() const { return endBy_; }
    TDateBox *Until() const { return until_; }
    QGroupBox *EventTimeBox() const { return eventTime_; }

private:
    void showPattern();
    QDate start_;
    bool removed_ = false;
    QGroupBox *eventTime_, *pattern_, *range_;
    QButtonGroup *kinds_;
    QSpinBox *every_, *monthDay_, *count_;
    QCheckBox *days_[7];
    QRadioButton *noEnd_, *endAfter_, *endBy_;
    TDateBox *until_;
    QWidget *weekRow_, *monthRow_;
};

} // namespace kv::desktop
