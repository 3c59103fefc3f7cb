// By-hand benchmark of the desktop's month view.
//  1. A month holding 2,000 events of the user's calendars (and 2,000 more in
//     the months around it): filling the event model for the month's range
//     and the view's first paint (offscreen, 1400x900), against the floor: one
//     SELECT of the same rows through the data layer on an open connection.
//     Wanted: at most 3 x the floor.
//  2. A month holding 10,000 events, in a view of the size the main window
//     gives it on a 1366x768 screen: the same work in wall and processor
//     time. Wanted: on screen within 1 s.
//  3. The same month in the real main window (1366x768, its Reminders page on
//     the month view): from the date chosen in the navigator to the view's
//     first paint done, the window's own event loop run until then.
// The floor is the faster of two plans of the same SELECT (the USERID index,
// or the table read in its order: every event is the one user's), so that it
// is the fastest plain way of the work.
// Usage: calendar-view-bench [runs (25)]   (BENCH_HOME=folder keeps the data files)
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "bench-data.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/pages/calendar/CalendarView.h"
#include "desktop/pages/calendar/EventModel.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/shell/Main.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QDateTime>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {

// The user's four calendars and the events: inMonth spread over the month of
// first, around more in the months before and after it.
void fillEvents(kv::db::Connection &c, const QDateTime &first, int inMonth, int around) {
    const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();
    for (int k = 0; k < 4; ++k)
        c.execute("INSERT INTO RESOURCE (CALID, USERID, RESID, RESNAME, RESCOLOR, ACTIVE, PUBLIC) VALUES (?, ?, ?, ?, ?, 1, 0)",
                  {QStringLiteral("bcal%1").arg(k), user, k + 1, QStringLiteral("Calendar %1").arg(k), QStringLiteral("#3a87ad")});
    const int days = first.date().daysInMonth();
    for (int i = 0; i < inMonth + around; ++i) {
        const QDateTime start = i < inMonth ? first.addSecs(qint64(i) * days * 24 * 3600 / inMonth)
                                            : (i < inMonth + around / 2 ? first.addDays(-20) : first.addDays(40))
                                                  .addSecs((i % std::max(1, around / 2)) * 60);
        c.execute("INSERT INTO EVENTS (EVENTID, CALID, RESID, USERID, FSTART, FINISH, ALLDAY, CAPTION, MESS, REMPOPUP, "
                  "REMPOPMIN, LABELCOL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 15, 16777215)",
                  {QStringLiteral("bcal%1").arg(i, 6, 10, QChar(u'0')), QStringLiteral("bcal%1").arg(i % 4), i % 4 + 1, user,
                   start, start.addSecs(3600), i % 10 == 0 ? 1 : 0, QStringLiteral("Meeting %1").arg(i),
                   QStringLiteral("Agenda line one\r\nline two")});
    }
}

struct TRun {
    double floorMs = 0, floorIndexMs = 0, floorNaturalMs = 0, viewMs = 0, viewCpuMs = 0;
    qsizetype shown = 0;
    int floorRows = 0;
    bool painted = false;
};

TRun measure(const QString &label, const QDate &month, int inMonth, int around, const QSize &size, int runs) {
    const QString name = bench::ownDataFile(label, [&](kv::db::Connection &c) {
        fillEvents(c, QDateTime(QDate(month.year(), month.month(), 1), QTime(0, 0)), inMonth, around);
    });
    kv::db::Connection c;
    SetParams(c, bench::ownDataPath(label));
    c.connect();
    const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();

    kv::desktop::TDM dm;
    dm.DataFilePath = GetAddrBooksPath() + name;
    dm.OpenTables();
    kv::desktop::TEventModel model(dm, [&] { return user; });
    kv::desktop::TCalendarView view(model);
    view.resize(size);
    view.SetKind(kv::desktop::TViewKind::Month);
    view.SetDate(month);
    const QDateTime from = view.RangeStart(), to = view.RangeEnd();

    // The same rows: every event of the user whose time overlaps the range
    // (none of these starts before the range).
    const QString columns = QStringLiteral(
        "SELECT E.EVENTID, E.CALID, E.RESID, E.CAPTION, E.LOCATION, E.MESS, E.FSTART, E.FINISH, E.ALLDAY, E.REMPOPUP, "
        "E.REMPOPMIN, E.RRULE, E.USERID, E.STATE, E.LABELCOL, E.COMPLETED, E.CATID, E.NUM, E.PAYEE, E.AMOUNT FROM EVENTS E ");
    TRun r;
    auto floorOf = [&](const QString &userTest) {
        return [&, userTest] {
            r.floorRows = c.rows(columns + QStringLiteral("WHERE E.FSTART <= ? AND E.FINISH > ? AND ") + userTest, {to, from, user})
                              .size();
        };
    };
    QPixmap shot;
    auto viewRun = [&] {
        model.Reload(); // what was read is forgotten: the view reads its range again
        shot = view.grab();
    };
    r.floorIndexMs = bench::medianMs(runs, floorOf(QStringLiteral("E.USERID = ?")));
    r.floorNaturalMs = bench::medianMs(runs, floorOf(QStringLiteral("E.USERID || '' = ?"))); // no index: read in order
    r.floorMs = std::min(r.floorIndexMs, r.floorNaturalMs);
    r.viewMs = bench::medianMs(runs, viewRun);
    r.viewCpuMs = bench::medianCpuMs(std::max(5, runs / 5), viewRun);
    r.shown = view.Shown().size();
    r.painted = !shot.isNull();
    return r;
}

// Counts the paints of the widget it watches.
class TPaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

// Case 3: the first showing and the median of runs after it, in ms, and the
// occurrences shown.
std::tuple<double, double, qsizetype> inMainWindow(const QString &label, const QDate &month, int runs) {
    const QString name = QStringLiteral("bench-") + label;
    {
        kv::desktop::TDMMain dmMain;
        dmMain.OpenTables(GetAppPath(QStringLiteral("Datamain")));
        dmMain.TableQsite.open();
        if (!dmMain.TableQsite.locate(QStringLiteral("NAME"), name))
            kv::desktop::LinkDataFile(dmMain, name, GetAddrBooksPath() + name);
        dmMain.CloseTables();
    }
    kv::desktop::TStartSteps steps;
    steps.ChooseDataFile = [&](kv::desktop::TMainForm &) { return std::optional<QString>(name); };
    steps.LogOn = [](kv::desktop::TMainForm &, const kv::desktop::TLogonRequest &) {
        return std::optional<kv::desktop::TLogonResult>(kv::desktop::TLogonResult{{}, QStringLiteral("admin")});
    };
    kv::desktop::TDM dm;
    kv::desktop::TDMMain dmMain;
    kv::desktop::TDMUser dmUser;
    kv::desktop::TMainForm form(dm, dmMain, dmUser, steps);
    form.Terminate = [] {};
    form.ErrorBox = [](const QString &t) { std::fprintf(stderr, "error: %s\n", qPrintable(t)); };
    if (!form.FormCreate()) return {0, 0, -1};
    form.resize(1366, 768);
    form.show();
    form.SetActivePage(QStringLiteral("TabSchedule"));
    auto *page = qobject_cast<kv::desktop::TSchedulePage *>(form.Page(QStringLiteral("TabSchedule")));
    if (!page) return {0, 0, -1};
    kv::desktop::TScheduler *calendar = page->Calendar();
    calendar->ShowTab(QStringLiteral("Month"));
    TPaintCount count;
    calendar->View()->installEventFilter(&count);
    QApplication::processEvents();
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
        calendar->Navigator()->setSelectedDate(month.addMonths(-3)); // an empty month
        QApplication::processEvents();
        const int before = count.paints;
        QElapsedTimer t;
        t.start();
        calendar->Navigator()->setSelectedDate(month);
        while (count.paints == before && t.elapsed() < 10000) QApplication::processEvents();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    const qsizetype shown = calendar->View()->Shown().size();
    form.close();
    return {first, times[times.size() / 2], shown};
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 25;
    bench::prepareRoot();

    const TRun a = measure(QStringLiteral("calendar-view"), QDate(2026, 3, 15), 2000, 2000, QSize(1400, 900), runs);
    if (a.shown != a.floorRows || a.floorRows < 2000 || !a.painted) {
        std::fprintf(stderr, "check failed: floor %d rows, view %lld occurrences\n", a.floorRows, (long long)a.shown);
        return 1;
    }
    std::printf("floor (one SELECT of the month view's %d rows through the data layer): median %.3f ms "
                "(by the USERID index %.3f ms, read in order %.3f ms)\n",
                a.floorRows, a.floorMs, a.floorIndexMs, a.floorNaturalMs);
    std::printf("month view: model filled and first paint offscreen:                 median %.3f ms  %.2f x the floor\n",
                a.viewMs, a.viewMs / a.floorMs);

    // The view's size in the main window's "Reminders" page on a 1366x768 screen.
    const TRun b = measure(QStringLiteral("calendar-view-10k"), QDate(2026, 6, 15), 10000, 0, QSize(1060, 600), std::max(5, runs / 5));
    if (b.shown != b.floorRows || b.floorRows < 10000 || !b.painted) {
        std::fprintf(stderr, "check failed: floor %d rows, view %lld occurrences\n", b.floorRows, (long long)b.shown);
        return 1;
    }
    std::printf("10,000 events in a month: floor %.3f ms; model filled and first paint %.3f ms (%.3f ms of processor "
                "time)  %.2f x the floor\n",
                b.floorMs, b.viewMs, b.viewCpuMs, b.viewMs / b.floorMs);

    const auto [windowFirstMs, windowMs, windowShown] =
        inMainWindow(QStringLiteral("calendar-view-10k"), QDate(2026, 6, 15), std::max(5, runs / 5));
    if (windowShown != b.floorRows) {
        std::fprintf(stderr, "check failed: the main window shows %lld occurrences\n", (long long)windowShown);
        return 1;
    }
    std::printf("10,000 events in a month, main window 1366x768: date chosen to first paint done: first %.3f ms, then median "
                "%.3f ms\n",
                windowFirstMs, windowMs);
    return 0;
}
