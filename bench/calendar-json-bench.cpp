// By-hand benchmark of the calendar widget's event feed: LoadJSONEventsData
// for a month holding 2,000 events of the user's calendars (and 2,000 more in
// the months around it), through the method table, against the floor: the
// one SELECT of the same rows read through the data layer on an open
// connection (in the engine's order: the feed sorts them in memory). The
// bare frame (the same call with a worker that does nothing) is measured in
// the same run.
// Usage: calendar-json-bench [runs (25)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 25;
    bench::prepareRoot();
    const QString name = bench::dataFile(1000);

    kv::db::Connection c;
    SetParams(c, bench::dataPath(1000));
    c.connect();
    const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();
    c.execute("DELETE FROM EVENTS WHERE EVENTID STARTING WITH 'bcal'");
    c.execute("DELETE FROM RESOURCE WHERE CALID STARTING WITH 'bcal'");
    for (int k = 0; k < 4; ++k)
        c.execute("INSERT INTO RESOURCE (CALID, USERID, RESNAME, RESCOLOR, ACTIVE, PUBLIC) VALUES (?, ?, ?, ?, 1, 0)",
                  {QStringLiteral("bcal%1").arg(k), user, QStringLiteral("Calendar %1").arg(k), QStringLiteral("#3a87ad")});
    // 2,000 events in March 2026, 1,000 in each of February and April.
    const QDateTime march(QDate(2026, 3, 1), QTime(0, 0));
    c.startTransaction();
    for (int i = 0; i < 4000; ++i) {
        QDateTime start = i < 2000 ? march.addSecs(qint64(i) * 30 * 24 * 3600 / 2000)
                                   : (i < 3000 ? march.addDays(-20) : march.addDays(35)).addSecs((i % 1000) * 60);
        c.execute("INSERT INTO EVENTS (EVENTID, CALID, USERID, FSTART, FINISH, ALLDAY, CAPTION, MESS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {QStringLiteral("bcal%1").arg(i, 6, 10, QChar(u'0')), QStringLiteral("bcal%1").arg(i % 4), user, start,
                   start.addSecs(3600), i % 10 == 0 ? 1 : 0, QStringLiteral("Meeting \"%1\" </script>").arg(i),
                   QStringLiteral("Agenda line one\r\nline two & three")});
    }
    c.commit();

    const auto secs = [](const QDateTime &t) { return QString::number(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch()); };
    const QString from = secs(march), to = secs(march.addDays(31).addSecs(-1));
    QString json;
    auto feedRun = [&] {
        TBudget b;
        json = b.CallByName(QStringLiteral("LoadJSONEventsData"),
                            {name, QString(), from, to, QString(), user, QStringLiteral("English"), QString()});
    };
    auto frameRun = [&] {
        TBudget b;
        b.RunFramed(QStringLiteral("English"), name, false, [](TDM &) { return QString(); });
    };
    int floorRows = 0;
    auto floorRun = [&] {
        floorRows = c.rows("SELECT E.EVENTID, E.FSTART, E.FINISH, E.ALLDAY, E.CAPTION, E.MESS, R.RESCOLOR, R.CALID, R.ALLOWMODS "
                           "FROM EVENTS E JOIN RESOURCE R ON R.CALID = E.CALID WHERE R.ACTIVE = 1 AND E.FSTART BETWEEN ? AND ? "
                           "AND R.USERID = ?",
                           {march, march.addDays(31).addSecs(-1), user})
                        .size();
    };

    kv::db::Connection::setPooling(true);
    const double floorMs = bench::medianMs(runs, floorRun);
    const double frameMs = bench::medianMs(runs, frameRun);
    const double feedMs = bench::medianMs(runs, feedRun);

    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (floorRows != 2000 || doc.array().size() != 2000 || json.contains(u"</")) {
        std::fprintf(stderr, "check failed: floor %d rows, feed %lld events\n", floorRows, (long long)doc.array().size());
        return 1;
    }
    std::printf("floor (one SELECT of the 2,000 rows through the data layer): median %.3f ms\n", floorMs);
    std::printf("bare frame (English, no worker):                         median %.3f ms\n", frameMs);
    std::printf("LoadJSONEventsData, one month of 2,000 events:           median %.3f ms  %.2f x the floor "
                "(%.2f x beyond the frame)\n",
                feedMs, feedMs / floorMs, (feedMs - frameMs) / floorMs);
    std::printf("check: 2,000 events parsed back as JSON, no \"</\" in the text\n");
    return 0;
}
