// Paths, identifiers and the two global-database modules.
#include "DataFolder.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include "data/UDataModMain.h"
#include "data/uDataGlob.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <thread>

using namespace kv::db;

TEST(Funcs, AddBackSlashAndPaths) {
    // Blank input gives an empty string rather than a lone slash. A path already ending in either
    // separator is kept as it is; otherwise "/" is appended even to a backslash path, so " C:\\x "
    // becomes "C:\\x/".
    const struct { const char *in, *out; } cases[] = {
        {"", ""}, {"   ", ""}, {" /data/x ", "/data/x/"}, {"/data/x/", "/data/x/"}, {"C:\\x\\", "C:\\x\\"}, {" C:\\x ", "C:\\x/"},
    };
    for (const auto &c : cases) EXPECT_EQ(AddBackSlash(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    kv::test::TempRoot root;
    // Under the temporary root, GetAppPath resolves below its ProgramData folder and turns the
    // caller's backslashes into slashes.
    EXPECT_EQ(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")), root.path() + "/ProgramData/Kestrova/DataMain/DATAMAIN.FDB");
    // An existing folder is found whatever letter case the caller uses.
    QDir().mkpath(root.path() + "/ProgramData/Kestrova/Datamain");
    // Once "Datamain" exists on disk, its spelling replaces the caller's "DataMain", while the
    // file name keeps the caller's case.
    EXPECT_EQ(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")), root.path() + "/ProgramData/Kestrova/Datamain/DATAMAIN.FDB");
    EXPECT_EQ(GetAddrBooksPath(), root.path() + "/Documents/Kestrova/Addrbooks/");

    // A data file's database, from its folder or its file, found whatever its letter case.
    const QString books = root.path() + "/Books";
    // "/mydata.fdb" is a folder whose name looks like a database file. It is treated as a folder,
    // and the Data.fdb inside it is returned.
    for (const char *folder : {"/Home", "/mydata.fdb"}) {
        QDir().mkpath(books + folder);
        QFile(books + folder + "/Data.fdb").open(QIODevice::WriteOnly);
    }
    // The inputs are trimmed, and trailing separators and backslashes are accepted. Folder and
    // file names take their on-disk case. A folder that does not exist gets "DATA.FDB" appended
    // without being created.
    const struct { QString in, out; } databases[] = {
        {books + "/Home", books + "/Home/Data.fdb"},
        {" " + books + "/home/ ", books + "/Home/Data.fdb"},
        {QString(books + "/HOME/DATA.FDB").replace(u'/', u'\\'), books + "/Home/Data.fdb"},
        {books + "/mydata.fdb", books + "/mydata.fdb/Data.fdb"},
        {books + "/Missing", books + "/Missing/DATA.FDB"},
    };
    for (const auto &c : databases) EXPECT_EQ(DataFileDatabase(c.in), c.out) << qPrintable(c.in);

    // Ids are 18 characters long. The first 15 characters of a later id never sort before those of
    // an earlier one, so consecutive calls stay in order on that prefix.
    const QString a = MakeUniqueID(), b = MakeUniqueID();
    EXPECT_EQ(a.size(), 18);
    EXPECT_NE(a, b);
    EXPECT_LE(a.left(15), b.left(15));
}

class GlobalDb : public ::testing::Test {
protected:
    // Each test starts from a global database in the root's DataMain folder that holds exactly one
    // 'Contacts' row. MATCHING (ENGLISH) makes repeated runs update that row instead of adding
    // another.
    void SetUp() override {
        QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
        path = GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB");
        ensureGlobalDatabase(path);
        auto c = kv::test::connectTo(path);
        // FRENCH is left empty so that a later test can check what Translate returns for a blank
        // translation.
        c->execute(QStringLiteral("UPDATE OR INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, TEST) VALUES ('Contacts', 'Kontakte', '', 'Contacts') MATCHING (ENGLISH)"));
    }
    kv::test::TempRoot root;
    QString path;
};

TEST_F(GlobalDb, TranslateLooksUpInsertsOnceAndRefusesUnknownLanguages) {
    TDMGlob g;
    // DatabasePath is given as the folder. OpenTables completes it to the DATAMAIN.FDB inside, yet
    // leaves the connection closed.
    g.DatabasePath = GetAppPath(QStringLiteral("DataMain"));
    g.OpenTables();
    EXPECT_EQ(g.DatabasePath, path);
    EXPECT_FALSE(g.IBDatabase1.connected());

    EXPECT_EQ(g.Translate(QStringLiteral("Contacts"), QStringLiteral("german")), "Kontakte");
    EXPECT_EQ(g.Translate(QStringLiteral("Contacts"), QStringLiteral("TEST")), "xxxxxxxx");
    // An empty translation gives the asterisks and adds no second row.
    EXPECT_EQ(g.Translate(QStringLiteral("Contacts"), QStringLiteral("french")), "*****");
    // The count of 2 below shows that "New&nbsp;phrase" is stored as "New phrase", so the
    // following lookup of "New phrase" finds that row and inserts nothing.
    EXPECT_EQ(g.Translate(QStringLiteral("New&nbsp;phrase"), QStringLiteral("german")), "*****");
    EXPECT_EQ(g.Translate(QStringLiteral("New phrase"), QStringLiteral("TEST")), "xxxxx");
    auto c = kv::test::connectTo(path);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM LANGUAGE WHERE ENGLISH IN ('Contacts', 'New phrase')")).toInt(), 2);

    // The language names a column; anything else is refused before any SQL is built.
    for (const char *bad : {"KLINGON", "", "GERMAN\" FROM RDB$DATABASE --", "ENGLISH, GERMAN"})
        EXPECT_THROW(g.Translate(QStringLiteral("Contacts"), QString::fromUtf8(bad)), DbError) << bad;
    g.CloseTables();
}

// Eight threads, each with its own module, ask for the same five missing phrases at once. A count
// of 5 rows proves that each phrase was inserted only once.
TEST_F(GlobalDb, TranslateFromManyThreadsInsertsAMissingPhraseOnce) {
    std::vector<std::thread> threads;
    // Both wrong translations and exceptions count as failures, and the threads increment the
    // counter concurrently.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            try {
                TDMGlob g;
                g.DatabasePath = path;
                g.OpenTables();
                for (int i = 0; i < 5; ++i)
                    if (g.Translate(QStringLiteral("Phrase %1").arg(i), QStringLiteral("GERMAN")) != u"*****") ++failures;
            } catch (...) {
                ++failures;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
    auto c = kv::test::connectTo(path);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM LANGUAGE WHERE ENGLISH STARTING WITH 'Phrase '")).toInt(), 5);
}

// A path into a folder that does not exist is kept exactly as given. Opening a table then throws
// DbError, and no database file is created.
TEST_F(GlobalDb, OpenTablesOnAMissingFileLeavesTheConnectionClosed) {
    TDMGlob g;
    g.DatabasePath = root.file(QStringLiteral("nowhere/datamain.fdb"));
    g.OpenTables();
    EXPECT_EQ(g.DatabasePath, root.file(QStringLiteral("nowhere/datamain.fdb")));
    EXPECT_FALSE(g.IBDatabase1.connected());
    EXPECT_THROW(g.TableSites.open(), DbError);
    EXPECT_FALSE(QFile::exists(g.DatabasePath));
}

// A pending append whose NAME is too long makes CloseTables throw, but only after every table and
// the connection have been closed.
TEST_F(GlobalDb, CloseTablesReportsAFailedPostAfterClosingEverything) {
    TDMGlob g;
    g.DatabasePath = path;
    g.OpenTables();
    g.TableCampaigns.open();
    g.TableCampaigns.append();
    // Appending fills ADID with an 18-character id, the same length MakeUniqueID produces.
    EXPECT_EQ(g.TableCampaigns.fieldByName(QStringLiteral("ADID")).asString().size(), 18);
    g.TableCampaigns.fieldByName(QStringLiteral("NAME")).setString(QString(51, u'n')); // too long
    // A second table, opened with a parameter, shows that the failed post does not stop the other
    // tables from closing.
    g.TableLanguage.setParam(QStringLiteral("ENGLISH"), QStringLiteral("Contacts"));
    g.TableLanguage.open();
    EXPECT_THROW(g.CloseTables(), DbError);
    EXPECT_FALSE(g.TableCampaigns.active());
    EXPECT_FALSE(g.TableLanguage.active());
    EXPECT_FALSE(g.IBDatabase1.connected());
}

TEST_F(GlobalDb, MainModuleDefaultsAndCurrencyFile) {
    // Without a DatabasePath set, OpenTables resolves to the fixture's DATAMAIN.FDB.
    TDMMain m;
    m.OpenTables();
    EXPECT_EQ(m.DatabasePath, path);
    m.TableQsite.open();
    m.TableQsite.append();
    EXPECT_EQ(m.TableQsite.fieldByName("CODE").asString(), "US");
    for (const char *f : {"PATHEXISTS", "MBACKUP", "REMINDBACK"}) EXPECT_EQ(m.TableQsite.fieldByName(f).asInteger(), 1) << f;
    EXPECT_EQ(m.TableQsite.fieldByName("REMINDDAYS").asInteger(), 7);
    EXPECT_EQ(m.TableQsite.fieldByName("LOCALEID").asInteger(), 2048);
    m.TableQsite.fieldByName("NAME").setString(QStringLiteral("home"));
    m.TableQsite.post();

    // CountryCode is set before the holiday is posted, so the stored row gets CODE 'ZA'. Its
    // SHOWDATE is stored in THEDATE as yyyyMMdd text.
    m.CountryCode = QStringLiteral("ZA");
    m.TableHoliday.open();
    m.TableHoliday.append();
    m.TableHoliday.fieldByName("SHOWDATE").setDateTime(QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    m.TableHoliday.post();
    auto c = kv::test::connectTo(path);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT THEDATE FROM HOLIDAY WHERE CODE = 'ZA'")).toString(), "20261216");

    m.TableCurrency.open();
    m.TableCurrency.append();
    m.TableCurrency.fieldByName("currcode").setString(QStringLiteral("ZAR"));
    m.TableCurrency.post();
    m.CloseTables();
    // Currency.bin is checked for in the DataMain folder after the currency row is posted and the
    // tables are closed.
    EXPECT_TRUE(QFile::exists(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/Currency.bin")));
}
