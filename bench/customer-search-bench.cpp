// By-hand benchmark of the document editor's contact search: GetCustFromSelect
// through the method table (frame included) on a data file of many contacts,
// for a text that many contacts hold (20 answered) and for one that none holds
// (every contact read), against the same select alone on an open attachment
// (the floor); for scale, also the empty frame.
// Usage: customer-search-bench [contacts (20000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/ProfileVersion.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using kv::db::Connection;

namespace {

// "contacts<n>": n contacts, every 5th of the company "Bolt Ltd <i>", each
// with a two-line invoice address.
QString buildDataFile(int contacts) {
    const QString name = QStringLiteral("contacts%1").arg(contacts);
    const QString folder = GetAddrBooksPath() + name;
    const QString data = folder + "/DATA.FDB";
    if (QFileInfo::exists(data)) {
        CheckProfileVersion(folder);
        return name;
    }
    QDir().mkpath(folder);
    kv::db::createDatabase(data, {"data", "data-seed"});
    kv::db::writeVersionStamp(folder, kv::db::productVersion());
    Connection c;
    SetParams(c, data);
    c.connect();
    c.startTransaction();
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                             "INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, ADDRINV) VALUES "
                             "(LPAD(: I, 18, '0'), 'mr', 'Name ' || : I, 'Surname \"' || MOD(: I, 97), "
                             "IIF(MOD(: I, 5) = 0, 'Bolt Ltd <i>', 'Company ' || : I), "
                             "'Street ' || : I || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Town'); I = I + 1; END END")
                  .arg(contacts));
    c.commit();
    return name;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    const QString name = buildDataFile(contacts);
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();

    const QString select = QStringLiteral(
        "SELECT FIRST 20 UNIQUE_ID, MR_MS, COMPANY, NAME, SURNAME, ADDRINV, ADDRDEL FROM ADDRBOOK "
        "WHERE LOWER(COMPANY) CONTAINING ? OR LOWER(NAME) CONTAINING ? OR LOWER(SURNAME) CONTAINING ? ORDER BY UNIQUE_ID");
    QString q;
    QVector<QVariantList> found;
    auto floorRun = [&] {
        c.startTransaction();
        found = c.rows(select, {q, q, q});
        c.commit();
    };
    QString answer;
    auto searchRun = [&] {
        TBudget b;
        answer = b.CallByName(QStringLiteral("GetCustFromSelect"), {name, "", "q=" + q + QChar(0xFF)});
    };
    auto emptyRun = [&] {
        TBudget b;
        b.RunFramed(QString(), name, false, [](TDM &) { return QString(); });
    };

    Connection::setPooling(true);
    const double emptyMs = bench::medianMs(runs, emptyRun);
    std::printf("%d contacts; empty frame: median %.3f ms\n", contacts, emptyMs);
    for (const char *text : {"bolt", "nobody"}) {
        q = QString::fromLatin1(text);
        const double floorBefore = bench::medianMs(runs, floorRun);
        const double searchMs = bench::medianMs(runs, searchRun);
        const double floorAfter = bench::medianMs(runs, floorRun);
        const double floor = (floorBefore + floorAfter) / 2;
        // The work timed gave the expected answer: valid JSON with the rows the floor found.
        QJsonParseError err;
        const QJsonArray result = QJsonDocument::fromJson(answer.toUtf8(), &err).object().value("result").toArray();
        const int expected = q == u"bolt" ? std::min(20, (contacts + 4) / 5) : 0;
        if (err.error != QJsonParseError::NoError || result.size() != expected || found.size() != expected) {
            std::fprintf(stderr, "check failed for q=%s: %lld objects, %lld rows\n", text, (long long)result.size(),
                         (long long)found.size());
            return 1;
        }
        std::printf("q=%-7s floor (the select alone): median %8.3f ms (%.3f before, %.3f after)\n", text, floor, floorBefore,
                    floorAfter);
        std::printf("q=%-7s GetCustFromSelect, framed:  median %8.3f ms  %6.2f x the floor\n", text, searchMs,
                    searchMs / floor);
    }
    return 0;
}
