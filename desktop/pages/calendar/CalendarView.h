#pragma once
// The calendar views of our own: one widget that paints the events of the
// event model in the day, week, month, year or list view of a chosen date,
// answers what lies under a point (hit test), opens an event or a new event
// on a double click, and takes a dropped register row.
#include "data/EventStore.h"

#include <QDate>
#include <QWidget>

class QPainter;

namespace kv::desktop {

class TEventModel;

enum class TViewKind { Day, Week, Month, Year, List };

// What lies under a point: a time (a day's cell gives the day only), and the
// occurrence painted there (an index into Shown(), -1 for none). Over an
// occurrence of the list view the time is its start.
struct TCalendarHit {
    bool Valid = false;
    QDateTime Time;
    bool DayOnly = false;
    int Occurrence = -1;
};

class TCalendarView : public QWidget {
    Q_OBJECT
public:
    TCalendarView(TEventModel &model, QWidget *parent = nullptr);

    void SetKind(TViewKind kind);
    TViewKind Kind() const { return kind_; }
    void SetDate(const QDate &date);
    QDate Date() const { return date_; }
    // The range the view shows: [first day 00:00, last day 23:59:59].
    QDateTime RangeStart() const;
    QDateTime RangeEnd() const;
    // The occurrences shown, as read from the model for the range.
    const QVector<TEventOccurrence> &Shown() const { return shown_; }
    TCalendarHit HitTest(const QPoint &p) const;
    // The rectangle an occurrence is painted in first (empty when not
    // painted), and all of them: one on each day it covers.
    QRect OccurrenceRect(int index) const;
    QVector<QRect> OccurrenceRects(int index) const;
    // How the view lays its range out: its kind, or the list when the week's
    // seven columns would be too narrow to read.
    TViewKind LayoutKind() const;
    // The point of a time in the day and week views (the time's slot); of its
    // day's cell elsewhere.
    QPoint PointOf(const QDateTime &time) const;

signals:
    void OpenEvent(const QString &eventId);
    void NewEventAt(const QDateTime &time, bool dayOnly);
    void RegisterRowDropped(const QByteArray &data, const QDateTime &time, bool dayOnly);
    void DateChosen(const QDate &date);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    // Shown again (its page chosen): its range is read again.
    void showEvent(QShowEvent *e) override;

private:
    // What is painted: each occurrence's box on each day, in painting order.
    struct TItem {
        int occurrence;
        QRect rect;
        bool continued; // a day after the one it starts on
    };
    void reload();
    void layoutItems();
    int days() const;
    int minWeekColumn() const;
    void drawEvent(QPainter &p, const TItem &item) const;
    QDate firstDay() const;
    QRect gridRect() const;
    double hourHeight() const;
    QRect dayColumn(int i) const;
    QRect monthCell(int i) const;
    QRect yearMonthRect(int m) const;
    QRect yearDayRect(int m, const QDate &d) const;

    TEventModel &model_;
    TViewKind kind_ = TViewKind::Week;
    QDate date_ = QDate::currentDate();
    QVector<TEventOccurrence> shown_;
    QVector<TItem> items_;
    QVector<int> firstItem_; // by occurrence: its first item, -1 for none
    QVector<int> more_;      // month view: occurrences of a cell not painted
};

} // namespace kv::desktop
