#pragma once
// The one box a user types a date into on the desktop. It reads as the
// register's date editor does (ReadFormDate: the data file's regional order,
// any separator, 8 or 6 digits, no year for this year, a two-digit year to
// the nearest century) and shows its date in the file's short format with a
// four-digit year. A text that is no date changes nothing: the box keeps its
// last date, and Commit tells the refusal in words.
#include "data/FormatSettings.h"

#include <QDate>
#include <QLineEdit>
#include <functional>
#include <optional>

class QCalendarWidget;

namespace kv::desktop {

class TDateBox : public QLineEdit {
    Q_OBJECT
public:
    // formats: the data file's formats as they stand when the box reads or shows.
    explicit TDateBox(std::function<TFormatSettings()> formats, QWidget *parent = nullptr);
    TDateBox(const TFormatSettings &formats, QWidget *parent = nullptr);

    // The last date read or set (null before any).
    QDate date() const { return date_; }
    // Shows d (an empty box for a null date); dateChanged when it changed.
    void setDate(const QDate &d);
    // Reads the text as it stands: its date, also taken as date(); nullopt
    // (why in plain words) for a text that is no date or is empty.
    std::optional<QDate> Read(QString *why = nullptr);
    // Read, and for a refusal a message in words, the focus and the typed
    // text staying in the box. True when the box holds a date.
    bool Commit();
    // A button beside the text that opens a month calendar to pick from.
    void setCalendarPopup(bool on);

signals:
    void dateChanged(const QDate &date);
    // A text that is no date, read when the editing finished.
    void Refused(const QString &why);

private:
    void showCalendar();
    std::function<TFormatSettings()> formats_;
    QDate date_;
    QAction *calendarAction_ = nullptr;
};

} // namespace kv::desktop
