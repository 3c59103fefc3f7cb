/*
 * Gives each test its own temporary data root with an advertisement database, and points the
 * server code at it through KESTROVA_ environment variables that TearDown removes again. Tests
 * then write rows with advertiser() and campaign(), whose defaults the tests' expected answers
 * rely on. They read single values back through value() on the fixture's own connection.
 */
#pragma once
// An advertisement database in a temporary data root, with the settings that
// point the server at it (AdsSiteURL "http://ads.test/"), and helpers that
// write rows the way a test needs them.
#include "DataFolder.h"
#include "TestSupport.h"
#include "uInterfaceAds.h"
#include <QDir>
#include <gtest/gtest.h>

namespace kv::test {

class AdsFixture : public ::testing::Test {
protected:
    // The variables are set before the database is created and opened, and the ads folder must
    // exist before ensureAdsDatabase writes ADS.FDB into it.
    void SetUp() override {
        root = std::make_unique<TempRoot>();
        qputenv("KESTROVA_ADSDATAPATH", root->file(QStringLiteral("ads")).toUtf8());
        qputenv("KESTROVA_ADSSITEURL", "http://ads.test/");
        qputenv("KESTROVA_ADSIMAGEPATH", root->file(QStringLiteral("images")).toUtf8());
        QDir().mkpath(root->file(QStringLiteral("ads")));
        kv::db::ensureAdsDatabase(dbFile());
        db = connectTo(dbFile());
    }
    // Connections, pooled ones included, are dropped before the variables go and before the root,
    // with the database file in it, is deleted.
    void TearDown() override {
        db.reset();
        kv::db::Connection::releasePooled();
        qunsetenv("KESTROVA_ADSDATAPATH");
        qunsetenv("KESTROVA_ADSSITEURL");
        qunsetenv("KESTROVA_ADSIMAGEPATH");
        root.reset();
    }
    QString dbFile() const { return root->file(QStringLiteral("ads/ADS.FDB")); }

    // A verified advertiser with funds received (one FUNDS row) and FUNDSAVAIL
    // equal to them.
    void advertiser(const QString &id, const QString &funds = QStringLiteral("100"),
                    const QString &username = QString()) {
        db->execute(QStringLiteral("INSERT INTO ADVERTISER (ADVERID, USERNAME, EMAIL, VERIFIED, FUNDSAVAIL) VALUES (?, ?, ?, 1, ?)"),
                    {id, username.isEmpty() ? id : username, id + QStringLiteral("@x.test"), funds});
        db->execute(QStringLiteral("INSERT INTO FUNDS (ADVERID, DATEPAID, AMOUNT, REFERENCE) VALUES (?, CURRENT_TIMESTAMP, ?, 'r')"),
                    {id, funds});
    }
    // Defaults: headline "Head", weight 0, site shop.example/buy, status "active", LINE1 "Line
    // one", an empty IMAGENAME and a budget of 10.
    void campaign(const QString &adid, const QString &adverid, const QString &headline = QStringLiteral("Head"),
                  const QVariant &weight = 0, const QString &website = QStringLiteral("shop.example/buy"),
                  const QString &status = QStringLiteral("active")) {
        db->execute(QStringLiteral("INSERT INTO CAMPAIGNS (ADID, ADVERID, NAME, HEADLINE, LINE1, WEBSITE, STATUS, WEIGHT, "
                                   "IMAGENAME, BUDGETTOTAL) VALUES (?, ?, ?, ?, 'Line one', ?, ?, ?, '', 10)"),
                    {adid, adverid, QStringLiteral("Name ") + adid, headline, website, status, weight});
    }
    QVariant value(const QString &sql, const QVariantList &params = {}) { return db->scalar(sql, params); }

    std::unique_ptr<TempRoot> root;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace kv::test
