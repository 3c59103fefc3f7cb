/*
 * Turns typed text into a date with ReadFormDate and keeps the last good date in date_. The
 * formats are fetched anew on each read or show, so a change to the data file's formats shows on
 * the next use. Finishing an edit runs Read and emits Refused with the reason. Commit also shows
 * that reason in a box and gives the focus back. A picked calendar day is set and then goes
 * through the same check.
 */
#include "desktop/widgets/DateBox.h"
#include "desktop/platform/Dialogs.h"

#include "Clock.h"

#include <QAction>
#include <QCalendarWidget>
#include <QStyle>

namespace kv::desktop {

TDateBox::TDateBox(std::function<TFormatSettings()> formats, QWidget *parent)
    : QLineEdit(parent), formats_(std::move(formats)) {
    setMaxLength(40);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // A box that is empty and never held a date is left alone. A box emptied after holding one
        // is read, and refused as missing.
        if (text().trimmed().isEmpty() && date_.isNull()) return;
        QString why;
        if (!Read(&why)) emit Refused(why);
    });
}

TDateBox::TDateBox(const TFormatSettings &formats, QWidget *parent)
    : TDateBox(std::function<TFormatSettings()>([formats] { return formats; }), parent) {}

void TDateBox::setDate(const QDate &d) {
    const QDate date = d.isValid() ? d : QDate();
    setText(date.isValid() ? date.toString(EditDateFormat(formats_())) : QString());
    // The text is rewritten even for the same date, so it always shows the current format;
    // dateChanged is emitted only when the date differs.
    if (date == date_) return;
    date_ = date;
    emit dateChanged(date_);
}

std::optional<QDate> TDateBox::Read(QString *why) {
    const TFormatSettings fs = formats_();
    std::optional<QDate> d;
    if (text().trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("The date is missing: type the date, as in %1")
                       .arg(kv::Clock::today().toString(EditDateFormat(fs)));
    } else {
        d = ReadFormDate(fs, text(), kv::Clock::today(), why);
    }
    // Only a date that was read is taken. A failed read leaves date_ and the typed text as they
    // were.
    if (d) setDate(*d);
    return d;
}

bool TDateBox::Commit() {
    QString why;
    if (Read(&why)) return true;
    ShowError(why, window());
    setFocus();
    return false;
}

void TDateBox::setCalendarPopup(bool on) {
    if (!on) {
        delete calendarAction_;
        calendarAction_ = nullptr;
        return;
    }
    if (calendarAction_) return;
    calendarAction_ = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    calendarAction_->setToolTip(tr("Pick the date from a calendar"));
    connect(calendarAction_, &QAction::triggered, this, &TDateBox::showCalendar);
}

void TDateBox::showCalendar() {
    auto *calendar = new QCalendarWidget(this);
    calendar->setWindowFlags(Qt::Popup);
    // The popup frees itself on closing, whether a day was clicked or it closed on a click
    // outside.
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setLocale(formats_().Locale);
    if (date_.isValid()) calendar->setSelectedDate(date_);
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar](const QDate &d) {
        setDate(d);
        calendar->close();
        // Runs the constructor's editingFinished check on the new text, as typing would.
        emit editingFinished();
    });
    calendar->move(mapToGlobal(QPoint(0, height())));
    calendar->show();
}

} // namespace kv::desktop
