#pragma once
// The recurrence of a calendar event: the RFC 5545 rule in EVENTS.RRULE, as
// the desktop's recurrence editor writes it and as both programs expand it.
//
// The kinds kept: FREQ=DAILY, WEEKLY (BYDAY: plain day codes), MONTHLY
// (BYMONTHDAY: one day) and YEARLY (BYMONTH: one month), each with INTERVAL
// and at most one of COUNT and UNTIL (a date, or a date-time whose "Z" is
// ignored: times are local wall time). WKST is read and ignored (weeks start
// on Monday). Any other rule is not understood: its event stands once, at
// its start.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>
#include <optional>

struct TRecurrence {
    enum class Freq { Daily, Weekly, Monthly, Yearly };
    Freq freq = Freq::Weekly;
    int interval = 1;
    // Weekly: the days of the week (1 Monday .. 7 Sunday, Qt's numbers);
    // empty means the start's day.
    QList<int> days;
    int monthDay = 0; // Monthly: 1..31; 0 means the start's day
    int month = 0;    // Yearly: 1..12; 0 means the start's month
    int count = 0;    // occurrences in all; 0: no count
    QDate until;      // last day an occurrence may start on; null: none
    bool operator==(const TRecurrence &) const = default;
};

// The rule text ("FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10").
QString WriteRRule(const TRecurrence &r);
// The rule of a text; none for an empty text or one outside the kinds kept
// (an "RRULE:" prefix is allowed).
std::optional<TRecurrence> ParseRRule(const QString &text);

// The starts of the occurrences of an event that starts at start and recurs
// by rrule (empty: no recurrence; not understood: only start), that lie in
// [from, to], both ends included, in order. The first occurrence is start
// itself when it matches the rule. At most maxCount starts are answered.
QVector<QDateTime> OccurrenceStarts(const QString &rrule, const QDateTime &start, const QDateTime &from,
                                    const QDateTime &to, int maxCount = 10000);

// The start of an event's first occurrence at or after now: start itself for
// an event that does not recur, that has not begun, or whose series has no
// occurrence left.
QDateTime NextOccurrenceStart(const QString &rrule, const QDateTime &start, const QDateTime &now);

// Whether an event that recurs by rrule (not empty) and began before now has
// no occurrence at or after now.
bool SeriesHasEnded(const QString &rrule, const QDateTime &start, const QDateTime &now);

// Where an event's time ends, as every calendar shows it: its FINISH when that
// lies after its start; otherwise (no FINISH, or one at or before the start)
// an all-day event ends at midnight after its start day and any other event
// at its start.
QDateTime EventEnd(const QDateTime &start, const QDateTime &finish, bool allDay);
// Its length in whole seconds: from start to EventEnd, never below 0; 0
// without a valid start.
qint64 EventLength(const QDateTime &start, const QDateTime &finish, bool allDay);
// Whether an occurrence at start, lasting length seconds, overlaps [from, to]:
// it starts at or before to and ends after from (one without length: starts
// at or after from).
// The same on times as milliseconds since the epoch (toMSecsSinceEpoch).
inline bool OccurrenceOverlaps(qint64 startMs, qint64 length, qint64 fromMs, qint64 toMs) {
    return startMs <= toMs && (startMs >= fromMs || startMs + length * 1000 > fromMs);
}
inline bool OccurrenceOverlaps(const QDateTime &start, qint64 length, const QDateTime &from, const QDateTime &to) {
    return OccurrenceOverlaps(start.toMSecsSinceEpoch(), length, from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch());
}
// The starts of the occurrences of an event (start, its end as EventEnd,
// rrule as OccurrenceStarts) whose time overlaps [from, to]: an occurrence
// counts when it starts at or before to and ends after from (one without
// length: starts at or after from). In order; at most maxCount.
QVector<QDateTime> OverlappingStarts(const QString &rrule, const QDateTime &start, const QDateTime &end,
                                     const QDateTime &from, const QDateTime &to, int maxCount = 10000);
