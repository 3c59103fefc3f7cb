// By-hand benchmark of the desktop register (offscreen) on an account of
// 100,000 transactions (2021 to 2025), "today" being 15 June 2023:
// - opening the account on "This month" (the switch and the first paint)
//   against one SELECT of that month's rows, with the memory it takes above
//   the program's idle memory (goals: 2x, 20 MB);
// - opening it on "All Dates" (the switch, "All Dates" and the first paint)
//   against one SELECT of all its live rows (goals: 3x, 150 MB);
// - UpdateSummary against one raw SELECT SUM of the account (goal 1.5x).
// A floor reads the same columns through a prepared statement into rows it
// keeps, the plainest way of the data layer (a plan on the account's index).
// Each is timed in turns with its floor; the figures are ratios to the floor
// of the same run.
// Usage: register-desktop-bench [transactions (100000)] [runs (7)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/shell/Main.h"
#include "desktop/widgets/GroupedGrid.h"

#include "Clock.h"
#include "DBFuncs.h"
#include "Statement.h"
#include "DataRoot.h"
#include "bench-data.h"
#include "data/Funcs.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "timing.h"

namespace {

using bench::elapsedMs;
using bench::median;

const char *kColumns = "TRANS_ID, ACCOUNTID, FLAG, ATTACHMENTS, TRANSDATE, NUM, PAYEE, CATID, CATEGORY, TAG, MEMO, PAYTYPE,"
                       " AMOUNT, DIRTY, MODIFIED, DELETED, FITID, AUTOMATIC, SPLITID";
const char *kLive = "(DELETED IS NULL OR DELETED <> 1)";

// The resident memory of the process, MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(3, atoi(argv[2])) : 7;
    kv::Clock::setFixed(QDateTime(QDate(2023, 6, 15), QTime(12, 0)));
    bench::prepareRoot();
    kv::tools::prepareDataRoot();

    // One big account "acc0" and a small one to switch from; every 500th row deleted.
    const QString name = bench::ownDataFile(QStringLiteral("register-%1").arg(rows), [rows](kv::db::Connection &c) {
        for (const char *acc : {"acc0", "acc1"})
            c.execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED, FITID) VALUES (?, ?, 'Checking', 0, ?)"),
                      {QString::fromLatin1(acc), QString::fromLatin1(acc), QString::fromLatin1(acc)});
        const QDate start(2021, 1, 1);
        for (int i = 0; i < rows + 20; ++i) {
            const bool small = i >= rows;
            c.execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, NUM, PAYEE, CATID, CATEGORY,"
                                     " MEMO, AMOUNT, DELETED, PAYTYPE, FLAG, ATTACHMENTS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0)"),
                      {small ? QStringLiteral("acc1") : QStringLiteral("acc0"), QStringLiteral("T%1").arg(i, 17, 10, QLatin1Char('0')),
                       QStringLiteral("F%1").arg(i), start.addDays(i % 1800), QString::number(i % 1000),
                       QStringLiteral("Payee %1").arg(i % 300), QStringLiteral("C%1").arg(i % 60), QStringLiteral("Category %1").arg(i % 60),
                       QStringLiteral("memo %1").arg(i), QVariant::fromValue(kv::Money::fromUnits((i % 2 ? -1 : 1) * (i % 99991) * 100)),
                       i % 500 == 499 ? 1 : 0});
        }
    });
    {
        kv::desktop::TDMMain dmMain;
        dmMain.OpenTables(GetAppPath(QStringLiteral("Datamain")));
        dmMain.TableQsite.open();
        if (!dmMain.TableQsite.locate(QStringLiteral("NAME"), name)) LinkDataFile(dmMain, name, GetAddrBooksPath() + name);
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
    form.ErrorBox = [](const QString &t) { std::printf("error: %s\n", qPrintable(t)); };
    if (!form.FormCreate()) return 1;
    form.resize(1400, 900);
    form.show();
    form.SetActivePage(QStringLiteral("TabPersonal"));
    auto *page = static_cast<kv::desktop::TRegisterPage *>(form.Page(QStringLiteral("TabPersonal")));
    page->GotoAccount(QStringLiteral("acc1"));
    QApplication::processEvents();
    const double idle = residentMb();

    kv::db::Connection raw;
    SetParams(raw, bench::pathOf(name));
    raw.connect();
    std::vector<QVector<QVariant>> kept;
    // The rows of a statement kept, read through one prepared statement.
    auto keepRows = [&](const QString &where, const QVariantList &params) {
        kept.clear();
        kv::db::Statement st(raw);
        st.prepare(QStringLiteral("SELECT %1 FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND %2%3 ORDER BY TRANSDATE, TRANS_ID")
                       .arg(QLatin1String(kColumns), QLatin1String(kLive), where));
        st.execute(params);
        QVector<QVariant> row;
        while (st.fetch(row)) kept.push_back(row);
    };
    auto floorOpen = [&] { keepRows(QString(), {}); };
    auto floorMonth = [&] {
        keepRows(QStringLiteral(" AND TRANSDATE >= ? AND TRANSDATE < ?"), {QDate(2023, 6, 1), QDate(2023, 7, 1)});
    };
    int shown = 0, monthRows = 0;
    auto away = [&] {
        page->GotoAccount(QStringLiteral("acc1"));
        page->SetPeriod(kv::desktop::TRegisterPeriod::ThisMonth);
        QApplication::processEvents();
    };
    auto open = [&] {
        away();
        const double t = elapsedMs([&] {
            page->GotoAccount(QStringLiteral("acc0"));
            page->SetPeriod(kv::desktop::TRegisterPeriod::AllDates);
            page->Grid()->grab(); // the first paint
        });
        shown = page->Grid()->Grouping()->VisibleDataRows();
        return t;
    };
    auto openMonth = [&] {
        away();
        const double t = elapsedMs([&] {
            page->GotoAccount(QStringLiteral("acc0"));
            page->Grid()->grab();
        });
        return t;
    };
    auto floorSum = [&] {
        raw.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND %1").arg(QLatin1String(kLive)));
    };
    auto summary = [&] { page->UpdateSummary(); };

    // The month first, while no All Dates read has raised the memory.
    openMonth();
    floorMonth();
    monthRows = int(kept.size());
    kept.clear();
    std::vector<double> tMonth, tFloorMonth, tOpen, tFloorOpen, tSum, tFloorSum;
    double peakMonth = 0, peak = 0;
    for (int i = 0; i < runs; ++i) {
        tFloorMonth.push_back(elapsedMs(floorMonth));
        kept.clear();
        tMonth.push_back(openMonth());
        peakMonth = std::max(peakMonth, residentMb());
    }
    // Measured before any floor of all rows has held its rows.
    open();
    peak = residentMb();
    floorOpen();
    kept.clear();
    for (int i = 0; i < runs; ++i) {
        tFloorOpen.push_back(elapsedMs(floorOpen));
        kept.clear();
        tOpen.push_back(open());
        tFloorSum.push_back(elapsedMs(floorSum));
        tSum.push_back(elapsedMs(summary));
    }
    kept.clear();
    const double fm = median(tFloorMonth), m = median(tMonth);
    const double fo = median(tFloorOpen), o = median(tOpen), fs = median(tFloorSum), s = median(tSum);
    std::printf("account of %d rows, %d shown at first paint (live); this month %d rows\n", rows, shown, monthRows);
    std::printf("floor: one SELECT of the month's rows, kept       median %9.2f ms\n", fm);
    std::printf("open the account on This month (switch, paint)    median %9.2f ms (%.2f x floor, goal 2)\n", m, m / fm);
    std::printf("memory above idle (%.0f MB) on This month          %9.1f MB (goal 20)\n", idle, peakMonth - idle);
    std::printf("floor: one SELECT of the account's rows, kept     median %9.2f ms\n", fo);
    std::printf("open the account (switch, All Dates, paint)       median %9.2f ms (%.2f x floor, goal 3)\n", o, o / fo);
    std::printf("memory above idle (%.0f MB) on All Dates (first)   %9.1f MB (goal 150)\n", idle, peak - idle);
    std::printf("floor: one raw SELECT SUM                         median %9.2f ms\n", fs);
    std::printf("UpdateSummary                                     median %9.2f ms (%.2f x floor, goal 1.5)\n", s, s / fs);
    return 0;
}
