/*
 * Lays out a toolbar row (view tabs, previous, today, next, a stretching title, New event) over
 * the date navigator beside the calendar view. Every date change goes through showDate, which
 * moves the view, mirrors the date into the navigator and rewrites the title from the view's
 * range. Each way of making an event (the button, a slot picked in the view, the context menu, a
 * dropped register row) ends in CreateNewEvent and runEditor, where the editor's OK stores through
 * saveEvent and failures reach the user as plain text.
 */
#include "desktop/pages/calendar/Scheduler.h"

#include "desktop/platform/Translation.h"
#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/pages/calendar/CalendarTimes.h"
#include "desktop/pages/calendar/EventModel.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/RegisterMime.h"

#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"
#include "FieldValue.h"
#include "ColumnWidths.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {
// Maps a tab's caption to a view kind; any caption not listed here, "Week" included, yields Week.
TViewKind kindOf(const QString &caption) {
    if (caption == u"Day") return TViewKind::Day;
    if (caption == u"Month") return TViewKind::Month;
    if (caption == u"Year") return TViewKind::Year;
    if (caption == u"List") return TViewKind::List;
    return TViewKind::Week;
}

// Only Missing gets the no-longer-there text; every other result passed in gets the permission
// text.
QString refusal(TEventSave r) {
    return r == TEventSave::Missing ? QStringLiteral("This event is no longer there.")
                                    : QStringLiteral("This event cannot be changed by this user.");
}
} // namespace

TScheduler::TScheduler(TEventModel &model, const QStringList &tabs, QWidget *parent) : QWidget(parent), model_(model) {
    ExecEditor = [](TfrmEventEditor &d) { return d.exec(); };
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QHBoxLayout;
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("SchedulerTabs"));
    for (const QString &t : tabs) tabs_->addTab(t);
    bar->addWidget(tabs_);
    auto button = [&](const QString &text, const char *name) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    QToolButton *prev = button(QStringLiteral("<"), "btnPrevious");
    QToolButton *todayButton = button(QStringLiteral("Today"), "btnToday");
    QToolButton *next = button(QStringLiteral(">"), "btnNext");
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("SchedulerTitle"));
    bar->addWidget(title_, 1);
    newEvent_ = button(QStringLiteral("New event"), "btnNewEvent");
    l->addLayout(bar);

    auto *body = new QHBoxLayout;
    navigator_ = new QCalendarWidget(this);
    navigator_->setObjectName(QStringLiteral("DateNavigator"));
    navigator_->setFirstDayOfWeek(Qt::Monday);
    navigator_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    navigator_->setMaximumWidth(260);
    navigator_->setMaximumHeight(200);
    navigator_->setMinimumSize(1, 1); // a small window squeezes it rather than growing
    auto *side = new QVBoxLayout;
    side->addWidget(navigator_);
    side->addStretch();
    body->addLayout(side);
    view_ = new TCalendarView(model_, this);
    view_->setObjectName(QStringLiteral("Scheduler"));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(view_, 1);
    l->addLayout(body, 1);

    // The view's kind is switched first, then its current date is shown again so the title matches
    // the new range.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
        view_->SetKind(kindOf(TabSourceText(tabs_, i)));
        showDate(view_->Date());
    });
    // showDate writes back to the navigator with its signals blocked, so this handler does not
    // fire a second time for the same date.
    connect(navigator_, &QCalendarWidget::selectionChanged, this, [this] { showDate(navigator_->selectedDate()); });
    // A step is one day, seven days, one month (Month and List) or one year, forward for 1 and
    // back for -1. From a 31st, a month step into a 30-day month lands on the 30th, because
    // addMonths takes the month's last day when the day does not exist.
    auto step = [this](int dir) {
        const QDate d = view_->Date();
        switch (view_->Kind()) {
        case TViewKind::Day: return d.addDays(dir);
        case TViewKind::Week: return d.addDays(7 * dir);
        case TViewKind::Month:
        case TViewKind::List: return d.addMonths(dir);
        case TViewKind::Year: return d.addYears(dir);
        }
        return d;
    };
    connect(prev, &QToolButton::clicked, this, [this, step] { showDate(step(-1)); });
    connect(next, &QToolButton::clicked, this, [this, step] { showDate(step(1)); });
    connect(todayButton, &QToolButton::clicked, this, [this] { showDate(QDate::currentDate()); });
    connect(newEvent_, &QToolButton::clicked, this, [this] {
        // Starts at the next full hour on the view's date: at 14:37:20 the offset is 3600 - 2220 -
        // 20 = 1360 s, giving 15:00:00. After 23:00 this rolls into the next day. The finish is 30
        // minutes later.
        const QDateTime at(view_->Date(), QTime::currentTime());
        const QDateTime start = RoundStart(at.addSecs(3600 - at.time().minute() * 60 - at.time().second()));
        CreateNewEvent({}, start, RoundStart(start.addSecs(1800)));
    });
    connect(view_, &TCalendarView::OpenEvent, this, &TScheduler::EditEvent);
    connect(view_, &TCalendarView::NewEventAt, this, [this](const QDateTime &t, bool dayOnly) {
        // A day without a time starts at 9:00 that day; otherwise the picked time is rounded by
        // RoundStart.
        const QDateTime start = dayOnly ? QDateTime(t.date(), QTime(9, 0)) : RoundStart(t);
        CreateNewEvent({}, start, RoundStart(start.addSecs(1800)));
    });
    connect(view_, &TCalendarView::RegisterRowDropped, this, &TScheduler::SchedulerDragDrop);
    // The date is shown before the tab switch, so the Week handler draws the title from the new
    // date. When Week is already current, no signal comes, and showDate has already done the work.
    connect(view_, &TCalendarView::DateChosen, this, [this](const QDate &d) {
        showDate(d);
        ShowTab(QStringLiteral("Week"));
    });
    connect(view_, &QWidget::customContextMenuRequested, this, &TScheduler::contextMenu);
    ShowTab(QStringLiteral("Week"));
    // The kind is also set here because the tab handler was connected after the tabs were added.
    // When the chosen tab is already current, as when "Week" is the first tab, currentChanged
    // never fires.
    view_->SetKind(kindOf(TabSourceText(tabs_, tabs_->currentIndex())));
    showDate(QDate::currentDate());
    // Day and month names in the language chosen.
    UseLanguageLocale(this);
}

void TScheduler::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    // Redraws the title so that day and month names follow the new locale.
    if (e->type() == QEvent::LocaleChange) showDate(view_->Date());
}

void TScheduler::ShowTab(const QString &caption) {
    for (int i = 0; i < tabs_->count(); ++i)
        if (TabSourceText(tabs_, i) == caption) tabs_->setCurrentIndex(i);
}

void TScheduler::showDate(const QDate &date) {
    // The view's date is set first because the title is built from its RangeStart and RangeEnd.
    // Week reads "d MMM - d MMM yyyy", Month and List show the given date's month and year, and
    // Year shows only the year number.
    view_->SetDate(date);
    // The date is written only when it differs, and with the navigator's signals blocked, so its
    // selectionChanged does not call showDate again.
    if (navigator_->selectedDate() != date) {
        const QSignalBlocker block(navigator_);
        navigator_->setSelectedDate(date);
    }
    const QLocale locale = this->locale();
    const QDate a = view_->RangeStart().date(), b = view_->RangeEnd().date();
    switch (view_->Kind()) {
    case TViewKind::Day: title_->setText(locale.toString(a, QLocale::LongFormat)); break;
    case TViewKind::Week:
        title_->setText(locale.toString(a, QStringLiteral("d MMM")) + QStringLiteral(" - ") +
                        locale.toString(b, QStringLiteral("d MMM yyyy")));
        break;
    case TViewKind::Month:
    case TViewKind::List: title_->setText(locale.toString(date, QStringLiteral("MMMM yyyy"))); break;
    case TViewKind::Year: title_->setText(QString::number(date.year())); break;
    }
}

void TScheduler::contextMenu(const QPoint &p) {
    const TCalendarHit hit = view_->HitTest(p);
    QMenu menu(this);
    QAction *add = menu.addAction(QStringLiteral("New event"));
    QAction *edit = nullptr, *remove = nullptr;
    // Edit and Delete appear only when the click hit an occurrence; that index is then used into
    // the view's Shown list.
    if (hit.Occurrence >= 0) {
        edit = menu.addAction(QStringLiteral("Edit"));
        remove = menu.addAction(QStringLiteral("Delete"));
    }
    QAction *chosen = menu.exec(view_->mapToGlobal(p));
    if (!chosen) return;
    if (chosen == add) {
        // A click on nothing, or on a day-only cell, starts at 9:00 on the hit's day (or on the
        // view's date when nothing was hit). A timed slot starts at its rounded time. Either way
        // the event lasts 30 minutes.
        const QDateTime start = !hit.Valid || hit.DayOnly ? QDateTime(hit.Valid ? hit.Time.date() : view_->Date(), QTime(9, 0))
                                                          : RoundStart(hit.Time);
        CreateNewEvent({}, start, RoundStart(start.addSecs(1800)));
    } else if (chosen == edit) {
        EditEvent(view_->Shown()[hit.Occurrence].event.id);
    } else if (chosen == remove) {
        DeleteEvent(view_->Shown()[hit.Occurrence].event);
    }
}

bool TScheduler::DeleteEvent(const TCalendarEvent &e) {
    // One occurrence has no row of its own: a recurring event goes whole,
    // and the question says so.
    const QString question = e.rrule.trimmed().isEmpty()
                                 ? QStringLiteral("Delete the event \"%1\"?").arg(e.caption)
                                 : QStringLiteral("\"%1\" is a recurring event. Deleting it deletes every occurrence of "
                                                  "it, past and future.\r\n\r\nDelete the whole series?")
                                       .arg(e.caption);
    // The question defaults to No, so pressing Enter keeps the event.
    if (!AskYesNo(question, this, QMessageBox::No)) return false;
    QString refused;
    try {
        // Only Saved returns true. Any other result, and any exception, ends in an error box and
        // false.
        const TEventSave r = model_.Delete(e.id);
        if (r == TEventSave::Saved) return true;
        refused = refusal(r);
    } catch (const EConcurrentChange &c) {
        refused = QString::fromUtf8(c.what());
    } catch (const std::exception &) {
        refused = QStringLiteral("The data file did not delete the event. Please try again.");
    }
    ShowError(refused, this);
    return false;
}

QString TScheduler::saveEvent(TCalendarEvent &event) {
    // The result is empty when the event was stored. Refusals by result and concurrent-change
    // texts come back without a prefix. Other errors come back behind "Can't post data" and a line
    // break, and the engine's value-too-long error gets the same text as EValueTooLong.
    const QString cannot = QStringLiteral("Can't post data") + QStringLiteral("\r\n");
    try {
        const TEventSave r = model_.Save(event);
        return r == TEventSave::Saved ? QString() : refusal(r);
    } catch (const EConcurrentChange &c) {
        return QString::fromUtf8(c.what());
    } catch (const EValueTooLong &) {
        return cannot + QStringLiteral("A text of this event is longer than the data file keeps. Please shorten it.");
    } catch (const kv::db::DbError &e) {
        // The engine's own text is no message for a user.
        if (kv::db::isValueTooLong(e))
            return cannot + QStringLiteral("A text of this event is longer than the data file keeps. Please shorten it.");
        return cannot + QStringLiteral("The data file did not take the event. Please try again.");
    } catch (const std::exception &e) {
        return cannot + QString::fromUtf8(e.what());
    }
}

bool TScheduler::runEditor(TCalendarEvent event) {
    // The event is taken by value, so the editor works on its own copy. The widths of the EVENTS
    // text columns are given to the editor when they can be read.
    TfrmEventEditor editor(event, this, *model_.DM().FormatSettings);
    try {
        editor.SetColumnWidths(kv::db::textColumnWidths(model_.DM().IBDatabase1, QStringLiteral("EVENTS")));
    } catch (const std::exception &) {
        // no bounds known: the save says what it refuses
    }
    // Stored from the editor's OK, so that a refused save keeps it open with
    // what was typed.
    bool stored = false;
    // The editor calls Store on its OK. A non-empty return is the refusal it shows while it stays
    // open, and stored records whether the last call succeeded.
    editor.Store = [this, &stored](TCalendarEvent &changed) {
        const QString refused = saveEvent(changed);
        stored = refused.isEmpty();
        return refused;
    };
    if (ExecEditor(editor) != QDialog::Accepted) return false;
    // After a successful Store the event is not saved a second time.
    if (stored) return true;
    // Closed with OK without its button (a caller's own run of the editor).
    TCalendarEvent changed = editor.Event();
    // The editor was accepted but its Store never succeeded, so its current event is saved once
    // more. Because the editor is closed by now, a refusal is shown as an error box.
    const QString refused = saveEvent(changed);
    if (refused.isEmpty()) return true;
    ShowError(refused, this);
    return false;
}

bool TScheduler::CreateNewEvent(const QString &calid, const QDateTime &start, const QDateTime &finish,
                                const TCalendarEvent &base) {
    // Starts from base so that a dropped transaction's fields carry over. It then overwrites the
    // id (cleared, so the event is saved as a new one), the calendar, caption, colour, location,
    // state, times, all-day flag and reminder; every other field of base is kept.
    TCalendarEvent e = base;
    e.id.clear();
    e.calid = calid;
    e.caption = Translate(QStringLiteral("Appointment"));
    e.labelColor = 0xFFFFFF;
    e.location.clear();
    e.state = 1;
    e.start = RoundStart(start);
    e.finish = RoundStart(finish);
    e.allDay = false;
    e.reminder = false;
    return runEditor(e);
}

bool TScheduler::SchedulerDragDrop(const QByteArray &registerRow, const QDateTime &time, bool dayOnly) {
    QMimeData mime;
    // The raw bytes are wrapped as register-row MIME data so that RegisterRowOf can parse them. An
    // unreadable row or an invalid time opens no editor and returns false.
    mime.setData(RegisterRowMimeType, registerRow);
    const auto row = RegisterRowOf(&mime);
    if (!row || !time.isValid()) return false;
    const TDropTimes times = DropTimes(dayOnly ? QDateTime(time.date(), QTime(9, 0)) : time);
    TCalendarEvent base;
    // Reads the first live row of the dropped transaction in its account. With no such row, the
    // event opens without payee, amount, category or number.
    const auto found = model_.DM().IBDatabase1.rows(
        QStringLiteral("SELECT FIRST 1 PAYEE, AMOUNT, CATID, NUM, ACCOUNTID FROM PERSONAL WHERE TRANS_ID = ? AND "
                       "ACCOUNTID = ? AND " KV_LIVE_ROWS),
        {row->TransID, row->AccountID});
    if (!found.isEmpty()) {
        base.payee = kv::db::text(found.first().value(0));
        base.amount = kv::db::money(found.first().value(1));
        base.catid = kv::db::text(found.first().value(2));
        base.num = kv::db::text(found.first().value(3));
    }
    return CreateNewEvent({}, times.Start, times.Finish, base);
}

bool TScheduler::EditEvent(const QString &eventId) {
    const auto event = model_.Event(eventId);
    // An id the model no longer knows shows the Missing refusal and opens no editor.
    if (!event) {
        ShowError(refusal(TEventSave::Missing), this);
        return false;
    }
    return runEditor(*event);
}

} // namespace kv::desktop
