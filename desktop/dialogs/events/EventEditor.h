#pragma once
// The event editor of every calendar. It shows the event's own values: its
// subject (a drop-down with "My Reminder", free text allowed), "Date:", its
// start and end times (half-hour lists, any time may be typed), "All day
// event", "Reminder:" with its minutes, the message and the recurrence; the
// transaction fields (category, "#", "Amount", "Payee") ride along on a hidden
// page. The end has its own date (moved along with the start date). OK
// refuses an empty subject with "Subject may not be empty." and an end before
// the start. With Store set, OK stores the event through it and closes only
// when it was stored: a refused save is said in plain words and the editor
// stays open with what was typed. The subject box takes no more than its
// column holds, and a message longer than its column is refused at OK. Its
// date boxes read typed dates in the data file's order (TDateBox); OK refuses
// a text that is no date in words and stores nothing.
#include "data/EventStore.h"
#include "data/FormatSettings.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kv::desktop {

class TDateBox;
class TfrmRecurrenceEditor;

class TfrmEventEditor : public QDialog {
    Q_OBJECT
public:
    // formats: the data file's, in which its date boxes read and show dates.
    TfrmEventEditor(const TCalendarEvent &event, QWidget *parent = nullptr,
                    const TFormatSettings &formats = TFormatSettings::ForLocale(1033));

    // The event with the controls' values (LoadEventValuesIntoControls' event,
    // UpdateEventValuesFromControls applied).
    TCalendarEvent Event() const;

    // Stores the event OK passed (it may set its ID); answers empty text when
    // it was stored, else the plain words shown to the user. Unset: OK only
    // closes, and the caller stores Event().
    std::function<QString(TCalendarEvent &)> Store;
    // The widths in characters of the EVENTS columns (textColumnWidths):
    // CAPTION bounds the subject box, MESS the message as it is stored.
    void SetColumnWidths(const QHash<QString, int> &widths);
    // The event as Store stored it (its ID set when it was new).
    const TCalendarEvent &Stored() const { return stored_; }

    // Runs the recurrence editor; tests replace it (the default execs it).
    std::function<int(TfrmRecurrenceEditor &)> ExecRecurrence;

    QComboBox *Subject() const { return subject_; }
    TDateBox *StartDate() const { return date_; }
    QComboBox *StartTime() const { return start_; }
    TDateBox *EndDate() const { return endDate_; }
    QComboBox *EndTime() const { return end_; }
    QCheckBox *AllDay() const { return allDay_; }
    QCheckBox *Reminder() const { return reminder_; }
    QComboBox *ReminderMinutes() const { return reminderMinutes_; }
    QPlainTextEdit *Message() const { return message_; }
    QPushButton *RecurrenceButton() const { return recurrence_; }
    QLabel *RecurrenceText() const { return recurrenceText_; }
    QPushButton *OkButton() const { return ok_; }

    // A time text of the lists ("9:30 AM"); "HH:mm" is read too.
    static QString TimeText(const QTime &t);
    static QTime TimeOf(const QString &text);

private:
    void btnOk2Click();
    void showRecurrence();
    void showTimes();
    TCalendarEvent event_, stored_;
    QString rrule_;
    int messageWidth_ = 0; // 0: no bound
    QComboBox *subject_, *start_, *end_, *reminderMinutes_;
    TFormatSettings formats_;
    TDateBox *date_, *endDate_;
    QDate shownStart_; // the start date the end date was last moved with
    QCheckBox *allDay_, *reminder_;
    QPlainTextEdit *message_;
    QPushButton *recurrence_, *ok_;
    QLabel *recurrenceText_;
    QTabWidget *pages_;
    QLineEdit *category_, *num_, *amount_, *payee_;
};

} // namespace kv::desktop
