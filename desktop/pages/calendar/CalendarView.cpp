/*
 * Draws a TEventModel's occurrences for one date range as a day, week, month, year or list view,
 * and maps points back to dates and times. Each SetKind, SetDate, visible show or model Changed
 * signal calls reload, which queries RangeStart..RangeEnd into shown_ and then runs layoutItems.
 * layoutItems turns shown_ into boxes in items_, records the first box of each occurrence in
 * firstItem_, and counts the hidden lines of each month cell in more_. paintEvent, HitTest and
 * PointOf all read that layout. Double clicks and drops go through HitTest and leave as signals. A
 * week too narrow for its columns is laid out, hit tested and painted as the list.
 */
#include "desktop/pages/calendar/CalendarView.h"

#include "desktop/pages/calendar/EventModel.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/RegisterMime.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kv::desktop {

namespace {
// Pixel sizes shared by layout, hit testing and painting; the timed grid of the day and week views
// starts at kHeader + kAllDay.
constexpr int kHeader = 22;  // day names
constexpr int kAllDay = 36;  // the all-day strip of the day and week views
constexpr int kGutter = 52;  // hour labels
constexpr int kLine = 16;    // one event line in the month view and the strip
constexpr int kListRow = 20; // one row of the list view

// Occurrences that are all-day or at least 24 hours long go to the all-day strip of the day and
// week views rather than the hour grid, and drawEvent shows no start time for them.
bool spansDays(const TEventOccurrence &o) { return o.event.allDay || o.start.secsTo(o.finish) >= 24 * 3600; }

// The last day an occurrence covers: an end at midnight belongs to the day before.
QDate lastDayOf(const TEventOccurrence &o) {
    // An occurrence whose finish is not after its start covers only its start day. One from 22:00
    // to 00:00 of the next day ends on its first day.
    if (!(o.finish > o.start)) return o.start.date();
    return o.finish.time() == QTime(0, 0) ? o.finish.date().addDays(-1) : o.finish.date();
}

// The first of the texts that fits the width, else the last one elided.
QString fitted(const QFontMetrics &fm, const QStringList &texts, int width) {
    // Callers list their forms longest first, so the widest form that fits is chosen.
    for (const QString &t : texts)
        if (fm.horizontalAdvance(t) <= width) return t;
    return fm.elidedText(texts.last(), Qt::ElideRight, width);
}

QColor eventColor(const TEventOccurrence &o) {
    const QColor c = QColor::fromRgb(QRgb(o.event.labelColor));
    // White or an invalid colour falls back to a fixed blue, so an event never paints white on the
    // white background.
    return o.event.labelColor == 0xFFFFFF || !c.isValid() ? QColor(0x3a, 0x87, 0xad) : c;
}

QString timeText(const QTime &t) { return t.toString(QStringLiteral("HH:mm")); }
} // namespace

// Takes drops and a white background, and follows the model: any Changed signal queries the range
// again.
TCalendarView::TCalendarView(TEventModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setAcceptDrops(true);
    setMinimumSize(120, 120);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    connect(&model_, &TEventModel::Changed, this, &TCalendarView::reload);
    reload();
}

void TCalendarView::SetKind(TViewKind kind) {
    kind_ = kind;
    reload();
}

void TCalendarView::SetDate(const QDate &date) {
    // An invalid date is ignored, so the view keeps its current range.
    if (!date.isValid()) return;
    date_ = date;
    reload();
}

QDate TCalendarView::firstDay() const {
    switch (kind_) {
    case TViewKind::Day: return date_;
    // Weeks start on Monday (dayOfWeek 1), so a Thursday steps back 3 days.
    case TViewKind::Week: return date_.addDays(1 - date_.dayOfWeek());
    case TViewKind::Month: {
        const QDate first(date_.year(), date_.month(), 1);
        // The month grid starts on the Monday on or before the 1st; a month starting on a Sunday
        // (7) begins 6 days earlier.
        return first.addDays(1 - first.dayOfWeek());
    }
    case TViewKind::Year: return QDate(date_.year(), 1, 1);
    case TViewKind::List: return QDate(date_.year(), date_.month(), 1);
    }
    return date_;
}

int TCalendarView::days() const {
    switch (kind_) {
    case TViewKind::Day: return 1;
    case TViewKind::Week: return 7;
    // Six rows of seven days always hold a whole month, whatever weekday it starts on.
    case TViewKind::Month: return 42;
    case TViewKind::Year: return QDate(date_.year(), 1, 1).daysTo(QDate(date_.year() + 1, 1, 1));
    case TViewKind::List: return date_.daysInMonth();
    }
    return 1;
}

QDateTime TCalendarView::RangeStart() const { return QDateTime(firstDay(), QTime(0, 0)); }
// The range is inclusive, ending one second before the next day.
QDateTime TCalendarView::RangeEnd() const { return QDateTime(firstDay().addDays(days() - 1), QTime(23, 59, 59)); }

void TCalendarView::reload() {
    // shown_ must be replaced before layoutItems, because the boxes index into it.
    shown_ = model_.Occurrences(RangeStart(), RangeEnd());
    layoutItems();
    update();
}

void TCalendarView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // Spontaneous shows from the window system, such as a restore, reuse the last query; only
    // shows made by the program query again.
    if (!e->spontaneous()) reload();
}

void TCalendarView::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // Sizes change only the boxes, so the model is not queried again.
    layoutItems();
}

QRect TCalendarView::gridRect() const {
    // The hour grid sits right of the gutter and below the header and all-day strip; the 1-pixel
    // minimum keeps hourHeight and the column division from reaching zero.
    return QRect(kGutter, kHeader + kAllDay, std::max(1, width() - kGutter - 1), std::max(1, height() - kHeader - kAllDay - 1));
}

// A grid 480 pixels tall gives 20 pixels an hour.
double TCalendarView::hourHeight() const { return gridRect().height() / 24.0; }

QRect TCalendarView::dayColumn(int i) const {
    const QRect g = gridRect();
    const int n = days();
    // Edges come from proportions of the whole width, so columns tile without gaps: 701 pixels
    // over 7 days gives columns of 100 or 101.
    const int x0 = g.left() + g.width() * i / n, x1 = g.left() + g.width() * (i + 1) / n;
    return QRect(x0, g.top(), x1 - x0, g.height());
}

QRect TCalendarView::monthCell(int i) const {
    const int w = width() - 1, h = height() - kHeader - 1;
    // Index i is column i % 7 and row i / 7, so cell 9 is the third column of the second row.
    const int c = i % 7, r = i / 7;
    const int x0 = w * c / 7, x1 = w * (c + 1) / 7, y0 = kHeader + h * r / 6, y1 = kHeader + h * (r + 1) / 6;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect TCalendarView::yearMonthRect(int m) const {
    const int w = width() - 1, h = height() - 1;
    // Months fill 4 columns by 3 rows, so May (5) is the first box of the second row. Each box is
    // inset by 4 pixels.
    const int c = (m - 1) % 4, r = (m - 1) / 4;
    return QRect(w * c / 4, h * r / 3, w / 4, h / 3).adjusted(4, 4, -4, -4);
}

QRect TCalendarView::yearDayRect(int m, const QDate &d) const {
    const QRect box = yearMonthRect(m);
    const QDate first(d.year(), m, 1);
    // Days are laid out in Monday-first weeks below two text lines: one for the month's name and
    // one for the day initials. For a month starting on a Wednesday (dayOfWeek 3), day 1 has index
    // 2 and day 6 has index 7, the first cell of the second row.
    const int index = first.dayOfWeek() - 1 + d.day() - 1;
    const int top = box.top() + 2 * kLine;
    const int cw = box.width() / 7, ch = std::max(1, (box.bottom() - top) / 6);
    return QRect(box.left() + (index % 7) * cw, top + (index / 7) * ch, cw, ch);
}

int TCalendarView::minWeekColumn() const {
    // A day's name and number, or a time with the start of a subject.
    const QFontMetrics fm(font());
    return std::max(fm.horizontalAdvance(QStringLiteral("Wed 30")), fm.horizontalAdvance(QStringLiteral("00:00 Wwww"))) + 8;
}

TViewKind TCalendarView::LayoutKind() const {
    // Only a week switches layouts; kind_ stays Week, so toolbar state and the empty text of the
    // list still follow the week.
    if (kind_ == TViewKind::Week && (width() - kGutter - 1) / 7 < minWeekColumn()) return TViewKind::List;
    return kind_;
}

void TCalendarView::layoutItems() {
    items_.clear();
    // Every occurrence starts with -1 and keeps it until its first box is added; more_ always has
    // 42 entries, although only the month layout fills them.
    firstItem_ = QVector<int>(shown_.size(), -1);
    more_ = QVector<int>(42, 0);
    const QDate first = firstDay();
    const int n = days();
    auto add = [&](int i, const QRect &r, bool continued) {
        if (firstItem_[i] < 0) firstItem_[i] = items_.size();
        items_.push_back({i, r, continued});
    };
    // The days of the range an occurrence covers, as indexes from the first.
    auto cover = [&](const TEventOccurrence &o, int last) {
        // Clamps the covered days to the range: an occurrence that began before it starts at index
        // 0, and one ending after it stops at last. An empty pair (a > b) adds nothing.
        return std::pair<qint64, qint64>(std::max<qint64>(0, first.daysTo(o.start.date())),
                                         std::min<qint64>(last, first.daysTo(lastDayOf(o))));
    };
    switch (LayoutKind()) {
    case TViewKind::Day:
    case TViewKind::Week: {
        QVector<int> stripLines(n, 0);
        QVector<QVector<int>> timed(n);
        for (int i = 0; i < shown_.size(); ++i) {
            const auto [a, b] = cover(shown_[i], n - 1);
            for (qint64 d = a; d <= b; ++d) {
                // Timed parts are only collected here, because their lanes depend on every part of
                // the same day.
                if (!spansDays(shown_[i])) {
                    timed[d] << i;
                    continue;
                }
                const QRect col = dayColumn(int(d));
                const int line = stripLines[d]++;
                // With a 36-pixel strip and 16-pixel lines, only two lines fit per day; further
                // spanning occurrences get no box there and are not counted.
                if ((line + 1) * kLine <= kAllDay)
                    add(i, QRect(col.left() + 1, kHeader + line * kLine, col.width() - 2, kLine - 1), d > first.daysTo(shown_[i].start.date()));
            }
        }
        // Timed occurrences by day, each part in the first lane free at its
        // start; a part after midnight starts at 0:00.
        for (int d = 0; d < n; ++d) {
            const QDate day = first.addDays(d);
            const QVector<int> &idx = timed[d];
            QVector<double> from(idx.size()), to(idx.size()), laneEnds;
            QVector<int> lane(idx.size());
            for (int k = 0; k < idx.size(); ++k) {
                const auto &o = shown_[idx[k]];
                // Hours as fractions, with parts crossing midnight clipped to 0 or 24: a finish of
                // 01:30 the next day gives 24.0 today and 1.5 tomorrow.
                from[k] = o.start.date() < day ? 0.0 : o.start.time().msecsSinceStartOfDay() / 3600000.0;
                to[k] = o.finish.date() > day ? 24.0 : o.finish.time().msecsSinceStartOfDay() / 3600000.0;
                int l = 0;
                while (l < laneEnds.size() && laneEnds[l] > from[k]) ++l;
                if (l == laneEnds.size()) laneEnds << to[k];
                else laneEnds[l] = to[k];
                lane[k] = l;
            }
            // Every part of the day takes the width of one lane, with as many lanes as the busiest
            // moment needs.
            const int lanes = std::max<int>(1, laneEnds.size());
            const QRect col = dayColumn(d);
            const double hh = hourHeight();
            for (int k = 0; k < idx.size(); ++k) {
                const int y0 = col.top() + int(from[k] * hh);
                // Each box is at least one line tall, so very short events stay readable.
                const int y1 = std::max(y0 + kLine, col.top() + int(to[k] * hh));
                const int w = (col.width() - 4) / lanes;
                add(idx[k], QRect(col.left() + 2 + lane[k] * w, y0, w - 1, y1 - y0), shown_[idx[k]].start.date() < day);
            }
        }
        break;
    }
    case TViewKind::Month: {
        QVector<int> used(42, 0);
        for (int i = 0; i < shown_.size(); ++i) {
            const auto [a, b] = cover(shown_[i], 41);
            for (qint64 cell = a; cell <= b; ++cell) {
                const QRect c = monthCell(int(cell));
                const int line = used[cell]++;
                const int y = c.top() + kLine + line * kLine;
                // A line below the day number is shown only if a "+n more" line still fits beneath
                // it. The first line needs only to fit in the cell. Lines that do not fit are
                // counted in more_.
                if (y + kLine <= c.bottom() - kLine || (y + kLine <= c.bottom() && line == 0))
                    add(i, QRect(c.left() + 2, y, c.width() - 4, kLine - 1), cell > first.daysTo(shown_[i].start.date()));
                else
                    ++more_[cell];
            }
        }
        break;
    }
    // Without boxes, HitTest never finds an occurrence in the year view, so a double click there
    // always chooses a date.
    case TViewKind::Year: break; // days with events are marked; no event boxes
    case TViewKind::List:
        for (int i = 0; i < shown_.size(); ++i) {
            const int y = kHeader + i * kListRow;
            // Rows stop at the bottom edge; the rest of the occurrences are not drawn in this
            // view.
            if (y + kListRow > height()) break;
            add(i, QRect(0, y, width(), kListRow), false);
        }
        break;
    }
}

QRect TCalendarView::OccurrenceRect(int index) const {
    // Returns the first box of an occurrence, or a null rect for an index out of range or an
    // occurrence with no box.
    return index >= 0 && index < firstItem_.size() && firstItem_[index] >= 0 ? items_[firstItem_[index]].rect : QRect();
}

// An occurrence can have several boxes; a three-day event in the week strip gives three.
QVector<QRect> TCalendarView::OccurrenceRects(int index) const {
    QVector<QRect> out;
    for (const TItem &it : items_)
        if (it.occurrence == index) out << it.rect;
    return out;
}

TCalendarHit TCalendarView::HitTest(const QPoint &p) const {
    TCalendarHit hit;
    // Scans from the last box, which is painted on top, so overlapping boxes resolve to the
    // visible one.
    for (int i = items_.size() - 1; i >= 0; --i)
        if (items_[i].rect.contains(p)) {
            hit.Occurrence = items_[i].occurrence;
            hit.Valid = true;
            hit.Time = shown_[hit.Occurrence].start;
            break;
        }
    const QDate first = firstDay();
    // The layouts below replace Time with the day or time of the point itself, so only the list
    // keeps the occurrence's start. A double click checks Occurrence before Time.
    switch (LayoutKind()) {
    case TViewKind::Day:
    case TViewKind::Week: {
        // The gutter and header give no day; a point between the header and the hour grid, in the
        // all-day strip, gives that day at midnight as day-only.
        if (p.x() < kGutter || p.y() < kHeader) return hit;
        for (int d = 0; d < days(); ++d) {
            const QRect col = dayColumn(d);
            if (p.x() < col.left() || p.x() >= col.right() + 1) continue;
            hit.Valid = true;
            if (p.y() < col.top()) {
                hit.Time = QDateTime(first.addDays(d), QTime(0, 0));
                hit.DayOnly = true;
            } else {
                // The pixel offset becomes a time of day: 50 pixels at 20 pixels an hour is 02:30.
                // It is clamped to the last millisecond of the day.
                const qint64 ms = qint64((p.y() - col.top()) / hourHeight() * 3600000.0);
                hit.Time = QDateTime(first.addDays(d), QTime(0, 0)).addMSecs(std::clamp<qint64>(ms, 0, 86399999));
            }
        }
        return hit;
    }
    case TViewKind::Month:
        // Any of the 42 cells counts, including days of the neighbouring months.
        for (int i = 0; i < 42; ++i)
            if (monthCell(i).contains(p)) {
                hit.Valid = true;
                hit.DayOnly = true;
                hit.Time = QDateTime(first.addDays(i), QTime(0, 0));
            }
        return hit;
    case TViewKind::Year:
        for (int m = 1; m <= 12; ++m)
            for (QDate d(date_.year(), m, 1); d.month() == m; d = d.addDays(1))
                if (yearDayRect(m, d).contains(p)) {
                    hit.Valid = true;
                    hit.DayOnly = true;
                    hit.Time = QDateTime(d, QTime(0, 0));
                }
        return hit;
    // Empty space in the list gives no date, so double clicks and drops there do nothing.
    case TViewKind::List: return hit;
    }
    return hit;
}

QPoint TCalendarView::PointOf(const QDateTime &time) const {
    // The inverse of HitTest; days outside the range are clamped to the first or last column or
    // cell.
    const int d = int(firstDay().daysTo(time.date()));
    switch (LayoutKind()) {
    case TViewKind::Day:
    case TViewKind::Week: {
        const QRect col = dayColumn(std::clamp(d, 0, days() - 1));
        // Rounded up, so HitTest at this point maps back to no earlier time.
        return QPoint(col.center().x(), col.top() + int(std::ceil(time.time().msecsSinceStartOfDay() / 3600000.0 * hourHeight())));
    }
    case TViewKind::Month: return monthCell(std::clamp(d, 0, 41)).center();
    // Uses the date's month in the year shown, whatever its year.
    case TViewKind::Year: return yearDayRect(time.date().month(), time.date()).center();
    case TViewKind::List: return QPoint(width() / 2, kHeader / 2);
    }
    return {};
}

void TCalendarView::drawEvent(QPainter &p, const TItem &item) const {
    const TEventOccurrence &o = shown_[item.occurrence];
    const QRect r = item.rect;
    const QColor c = eventColor(o);
    p.fillRect(r, c.lighter(160));
    p.setPen(c);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    // The start time on the day it starts (not for all-day ones), then the
    // subject; what does not fit is elided, never cut.
    const QRect t = r.adjusted(3, 0, -2, 0);
    const QFontMetrics fm(p.font());
    // Parts continuing from an earlier day, spanning occurrences and all-day occurrences show no
    // start time.
    const QString time = item.continued || spansDays(o) || o.event.allDay ? QString() : timeText(o.start.time());
    const QString caption = o.event.caption;
    const QString whole = time.isEmpty() ? caption : time + u' ' + caption;
    if (fm.horizontalAdvance(whole) <= t.width()) {
        // Boxes taller than two lines align to the top, as in the hour grid; short ones are
        // centred.
        p.drawText(t, Qt::AlignLeft | (r.height() > 2 * kLine ? Qt::AlignTop : Qt::AlignVCenter), whole);
        return;
    }
    if (r.height() > 2 * kLine && !time.isEmpty()) {
        // A tall box: the time on its own line, the subject under it.
        if (fm.horizontalAdvance(time) <= t.width()) p.drawText(t, Qt::AlignLeft | Qt::AlignTop, time);
        p.drawText(t.adjusted(0, fm.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop, fm.elidedText(caption, Qt::ElideRight, t.width()));
        return;
    }
    // One line: the time only when a little of the subject fits beside it.
    const bool withTime = !time.isEmpty() && fm.horizontalAdvance(time + QStringLiteral(" W\u2026")) <= t.width();
    p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(withTime ? whole : caption, Qt::ElideRight, t.width()));
}

void TCalendarView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QLocale locale = this->locale();
    const QFontMetrics fm(font());
    const QDate first = firstDay();
    const QColor grid(0xd0, 0xd0, 0xd0), headerBack(0xee, 0xf2, 0xf7), today(0xff, 0xf8, 0xdc);
    // Paints by LayoutKind, so a narrow week comes out in the list branch, matching its boxes.
    switch (LayoutKind()) {
    case TViewKind::Day:
    case TViewKind::Week: {
        p.fillRect(QRect(0, 0, width(), kHeader), headerBack);
        const double hh = hourHeight();
        for (int d = 0; d < days(); ++d) {
            const QRect col = dayColumn(d);
            const QDate day = first.addDays(d);
            if (day == QDate::currentDate()) p.fillRect(col, today);
            p.setPen(grid);
            p.drawLine(col.left(), 0, col.left(), height());
            p.setPen(Qt::black);
            // The day view tries the full date first; week columns go down to the day number
            // alone.
            const QStringList forms = kind_ == TViewKind::Day
                                          ? QStringList{locale.toString(day, QStringLiteral("dddd d MMMM yyyy")),
                                                        locale.toString(day, QStringLiteral("ddd d MMM yyyy")),
                                                        locale.toString(day, QStringLiteral("d MMM"))}
                                          : QStringList{locale.toString(day, QStringLiteral("ddd d MMM")),
                                                        locale.toString(day, QStringLiteral("ddd d")),
                                                        QString::number(day.day())};
            p.drawText(QRect(col.left() + 2, 0, col.width() - 4, kHeader), Qt::AlignCenter, fitted(fm, forms, col.width() - 4));
        }
        p.setPen(grid);
        p.drawLine(0, kHeader + kAllDay - 1, width(), kHeader + kAllDay - 1);
        for (int h = 0; h < 24; ++h) {
            const int y = gridRect().top() + int(h * hh);
            p.setPen(grid);
            p.drawLine(kGutter - 4, y, width(), y);
            // Hour labels only when an hour row is at least 12 pixels tall, so labels never
            // overlap.
            if (hh >= 12) {
                p.setPen(Qt::darkGray);
                p.drawText(QRect(0, y, kGutter - 6, int(hh)), Qt::AlignRight | Qt::AlignTop, timeText(QTime(h, 0)));
            }
        }
        for (const TItem &it : items_) drawEvent(p, it);
        break;
    }
    case TViewKind::Month: {
        p.fillRect(QRect(0, 0, width(), kHeader), headerBack);
        for (int c = 0; c < 7; ++c) {
            const QRect cell = monthCell(c);
            p.setPen(Qt::black);
            p.drawText(QRect(cell.left() + 2, 0, cell.width() - 4, kHeader), Qt::AlignCenter,
                       fitted(fm, {locale.dayName(c + 1, QLocale::ShortFormat), locale.dayName(c + 1, QLocale::NarrowFormat)},
                              cell.width() - 4));
        }
        for (int i = 0; i < 42; ++i) {
            const QRect cell = monthCell(i);
            const QDate day = first.addDays(i);
            if (day == QDate::currentDate()) p.fillRect(cell, today);
            else if (day.month() != date_.month()) p.fillRect(cell, QColor(0xf6, 0xf6, 0xf6));
            p.setPen(grid);
            p.drawRect(cell);
            p.setPen(day.month() == date_.month() ? Qt::black : Qt::gray);
            p.drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignRight | Qt::AlignTop, QString::number(day.day()));
            if (more_[i] > 0) {
                p.setPen(Qt::darkBlue);
                p.drawText(cell.adjusted(3, 0, -3, -1), Qt::AlignLeft | Qt::AlignBottom,
                           fm.elidedText(Translate(QStringLiteral("+%1 more")).arg(more_[i]), Qt::ElideRight, cell.width() - 6));
            }
        }
        for (const TItem &it : items_) drawEvent(p, it);
        break;
    }
    case TViewKind::Year: {
        // Every day an occurrence covers is marked.
        QSet<QDate> busy;
        const QDate jan1(date_.year(), 1, 1), dec31(date_.year(), 12, 31);
        for (const auto &o : shown_)
            for (QDate d = std::max(o.start.date(), jan1), last = std::min(lastDayOf(o), dec31); d <= last; d = d.addDays(1))
                busy.insert(d);
        for (int m = 1; m <= 12; ++m) {
            const QRect box = yearMonthRect(m);
            p.setPen(grid);
            p.drawRect(box);
            p.setPen(Qt::black);
            p.drawText(QRect(box.left(), box.top(), box.width(), kLine), Qt::AlignCenter,
                       fitted(fm, {locale.monthName(m), locale.monthName(m, QLocale::ShortFormat)}, box.width()));
            // The first day's cell gives the column width for the row of day initials.
            const QRect d0 = yearDayRect(m, QDate(date_.year(), m, 1));
            for (int c = 0; c < 7; ++c)
                p.drawText(QRect(box.left() + c * d0.width(), box.top() + kLine, d0.width(), kLine), Qt::AlignCenter,
                           locale.dayName(c + 1, QLocale::NarrowFormat));
            for (QDate d(date_.year(), m, 1); d.month() == m; d = d.addDays(1)) {
                const QRect r = yearDayRect(m, d);
                QFont f = font();
                // Busy days are drawn bold and shaded; the font is reset after each month.
                f.setBold(busy.contains(d));
                p.setFont(f);
                if (busy.contains(d)) p.fillRect(r.adjusted(1, 1, -1, -1), QColor(0xcf, 0xe2, 0xf3));
                p.setPen(Qt::black);
                p.drawText(r, Qt::AlignCenter, QString::number(d.day()));
            }
            p.setFont(font());
        }
        break;
    }
    case TViewKind::List: {
        p.fillRect(QRect(0, 0, width(), kHeader), headerBack);
        p.setPen(Qt::black);
        const int w = width();
        // The date takes a quarter of the width, the time a fifth and the subject the rest.
        const int dateW = w / 4, timeW = w / 5;
        p.drawText(QRect(4, 0, dateW - 4, kHeader), Qt::AlignVCenter, fm.elidedText(Translate(QStringLiteral("Date")), Qt::ElideRight, dateW - 4));
        p.drawText(QRect(dateW, 0, timeW, kHeader), Qt::AlignVCenter, fm.elidedText(Translate(QStringLiteral("Time")), Qt::ElideRight, timeW));
        p.drawText(QRect(dateW + timeW, 0, w - dateW - timeW, kHeader), Qt::AlignVCenter, Translate(QStringLiteral("Subject")));
        if (shown_.isEmpty()) {
            // A real list names its month; a narrow week shown as a list names its date range.
            const QString empty = kind_ == TViewKind::List
                                      ? Translate(QStringLiteral("No events in %1")).arg(locale.toString(date_, QStringLiteral("MMMM yyyy")))
                                      : Translate(QStringLiteral("No events from %1 to %2"))
                                            .arg(locale.toString(RangeStart().date(), QLocale::ShortFormat),
                                                 locale.toString(RangeEnd().date(), QLocale::ShortFormat));
            p.drawText(QRect(0, kHeader, w, kListRow * 2), Qt::AlignCenter, fm.elidedText(empty, Qt::ElideRight, w));
        }
        for (const TItem &it : items_) {
            const QRect r = it.rect;
            const auto &o = shown_[it.occurrence];
            // In the list, box index and occurrence index coincide, so odd occurrences shade
            // alternate rows.
            if (it.occurrence % 2) p.fillRect(r, QColor(0xf6, 0xf8, 0xfa));
            p.fillRect(QRect(r.left(), r.top() + 3, 4, r.height() - 6), eventColor(o));
            p.setPen(Qt::black);
            p.drawText(QRect(8, r.top(), dateW - 8, r.height()), Qt::AlignVCenter,
                       fitted(fm, {locale.toString(o.start.date(), QLocale::ShortFormat), locale.toString(o.start.date(), QStringLiteral("ddd d"))}, dateW - 8));
            // An end on another day names its day.
            const QString end = (o.finish.date() != o.start.date() ? locale.toString(o.finish.date(), QStringLiteral("d MMM")) + u' '
                                                                   : QString()) + timeText(o.finish.time());
            const QString span = o.event.allDay ? Translate(QStringLiteral("All day")) : timeText(o.start.time()) + QStringLiteral(" - ") + end;
            p.drawText(QRect(dateW, r.top(), timeW, r.height()), Qt::AlignVCenter,
                       fitted(fm, {span, timeText(o.start.time())}, timeW - 2));
            const QString subject = o.event.caption + (o.event.rrule.isEmpty() ? QString() : QStringLiteral("  (") + Translate(QStringLiteral("recurring")) + u')');
            p.drawText(QRect(dateW + timeW, r.top(), w - dateW - timeW, r.height()), Qt::AlignVCenter,
                       fm.elidedText(subject, Qt::ElideRight, w - dateW - timeW - 2));
        }
        break;
    }
    }
}

void TCalendarView::mouseDoubleClickEvent(QMouseEvent *e) {
    const TCalendarHit hit = HitTest(e->position().toPoint());
    if (!hit.Valid) return;
    // An occurrence opens its event; otherwise a year view chooses the date, and other views ask
    // for a new event at the time, day-only for strip or cell hits.
    if (hit.Occurrence >= 0) emit OpenEvent(shown_[hit.Occurrence].event.id);
    else if (kind_ == TViewKind::Year) emit DateChosen(hit.Time.date());
    else emit NewEventAt(hit.Time, hit.DayOnly);
}

// Only a register row is taken; any other drag is refused.
void TCalendarView::dragEnterEvent(QDragEnterEvent *e) {
    if (RegisterRowOf(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void TCalendarView::dragMoveEvent(QDragMoveEvent *e) {
    const TCalendarHit hit = HitTest(e->position().toPoint());
    // Refuses register rows over points that give no date, such as the gutter or empty list space.
    if (RegisterRowOf(e->mimeData()) && hit.Valid) e->acceptProposedAction();
    else e->ignore();
}

void TCalendarView::dropEvent(QDropEvent *e) {
    const TCalendarHit hit = HitTest(e->position().toPoint());
    if (!RegisterRowOf(e->mimeData()) || !hit.Valid) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // Passes the raw register-row data with the hit time; over a box in the day or week view, that
    // is the time under the pointer, not the occurrence's start.
    emit RegisterRowDropped(e->mimeData()->data(RegisterRowMimeType), hit.Time, hit.DayOnly);
}

} // namespace kv::desktop
