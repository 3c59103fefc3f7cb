// By-hand benchmark of the account register on the data file of 100,000
// transactions whose account "acc0" holds 60,000 of them:
// - the register of one month (PadGetTransactions through the method table,
//   frame included), against the one select of the month's rows;
// - the register of all 60,000 rows, against the one select of those rows,
//   with the resident memory before, at the peak and after the call; whole,
//   whole with its UTF-8, and handed on in parts as the web host sends it;
// - deleting 100 ticked rows (PadDeleteTrans: rows, split lines, notes and
//   the end balance in one transaction), against the one select of the 100
//   rows, on a copy of the data file so that the kept file stays whole.
// Each result is checked before its figure is printed.
// Usage: register-bench [runs (15)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "Money.h"
#include "data/ProfileVersion.h"
#include "data/Datamod.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using kv::db::Connection;
using kv::Money;

namespace {

// VmRSS or VmHWM of this process in MB.
double statusMb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

const QChar E(0xFF);
const char *const kLive = "(DELETED IS NULL OR DELETED <> 1)";

int fail(const char *what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 15;
    bench::prepareRoot();
    const QString name = bench::dataFile(100000, true);
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();
    // The data file is shared with other benchmarks and a web host may have
    // sessions on it: its users are left as they are (a host's logon as admin
    // with "bench" stores the password's hash itself).
    Connection::setPooling(true);

    auto reg = [&](const QString &file, const char *month, const char *year, const char *view) {
        TBudget b;
        return b.CallByName(QStringLiteral("PadGetTransactions"), {file, "b", "acc0", month, year, "pad", "", view, "", ""});
    };
    auto select = [&](const QString &where, const QVariantList &params) {
        c.startTransaction();
        const auto rows = c.rows(QStringLiteral("SELECT ACCOUNTID, TRANS_ID, NUM, CATID, CATEGORY, PAYEE, MEMO, PAYTYPE, AMOUNT, "
                                                "TRANSDATE FROM PERSONAL WHERE ") +
                                     where + QStringLiteral(" AND ") + QLatin1String(kLive) + QStringLiteral(" ORDER BY TRANSDATE"),
                                 params);
        c.commit();
        return rows;
    };
    auto sumOf = [](const QVector<QVariantList> &rows) {
        Money s;
        for (const QVariantList &r : rows) s += r[8].value<Money>();
        return s;
    };
    // The page's total net cell holds the net amount's digits.
    auto showsTotal = [](const QString &page, Money net) {
        QString digits = net.toFixed(2, u'.', u',', 3);
        if (digits.startsWith(u'-')) digits.remove(0, 1);
        const qsizetype total = page.lastIndexOf(QStringLiteral("<b>Total</b>"));
        return total >= 0 && page.indexOf(digits, total) >= 0;
    };

    // For scale: the frame alone, and the end-balance sum of acc0 alone.
    const double frameMs = bench::medianMs(runs, [&] {
        TBudget b;
        b.RunFramed(QString(), name, false, [](TDM &) { return QString(); });
    });
    const double balanceMs = bench::medianMs(runs, [&] {
        c.startTransaction();
        c.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND ") + QLatin1String(kLive));
        c.commit();
    });

    // ---- one month ----
    const QString monthWhere = QStringLiteral("ACCOUNTID = 'acc0' AND TRANSDATE >= DATE '2024-03-01' AND TRANSDATE < DATE '2024-04-01'");
    QVector<QVariantList> monthRows;
    QString monthPage;
    const double monthFloorA = bench::medianMs(runs, [&] { monthRows = select(monthWhere, {}); });
    const double monthMs = bench::medianMs(runs, [&] { monthPage = reg(name, "3", "2024", "list"); });
    const double monthFloorB = bench::medianMs(runs, [&] { monthRows = select(monthWhere, {}); });
    const double monthFloor = (monthFloorA + monthFloorB) / 2;
    if (monthRows.isEmpty() || monthPage.count(QStringLiteral("name=del ")) != monthRows.size() ||
        !showsTotal(monthPage, sumOf(monthRows)) || !monthPage.endsWith(QStringLiteral("|acc0|")))
        return fail("the month register does not show the month's rows and total");

    // ---- all months of the 60,000-row account ----
    const QString allWhere = QStringLiteral("ACCOUNTID = 'acc0'");
    QVector<QVariantList> allRows;
    const double allFloor = bench::medianMs(std::max(3, runs / 3), [&] { allRows = select(allWhere, {}); });
    const Money allSum = sumOf(allRows);
    const qsizetype allCount = allRows.size();
    allRows.clear();
    allRows.squeeze();
    double rssBefore = 0, rssPeak = 0, rssHeld = 0;
    qsizetype pageChars = 0;
    bool allOk = true;
    const double allMs = bench::medianMs(std::max(3, runs / 3), [&] {
        rssBefore = statusMb("VmRSS:");
        resetPeak();
        const QString page = reg(name, "undefined", "undefined", "all");
        rssHeld = statusMb("VmRSS:");
        rssPeak = statusMb("VmHWM:");
        pageChars = page.size();
        allOk = allOk && page.count(QStringLiteral("name=del ")) == allCount && showsTotal(page, allSum);
    });
    const double rssAfter = statusMb("VmRSS:");
    // What the web host held before it sent the reply in parts: the whole
    // text and its UTF-8, at once.
    double wholeBytesPeak = 0;
    {
        const double before = statusMb("VmRSS:");
        resetPeak();
        const QByteArray bytes = ResultBytes(TResultForm::Plain, reg(name, "undefined", "undefined", "all"));
        wholeBytesPeak = statusMb("VmHWM:") - before;
        allOk = allOk && bytes.size() > 0;
    }
    // As the web host sends it now: parts handed on as they are built (here
    // counted and dropped, where the host writes them to the client).
    double streamRssBefore = 0, streamPeak = 0;
    qint64 streamedBytes = 0;
    const double streamMs = bench::medianMs(std::max(3, runs / 3), [&] {
        streamRssBefore = statusMb("VmRSS:");
        resetPeak();
        TBudget b;
        qint64 n = 0;
        b.ReplySink = [&](const QByteArray &part) { n += part.size(); };
        n += b.CallByName(QStringLiteral("PadGetTransactions"),
                          {name, "b", "acc0", "undefined", "undefined", "pad", "", "all", "", ""})
                 .toUtf8()
                 .size();
        streamPeak = statusMb("VmHWM:");
        streamedBytes = n;
    });
    const qint64 liveAll = allCount;
    if (!allOk || allCount < 59000) return fail("the all-months register does not show every live row and the total");

    // ---- deleting 100 ticked rows, on a copy ----
    const QString copyName = name + QStringLiteral("del");
    const QString copyFolder = GetAddrBooksPath() + copyName;
    QDir(copyFolder).removeRecursively();
    QDir().mkpath(copyFolder);
    for (const QString &f : QDir(GetAddrBooksPath() + name).entryList(QDir::Files))
        QFile::copy(GetAddrBooksPath() + name + u'/' + f, copyFolder + u'/' + f);
    Connection d;
    SetParams(d, copyFolder + "/DATA.FDB");
    d.connect();
    const QVector<QVariantList> candidates =
        d.rows(QStringLiteral("SELECT TRANS_ID FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND ") + QLatin1String(kLive) +
               QStringLiteral(" ORDER BY TRANS_ID"));
    int batch = 0;
    auto nextIds = [&] {
        QStringList ids;
        for (int i = 0; i < 100; ++i) ids << candidates.at(batch * 100 + i)[0].toString();
        ++batch;
        return ids;
    };
    QStringList lastIds;
    const double deleteMs = bench::medianMs(runs, [&] {
        lastIds = nextIds();
        TBudget b;
        if (b.CallByName(QStringLiteral("PadDeleteTrans"), {copyName, QStringLiteral("del=") + lastIds.join(u',') + E, "acc0"}) !=
            u"deleted")
            std::fprintf(stderr, "delete did not answer deleted\n");
    });
    QVariantList idParams;
    for (const QString &id : lastIds) idParams << id;
    QString in = QStringLiteral("?");
    for (int i = 1; i < 100; ++i) in += QStringLiteral(", ?");
    const double deleteFloor = bench::medianMs(runs, [&] { select(QStringLiteral("TRANS_ID IN (") + in + u')', idParams); });
    // Every deleted batch is gone with its split lines; the balance is the live sum.
    d.startTransaction();
    const qint64 left = d.scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND ") + QLatin1String(kLive)).toLongLong();
    const qint64 orphans = d.scalar("SELECT COUNT(*) FROM PERSONALSPLIT S WHERE NOT EXISTS (SELECT 1 FROM PERSONAL P WHERE "
                                    "P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID)")
                                 .toLongLong();
    const Money stored = d.scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'acc0'").value<Money>();
    const Money live = d.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND ") + QLatin1String(kLive))
                           .value<Money>();
    d.commit();
    d.disconnect();
    Connection::releasePooled();
    QDir(copyFolder).removeRecursively();
    if (left != liveAll - qint64(batch) * 100 || orphans != 0 || stored != live)
        return fail("the deletions did not leave the expected rows, split lines and end balance");

    std::printf("account acc0: %lld live rows; March 2024: %lld rows\n", liveAll, (long long)monthRows.size());
    std::printf("month register, framed call        median %8.3f ms  %6.2f x its select (%.3f ms)\n", monthMs, monthMs / monthFloor,
                monthFloor);
    std::printf("all-months register, framed call   median %8.3f ms  %6.2f x its select (%.3f ms)\n", allMs, allMs / allFloor, allFloor);
    std::printf("  memory: %.1f MB before, peak %.1f MB, %.1f MB with the page held (%.1f MB of text), %.1f MB after; growth %.1f MB "
                "held, %.1f MB after\n",
                rssBefore, rssPeak, rssHeld, pageChars * 2 / 1048576.0, rssAfter, rssHeld - rssBefore, rssAfter - rssBefore);
    std::printf("  with the UTF-8 reply as well (the host's whole reply): peak %.1f MB above before\n", wholeBytesPeak);
    std::printf("all-months register in parts        median %8.3f ms  %6.2f x its select; %.1f MB of UTF-8 sent; peak %.1f MB above "
                "before (%.1f MB before)\n",
                streamMs, streamMs / allFloor, streamedBytes / 1048576.0, streamPeak - streamRssBefore, streamRssBefore);
    std::printf("delete of 100 ticked rows          median %8.3f ms  %6.2f x the select of the 100 rows (%.3f ms)\n", deleteMs,
                deleteMs / deleteFloor, deleteFloor);
    std::printf("for scale: the frame alone median %.3f ms; the sum of acc0's live rows median %.3f ms\n", frameMs, balanceMs);
    std::printf("check: %d batches deleted, no split line left without its transaction, ENDBALANCE %s = live sum\n", batch,
                qPrintable(stored.toString()));
    return 0;
}
