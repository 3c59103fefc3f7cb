/*
 * Edits one TCalendarEvent in a dialog. The constructor builds the form and loads the event's
 * values; a new event defaults to today at 9:00 for thirty minutes. The recurrence button opens
 * TfrmRecurrenceEditor through the replaceable ExecRecurrence and keeps its result as RRULE text.
 * On OK, btnOk2Click commits the typed dates, checks the subject, the times, their order and the
 * message length, and builds the event with Event(). It then passes the event to the optional
 * Store callback and closes only when no refusal comes back. TimeText and TimeOf convert between
 * times and the text of the time boxes.
 */
#include "desktop/dialogs/events/EventEditor.h"

#include "desktop/dialogs/events/RecurrenceEditor.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/DateBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

QComboBox *halfHours(QWidget *parent, const char *name) {
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // Steps of 30 minutes give 48 entries, from 0:00 to 23:30; m = 90 becomes QTime(1, 30). The
    // boxes stay editable so that other times can be typed.
    for (int m = 0; m < 24 * 60; m += 30) c->addItem(TfrmEventEditor::TimeText(QTime(m / 60, m % 60)));
    return c;
}

QString describe(const QString &rrule) {
    const auto r = ParseRRule(rrule);
    // An empty rule reads as not recurring, while a non-empty rule that ParseRRule cannot read is
    // shown as its raw text.
    if (!r) return rrule.isEmpty() ? Translate(QStringLiteral("Does not recur")) : rrule;
    static const char *kinds[] = {"Every %1 day", "Every %1 week", "Every %1 month", "Every %1 year"};
    // kinds is indexed by int(r->freq), so its order has to match the values of TRecurrence::Freq.
    QString s = Translate(QString::fromLatin1(kinds[int(r->freq)])).arg(r->interval);
    const QLocale language = LanguageLocale();
    if (r->freq == TRecurrence::Freq::Weekly && !r->days.isEmpty()) {
        QStringList names;
        // QLocale::dayName counts 1 as Monday through 7 as Sunday.
        for (int d : r->days) names << language.dayName(d, QLocale::ShortFormat);
        s += Translate(QStringLiteral(" on ")) + names.join(QStringLiteral(", "));
    }
    // A count takes precedence over an end date. In English, a rule every 2 weeks on days 1 and 3,
    // 5 times, reads "Every 2 week on Mon, Wed, 5 times".
    if (r->count > 0) s += Translate(QStringLiteral(", %1 times")).arg(r->count);
    else if (r->until.isValid()) s += Translate(QStringLiteral(", until ")) + language.toString(r->until, QLocale::ShortFormat);
    return s;
}

} // namespace

QString TfrmEventEditor::TimeText(const QTime &t) {
    // The language's own clock where one is in force; "9:00 PM" in English.
    const QString language = UsedLanguage();
    // An empty language name counts as English.
    if (!language.isEmpty() && language != u"English") {
        const QLocale l = LanguageLocale();
        return l.toString(t, l.timeFormat(QLocale::ShortFormat));
    }
    // The C locale keeps the English clock whatever the system locale is.
    return QLocale::c().toString(t, QStringLiteral("h:mm AP"));
}

QTime TfrmEventEditor::TimeOf(const QString &text) {
    // Upper-casing lets "pm" match the AP marker in the formats.
    const QString t = text.trimmed().toUpper();
    // The first format that reads the text wins. "9 pm" fails every format with minutes and is
    // read by "h AP" as 21:00; "21:15" is read by "H:mm".
    for (const char *f : {"h:mm AP", "h:mmAP", "hh:mm AP", "H:mm", "HH:mm", "h AP"}) {
        const QTime r = QLocale::c().toTime(t, QString::fromLatin1(f));
        if (r.isValid()) return r;
    }
    return {};
}

TfrmEventEditor::TfrmEventEditor(const TCalendarEvent &event, QWidget *parent, const TFormatSettings &formats)
    : QDialog(parent), event_(event), rrule_(event.rrule), formats_(formats) {
    setObjectName(QStringLiteral("cxSchedulerEventEditorCustomized"));
    setWindowTitle(event.id.isEmpty() ? QStringLiteral("New Event") : QStringLiteral("Edit Event"));
    // ExecRecurrence is a std::function, so the way the recurrence dialog is run can be replaced;
    // by default it runs modally.
    ExecRecurrence = [](TfrmRecurrenceEditor &d) { return d.exec(); };
    auto *l = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    subject_ = new QComboBox(this);
    subject_->setObjectName(QStringLiteral("Subject2"));
    subject_->setEditable(true);
    subject_->setMaxVisibleItems(25);
    subject_->addItem(Translate(QStringLiteral("My Reminder")));
    form->addRow(QStringLiteral("Subject:"), subject_);

    date_ = new TDateBox(formats_, this);
    date_->setObjectName(QStringLiteral("deStart"));
    date_->setCalendarPopup(true);
    form->addRow(QStringLiteral("Date:"), date_);
    auto *times = new QHBoxLayout;
    start_ = halfHours(this, "teStart2");
    end_ = halfHours(this, "teEnd2");
    allDay_ = new QCheckBox(QStringLiteral("All day event"), this);
    allDay_->setObjectName(QStringLiteral("cbAllDayEvent"));
    endDate_ = new TDateBox(formats_, this);
    endDate_->setObjectName(QStringLiteral("deEnd"));
    endDate_->setCalendarPopup(true);
    times->addWidget(start_);
    times->addWidget(new QLabel(QStringLiteral("to"), this));
    times->addWidget(endDate_);
    times->addWidget(end_);
    times->addWidget(allDay_);
    times->addStretch();
    form->addRow(QStringLiteral("Time:"), times);

    auto *remind = new QHBoxLayout;
    reminder_ = new QCheckBox(QStringLiteral("Reminder:"), this);
    reminder_->setObjectName(QStringLiteral("cbReminder"));
    reminderMinutes_ = new QComboBox(this);
    reminderMinutes_->setObjectName(QStringLiteral("cbReminderMinutesBeforeStart"));
    for (int m : {0, 5, 10, 15, 30, 60, 120, 240, 720, 1440, 2880, 10080})
        reminderMinutes_->addItem(Translate(QStringLiteral("%1 minutes")).arg(m), m);
    remind->addWidget(reminder_);
    remind->addWidget(reminderMinutes_);
    remind->addStretch();
    form->addRow(QString(), remind);

    auto *recur = new QHBoxLayout;
    recurrence_ = new QPushButton(QStringLiteral("Recurrence..."), this);
    recurrence_->setObjectName(QStringLiteral("btnRecurrence"));
    recurrenceText_ = new QLabel(this);
    recurrenceText_->setObjectName(QStringLiteral("lbRecurrence"));
    recur->addWidget(recurrence_);
    recur->addWidget(recurrenceText_, 1);
    form->addRow(QString(), recur);
    l->addLayout(form);

    message_ = new QPlainTextEdit(this);
    message_->setObjectName(QStringLiteral("meMessage"));
    l->addWidget(message_, 1);

    // The reminder pages: "Basic Reminder" and, hidden, "Transaction Reminder".
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("cxPageControl1"));
    pages_->addTab(new QWidget(pages_), QStringLiteral("Basic Reminder"));
    auto *txn = new QWidget(pages_);
    auto *tf = new QFormLayout(txn);
    category_ = new QLineEdit(txn);
    num_ = new QLineEdit(txn);
    amount_ = new QLineEdit(txn);
    payee_ = new QLineEdit(txn);
    tf->addRow(QStringLiteral("Category"), category_);
    tf->addRow(QStringLiteral("#"), num_);
    tf->addRow(QStringLiteral("Amount"), amount_);
    tf->addRow(QStringLiteral("Payee"), payee_);
    pages_->addTab(txn, QStringLiteral("Transaction Reminder"));
    pages_->hide();
    l->addWidget(pages_);

    auto *buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("btnOk2"));
    ok_->setDefault(true);
    auto *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Drops whatever connections the button box has to the dialog, so OK reaches accept only
    // through btnOk2Click and its checks.
    disconnect(buttons, nullptr, this, nullptr);
    connect(ok_, &QPushButton::clicked, this, &TfrmEventEditor::btnOk2Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    l->addWidget(buttons);

    connect(allDay_, &QCheckBox::toggled, this, &TfrmEventEditor::showTimes);
    connect(recurrence_, &QPushButton::clicked, this, [this] {
        // The typed date is committed first so the recurrence editor starts from it. A text that
        // is not a date leaves the recurrence as it was.
        if (!date_->Commit()) return;
        TfrmRecurrenceEditor editor(date_->date(), ParseRRule(rrule_), this, formats_);
        if (ExecRecurrence(editor) != QDialog::Accepted) return;
        const auto rule = editor.Rule();
        // An editor that returns no rule clears rrule_, which describe shows as not recurring.
        rrule_ = rule ? WriteRRule(*rule) : QString();
        showRecurrence();
    });

    // LoadEventValuesIntoControls: the event's own values.
    subject_->setEditText(event.caption);
    // A new event with no start begins today at 9:00 and, two lines below, gets 1800 seconds, so
    // it ends at 9:30.
    const QDateTime start = event.start.isValid() ? event.start : QDateTime(QDate::currentDate(), QTime(9, 0));
    date_->setDate(start.date());
    shownStart_ = start.date();
    start_->setEditText(TimeText(start.time()));
    const QDateTime finish = event.finish.isValid() ? event.finish : start.addSecs(1800);
    end_->setEditText(TimeText(finish.time()));
    // An all-day event's end date is the last day it covers.
    endDate_->setDate(event.allDay && finish > start && finish.time() == QTime(0, 0) ? finish.date().addDays(-1)
                                                                                    : std::max(finish.date(), start.date()));
    // Connected only after the first setDate, so loading the event does not shift the end date.
    connect(date_, &TDateBox::dateChanged, this, [this](const QDate &d) {
        // The end moves with the start: the event keeps its length in days;
        // an end typed and not read yet stays as typed.
        if (shownStart_.isValid() && d.isValid() && !endDate_->isModified())
            endDate_->setDate(endDate_->date().addDays(shownStart_.daysTo(d)));
        // shownStart_ holds the date from before each change. Moving the start from day D to D + 2
        // moves the end date two days as well.
        shownStart_ = d;
    });
    allDay_->setChecked(event.allDay);
    reminder_->setChecked(event.reminder);
    int at = reminderMinutes_->findData(event.reminderMinutes);
    // A reminder time missing from the fixed list is added as an extra entry, so it is shown and
    // stored unchanged.
    if (at < 0) {
        reminderMinutes_->addItem(Translate(QStringLiteral("%1 minutes")).arg(event.reminderMinutes), event.reminderMinutes);
        at = reminderMinutes_->count() - 1;
    }
    reminderMinutes_->setCurrentIndex(at);
    message_->setPlainText(event.message);
    category_->setText(event.catid);
    num_->setText(event.num);
    amount_->setText(event.amount.toString());
    payee_->setText(event.payee);
    showRecurrence();
    // toggled fires only when setChecked changes the state, so the time boxes are set here for
    // either value.
    showTimes();
    SetLanguage(this);
    resize(520, 300);
    subject_->setFocus();
}

void TfrmEventEditor::SetColumnWidths(const QHash<QString, int> &widths) {
    if (const int subject = widths.value(QStringLiteral("CAPTION")); subject > 0)
        subject_->lineEdit()->setMaxLength(subject);
    // A missing MESS width gives 0, which turns off the length check in btnOk2Click.
    messageWidth_ = widths.value(QStringLiteral("MESS"));
}

void TfrmEventEditor::showTimes() {
    start_->setEnabled(!allDay_->isChecked());
    // Disabled boxes keep their text; Event() ignores it for all-day events.
    end_->setEnabled(!allDay_->isChecked());
}

void TfrmEventEditor::showRecurrence() { recurrenceText_->setText(describe(rrule_)); }

void TfrmEventEditor::btnOk2Click() {
    // Dates as typed: a text that is no date is told and nothing is stored.
    if (!date_->Commit() || !endDate_->Commit()) return;
    if (subject_->currentText().trimmed().isEmpty()) {
        ShowError(QStringLiteral("Subject may not be empty."), this);
        return;
    }
    // Times are checked only for timed events, since all-day events use midnight.
    if (!allDay_->isChecked() && (!TimeOf(start_->currentText()).isValid() || !TimeOf(end_->currentText()).isValid())) {
        ShowError(QStringLiteral("Can't post data") + QStringLiteral("\r\n") + QStringLiteral("The time is not valid."), this);
        return;
    }
    TCalendarEvent e = Event();
    // A timed event may end at the moment it starts, but an all-day one may not. An end date
    // before the start date makes either case fail.
    if (e.finish < e.start || (e.allDay && e.finish <= e.start)) {
        ShowError(QStringLiteral("The event cannot end before it starts: choose a later end, or an end date after the "
                                 "start date."),
                  this);
        return;
    }
    // An edited e.message is already converted to CR LF, so the limit counts the text as it will
    // be stored.
    if (messageWidth_ > 0 && e.message.size() > messageWidth_) {
        ShowError(QStringLiteral("The message is too long: an event keeps at most %1 characters (a new line counts as "
                                 "two). Please shorten it.")
                      .arg(messageWidth_),
                  this);
        message_->setFocus();
        return;
    }
    if (Store) {
        // Store returns the reason it refused the event, or an empty text. On a refusal the dialog
        // stays open with the user's input.
        const QString refused = Store(e);
        if (!refused.isEmpty()) {
            ShowError(refused, this);
            return;
        }
    }
    // stored_ is set only after every check and Store have passed.
    stored_ = e;
    accept();
}

TCalendarEvent TfrmEventEditor::Event() const {
    // Starting from a copy of the loaded event carries over every field the form does not show.
    TCalendarEvent e = event_;
    e.caption = subject_->currentText();
    e.allDay = allDay_->isChecked();
    const QDate day = date_->date(), endDay = endDate_->date();
    if (e.allDay) {
        // Midnight after the last day it covers.
        e.start = QDateTime(day, QTime(0, 0));
        // Day D with end date D gives a start of D at 0:00 and a finish of D + 1 at 0:00, which
        // the constructor turns back into end date D.
        e.finish = QDateTime(endDay.addDays(1), QTime(0, 0));
    } else {
        // TimeOf drops seconds. A start saved at 9:00:30 is shown as "9:00 AM", and while that
        // text is unchanged the 9:00:30 is kept.
        const QTime from = TimeOf(start_->currentText()), to = TimeOf(end_->currentText());
        // Times the user left as they were keep their seconds.
        const QTime startTime = event_.start.isValid() && TimeText(event_.start.time()) == start_->currentText().trimmed()
                                    ? event_.start.time() : from;
        const QTime endTime = event_.finish.isValid() && TimeText(event_.finish.time()) == end_->currentText().trimmed()
                                  ? event_.finish.time() : to;
        e.start = QDateTime(day, startTime);
        e.finish = QDateTime(endDay, endTime);
    }
    e.reminder = reminder_->isChecked();
    e.reminderMinutes = reminderMinutes_->currentData().toInt();
    // Lines are stored CR LF, as the web writes them; an untouched message stays as it was.
    const QString typed = message_->toPlainText();
    QString shown = event_.message;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (typed != shown) {
        e.message = typed;
        // Each LF of the edited text becomes CR LF, so "a\nb" is stored as "a\r\nb".
        e.message.replace(u'\n', QStringLiteral("\r\n"));
    }
    e.rrule = rrule_;
    e.catid = category_->text();
    e.num = num_->text();
    e.payee = payee_->text();
    // The amount is parsed only when its text changed. A text that kv::Money::parse cannot read
    // leaves the event's previous amount in place.
    if (amount_->text() != event_.amount.toString())
        if (const auto m = kv::Money::parse(amount_->text())) e.amount = *m;
    return e;
}

} // namespace kv::desktop
