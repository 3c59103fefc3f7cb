// By-hand benchmark of the desktop's month view: a month holding 2,000 events
// of the user's calendars (and 2,000 more in the months around it); filling
// the event model for the month's range and the view's first paint
// (offscreen), against the floor: one SELECT of the same rows through the
// data layer on an open connection. Wanted: at most 3 x the floor.
// Usage: calendar-view-bench [runs (25)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "bench-data.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/pages/calendar/CalendarView.h"
#include "desktop/pages/calendar/EventModel.h"
#include <QApplication>
#include <QDateTime>
#include <QPixmap>
#include <cstdio>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 25;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("calendar-view"), [](kv::db::Connection &c) {
        const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();
        for (int k = 0; k < 4; ++k)
            c.execute("INSERT INTO RESOURCE (CALID, USERID, RESID, RESNAME, RESCOLOR, ACTIVE, PUBLIC) VALUES (?, ?, ?, ?, ?, 1, 0)",
                      {QStringLiteral("bcal%1").arg(k), user, k + 1, QStringLiteral("Calendar %1").arg(k), QStringLiteral("#3a87ad")});
        // 2,000 events in March 2026, 1,000 in each of February and April.
        const QDateTime march(QDate(2026, 3, 1), QTime(0, 0));
        for (int i = 0; i < 4000; ++i) {
            const QDateTime start = i < 2000 ? march.addSecs(qint64(i) * 31 * 24 * 3600 / 2000)
                                             : (i < 3000 ? march.addDays(-20) : march.addDays(40)).addSecs((i % 1000) * 60);
            c.execute("INSERT INTO EVENTS (EVENTID, CALID, RESID, USERID, FSTART, FINISH, ALLDAY, CAPTION, MESS, REMPOPUP, "
                      "REMPOPMIN, LABELCOL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 15, 16777215)",
                      {QStringLiteral("bcal%1").arg(i, 6, 10, QChar(u'0')), QStringLiteral("bcal%1").arg(i % 4), i % 4 + 1, user,
                       start, start.addSecs(3600), i % 10 == 0 ? 1 : 0, QStringLiteral("Meeting %1").arg(i),
                       QStringLiteral("Agenda line one\r\nline two")});
        }
    });

    kv::db::Connection c;
    SetParams(c, bench::ownDataPath(QStringLiteral("calendar-view")));
    c.connect();
    const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();

    kv::desktop::TDM dm;
    dm.DataFilePath = GetAddrBooksPath() + name;
    dm.OpenTables();
    kv::desktop::TEventModel model(dm, [&] { return user; });
    kv::desktop::TCalendarView view(model);
    view.resize(1400, 900);
    view.SetKind(kv::desktop::TViewKind::Month);
    view.SetDate(QDate(2026, 3, 15));
    const QDateTime from = view.RangeStart(), to = view.RangeEnd();

    int floorRows = 0;
    auto floorRun = [&] {
        floorRows = c.rows("SELECT E.EVENTID, E.CALID, E.RESID, E.CAPTION, E.LOCATION, E.MESS, E.FSTART, E.FINISH, E.ALLDAY, "
                           "E.REMPOPUP, E.REMPOPMIN, E.RRULE, E.USERID, E.STATE, E.LABELCOL, E.COMPLETED, E.CATID, E.NUM, "
                           "E.PAYEE, E.AMOUNT FROM EVENTS E WHERE E.FSTART BETWEEN ? AND ? AND E.USERID = ?",
                           {from, to, user})
                        .size();
    };
    QPixmap shot;
    auto viewRun = [&] {
        model.Reload(); // the cache is forgotten: the view reads its range again
        shot = view.grab();
    };
    const double floorMs = bench::medianMs(runs, floorRun);
    const double viewMs = bench::medianMs(runs, viewRun);
    if (view.Shown().size() != floorRows || floorRows < 2000 || shot.isNull()) {
        std::fprintf(stderr, "check failed: floor %d rows, view %lld occurrences\n", floorRows, (long long)view.Shown().size());
        return 1;
    }
    std::printf("floor (one SELECT of the month view's %d rows through the data layer): median %.3f ms\n", floorRows, floorMs);
    std::printf("month view: model filled and first paint offscreen:                 median %.3f ms  %.2f x the floor\n", viewMs,
                viewMs / floorMs);
    return 0;
}
