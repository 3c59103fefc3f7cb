#pragma once
// The global-database module of the web servers: the LANGUAGE lookup of the
// phone footer and the advertisement queries.
#include "Connection.h"
#include "SqlDataSet.h"

class TDMGlob {
public:
    TDMGlob();
    ~TDMGlob();

    kv::db::Connection IBDatabase1;
    QString DatabasePath;

    kv::db::Query TableServerAdmin{&IBDatabase1, QStringLiteral("TableServerAdmin")};
    kv::db::Query IBQuery1{&IBDatabase1, QStringLiteral("IBQuery1")};
    kv::db::Query TableLanguage{&IBDatabase1, QStringLiteral("TableLanguage")};
    kv::db::Query TableAds{&IBDatabase1, QStringLiteral("TableAds")};
    kv::db::Query TableSites{&IBDatabase1, QStringLiteral("TableSites")};
    kv::db::Table TableCampaigns{&IBDatabase1, QStringLiteral("CAMPAIGNS"), QStringLiteral("TableCampaigns")};
    kv::db::Table TableAdvertiser{&IBDatabase1, QStringLiteral("ADVERTISER"), QStringLiteral("TableAdvertiser")};

    // Proves the database and leaves the connection closed; swallows errors.
    void OpenTables();
    // Posts and closes every open query, then disconnects. Every step runs;
    // a failed post is raised once everything is closed.
    void CloseTables();
    QString GetNewUniqueID();
    QString Translate(const QString &text, const QString &language);
    QString TranslateSplit(const QString &text, const QString &language) { return text; }
    void QueryPrep(kv::db::Query &query, const QString &sql, bool prepare);
    void QueryExec(kv::db::Query &query, const QString &sql, bool prepare);

private:
    QList<kv::db::SqlDataSet *> queries();
};
