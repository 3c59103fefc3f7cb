// The desktop data modules on real embedded data files in a temporary root.
#include "desktop/data/DeskDataModMain.h"
#include "desktop/data/DeskDatamod.h"
#include "Clock.h"
#include "desktop/data/UDMUser.h"
// Included after the desktop's data module on purpose: what a unit's TDM
// means must not depend on what was included before it.
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/data/DeskRegisterRows.h"
#include "desktop/widgets/WindowServices.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "data/LiveRows.h"
#include "TestSupport.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <gtest/gtest.h>

using kv::desktop::TDMUser;

// The units that work on the web side's data module take it whatever was
// included before them, so the desktop's module (derived from it) and the
// web side's both reach them.
static_assert(std::is_same_v<decltype(&kv::desktop::RegisterNumChoices), QStringList (*)(::TDM &)>);
// The split editor keeps the same rule: its constructor takes the global ::TDM by reference, so a
// kv::desktop::TDM binds to it through the base class.
static_assert(std::is_constructible_v<kv::desktop::TfrmSplit, ::TDM &, const kv::desktop::TWindowServices &,
                                      const QString &, const QString &, QWidget *>);

namespace {

// Each test gets a fresh temporary root with one data file, DATA.FDB in an address-book folder
// named Home.
class DeskModules : public ::testing::Test {
protected:
    void SetUp() override {
        folder = root.path() + QStringLiteral("/Documents/Kestrova/Addrbooks/Home");
        QDir().mkpath(folder);
        kv::test::makeDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data")});
    }
    // Counts USERS rows through a connection of its own. The condition is pasted into the SQL as
    // text: the default 1 = 1 counts every row, deleted ones included, while KV_LIVE_ROWS narrows
    // the count.
    int users(const QString &where = QStringLiteral("1 = 1")) {
        auto c = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
        return c->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE ") + where).toInt();
    }
    // Reads one boolean option from TableUser's current row; the module keeps a single options
    // row, as the record counts check.
    bool option(TDMUser &m, const char *name) { return m.TableUser.fieldByName(QString::fromLatin1(name)).asBoolean(); }

    kv::test::TempRoot root;
    QString folder;
};

} // namespace

TEST_F(DeskModules, UserModuleStartsWithDefaultOptionsAndKeepsThemAcrossRuns) {
    {
        // On a first run the module starts from one default row and reports no file error.
        TDMUser m;
        EXPECT_TRUE(m.FileErrors.isEmpty());
        EXPECT_EQ(m.TableUser.recordCount(), 1);
        EXPECT_TRUE(option(m, "ShowCloseDialog"));
        for (const char *f : {"RunAtStartup", "StartInTray", "CloseTotray"}) EXPECT_FALSE(option(m, f)) << f;
        EXPECT_TRUE(m.TableUser.fieldByName(QStringLiteral("MinToTray")).isNull());
        // An edit left pending is posted and saved when the module closes.
        m.TableUser.edit();
        m.TableUser.fieldByName(QStringLiteral("StartInTray")).setValue(true);
        m.TableUser.fieldByName(QStringLiteral("ShowCloseDialog")).setValue(false);
    }
    // The file is written by the first module's destruction at the end of the block, and the
    // second module reads both changed options back from it.
    EXPECT_TRUE(QFile::exists(GetAppPath(QStringLiteral("User.bin"))));
    TDMUser again;
    EXPECT_TRUE(again.FileErrors.isEmpty());
    EXPECT_EQ(again.TableUser.recordCount(), 1);
    EXPECT_TRUE(option(again, "StartInTray"));
    EXPECT_FALSE(option(again, "ShowCloseDialog"));
    // A logon reloads the file: an option changed since is not lost.
    again.TableUser.edit();
    again.TableUser.fieldByName(QStringLiteral("MinToTray")).setValue(true);
    // The edit is still pending when OpenTables runs. MinToTray is true afterwards and the row
    // count stays 1, so OpenTables keeps the pending change through the reload rather than
    // dropping it or adding a row.
    again.OpenTables(folder);
    EXPECT_EQ(again.TableUser.recordCount(), 1);
    EXPECT_TRUE(option(again, "MinToTray"));
    EXPECT_TRUE(option(again, "StartInTray"));
}

TEST_F(DeskModules, DamagedOptionFilesAreKeptAsideAndReported) {
    const QString userBin = GetAppPath(QStringLiteral("User.bin"));
    const QString adminBin = GetAppPath(QStringLiteral("Admin.bin"));
    QDir().mkpath(QFileInfo(userBin).absolutePath());
    // A file cut short, and one of another table's layout.
    {
        // A first module run writes valid User.bin and Admin.bin (OpenTables creates the latter),
        // which are then spoiled in two different ways.
        TDMUser m;
        m.OpenTables(folder);
    }
    // A table with the admin layout and one row, saved over User.bin: a well-formed file whose
    // fields are not TableUser's.
    kv::db::MemTable groups;
    groups.setFields(TDMUser::AdminFields());
    groups.open();
    groups.append();
    groups.fieldByName(QStringLiteral("GroupID")).setString(QStringLiteral("g1"));
    groups.post();
    groups.saveToFile(userBin); // User.bin now holds the group table
    // Admin.bin is cut to half its length; whole keeps the original bytes so the half kept aside
    // can be compared later.
    QFile a(adminBin);
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    const QByteArray whole = a.readAll();
    a.resize(whole.size() / 2);
    a.close();
    const QByteArray userBytes = [&] { QFile f(userBin); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // Construction reads only User.bin, so just one error appears here; OpenTables reads Admin.bin
    // and adds the second.
    TDMUser m;
    ASSERT_EQ(m.FileErrors.size(), 1);
    EXPECT_TRUE(m.FileErrors[0].contains(QStringLiteral("User.bin could not be read"))) << m.FileErrors[0].toStdString();
    EXPECT_TRUE(option(m, "ShowCloseDialog")); // the default row
    m.OpenTables(folder);
    ASSERT_EQ(m.FileErrors.size(), 2);
    EXPECT_TRUE(m.FileErrors[1].contains(QStringLiteral("Admin.bin could not be read"))) << m.FileErrors[1].toStdString();
    // A damaged Admin.bin leaves TableAdmin empty instead of making OpenTables fail.
    EXPECT_EQ(m.TableAdmin.recordCount(), 0);
    m.CloseTables();

    // Nothing of the damaged files was lost; fresh files took their places.
    QFile keptUser(userBin + QStringLiteral(".damaged")), keptAdmin(adminBin + QStringLiteral(".damaged"));
    // Each damaged file is renamed with a .damaged suffix and keeps its exact bytes: the group
    // table for User.bin, the first half for Admin.bin.
    ASSERT_TRUE(keptUser.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptUser.readAll(), userBytes);
    ASSERT_TRUE(keptAdmin.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptAdmin.readAll(), whole.left(whole.size() / 2));
    // A later module reports nothing at construction or at OpenTables, so the files written in
    // place of the damaged ones can be read.
    TDMUser clean;
    EXPECT_TRUE(clean.FileErrors.isEmpty());
    clean.OpenTables(folder);
    EXPECT_TRUE(clean.FileErrors.isEmpty());
}

TEST_F(DeskModules, UserModuleOpensTheDataFileByFolderOrDatabasePathAndAddsOneAdmin) {
    TDMUser m;
    // Constructing the module does not create Admin.bin; OpenTables does.
    EXPECT_FALSE(QFile::exists(GetAppPath(QStringLiteral("Admin.bin"))));
    m.OpenTables(folder);
    EXPECT_TRUE(QFile::exists(GetAppPath(QStringLiteral("Admin.bin")))); // created empty
    EXPECT_TRUE(m.TableUsers.active());
    EXPECT_FALSE(m.TableResource.active());
    EXPECT_TRUE(m.CBDataBase2.connected());
    // The empty data file gets exactly one user: the administrator row checked below by name, type
    // and both access flags.
    EXPECT_EQ(users(), 1);
    auto c = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
    const QString stored = c->scalar(QStringLiteral("SELECT MPASSWORD FROM USERS WHERE USERNAME = 'admin' AND USERTYPE = "
                                                    "'Administrator' AND ALLUSERACC = 1 AND ALLUSERSEL = 1"))
                               .toString();
    EXPECT_EQ(CheckLogonPassword(QStringLiteral("vopty"), stored), TPasswordMatch::Yes); // hashed, never clear
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT CHAR_LENGTH(USERID) FROM USERS")).toInt(), 18);
    c.reset();

    // The same file again, by its database path in another letter case: the
    // admin row is not added twice, and the connections follow the path.
    for (const QString &p : {folder + QStringLiteral("/data.FDB"), folder + QStringLiteral("/")}) {
        // Both a differently cased file name and the folder with a trailing slash reach the same
        // file, and the admin row count stays 1 after each reopening.
        m.OpenTables(p);
        EXPECT_EQ(m.TableUsers.recordCount(), 1) << p.toStdString();
        // The two path fields agree after each call, so both connections are on one file.
        EXPECT_EQ(m.DatabasePath1, m.DatabasePath2);
    }
    m.CloseTables();
    EXPECT_FALSE(m.TableUsers.active());
    EXPECT_EQ(users(), 1);

    // A file whose only user is deleted gets a live administrator; one with a
    // live user is left alone.
    auto d = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
    // Marks every user deleted from outside the module, while its tables are closed.
    d->execute(QStringLiteral("UPDATE USERS SET DELETED = 1"));
    d.reset();
    m.OpenTables(folder);
    m.CloseTables();
    // After one more open there is one live user (the new administrator) and two rows in all, so
    // the deleted row is kept rather than replaced.
    EXPECT_EQ(users(QStringLiteral(KV_LIVE_ROWS)), 1);
    EXPECT_EQ(users(), 2);
}

TEST_F(DeskModules, UserModuleRaisesForAMissingDataFile) {
    TDMUser m;
    EXPECT_ANY_THROW(m.OpenTables(root.path() + QStringLiteral("/nowhere")));
    EXPECT_FALSE(m.TableUsers.active());
}

namespace {
QString datamainFolder() { return GetAppPath(QStringLiteral("Datamain")); }

// Creates the Datamain folder under the application path and its global database. Every TDMMain
// test calls this first except the one that expects a missing database to throw.
void makeDatamain() {
    QDir().mkpath(datamainFolder());
    kv::db::ensureGlobalDatabase(datamainFolder() + QStringLiteral("/DATAMAIN.FDB"));
}
} // namespace

TEST_F(DeskModules, GlobalModuleOpensReopensAndKeepsTheCurrencyListBesideTheDatabase) {
    makeDatamain();
    {
        kv::desktop::TDMMain m;
        m.OpenTables(datamainFolder());
        // Given the folder, the module resolves DatabasePath to DATAMAIN.FDB inside it.
        EXPECT_EQ(m.DatabasePath, datamainFolder() + QStringLiteral("/DATAMAIN.FDB"));
        for (auto *t : m.tables()) EXPECT_TRUE(t->active()) << t->tableName().toStdString();
        // TableCurrency starts empty. It is kept in Currency.bin beside the database and written
        // when the module is destroyed, as checked after the block.
        EXPECT_TRUE(m.TableCurrency.active());
        EXPECT_EQ(m.TableCurrency.recordCount(), 0);
        m.TableCurrency.append();
        m.TableCurrency.fieldByName(QStringLiteral("currcode")).setString(QStringLiteral("ZAR"));
        m.TableCurrency.fieldByName(QStringLiteral("Symbol")).setString(QStringLiteral("R"));
        m.TableCurrency.post();

        // A row written by someone else is read back by ReopenTables.
        const int before = m.TableQsite.recordCount();
        // Another connection adds a QSITE row without the module's knowledge; PATHNAME takes the
        // data folder as a plain value.
        auto c = kv::test::connectTo(m.DatabasePath);
        c->execute(QStringLiteral("INSERT INTO QSITE (NAME, PATHNAME) VALUES (?, ?)"), {QStringLiteral("New"), folder});
        c.reset();
        QStringList shown;
        m.ShowMessage = [&](const QString &t) { shown << t; };
        m.ReopenTables();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        // ReopenTables rereads the tables from the database: the row count grows by one and the
        // new NAME can be located.
        EXPECT_EQ(m.TableQsite.recordCount(), before + 1);
        EXPECT_TRUE(m.TableQsite.locate(QStringLiteral("NAME"), QStringLiteral("New")));
        // Opened a second time (the main window's show), still one database.
        m.OpenTables(datamainFolder() + QStringLiteral("/"));
        EXPECT_TRUE(m.TableQsite.active());
    }
    // Currency.bin lands in the Datamain folder, not the application folder, and the next module
    // reads the ZAR row back from it.
    EXPECT_TRUE(QFile::exists(datamainFolder() + QStringLiteral("/Currency.bin")));
    EXPECT_FALSE(QFile::exists(GetAppPath(QStringLiteral("Currency.bin"))));
    kv::desktop::TDMMain again;
    again.OpenTables(datamainFolder());
    ASSERT_EQ(again.TableCurrency.recordCount(), 1);
    again.TableCurrency.first();
    EXPECT_EQ(again.TableCurrency.fieldByName(QStringLiteral("currcode")).asString(), "ZAR");
    EXPECT_EQ(again.TableCurrency.fieldByName(QStringLiteral("Symbol")).asString(), "R");
}

TEST_F(DeskModules, GlobalModuleReopenNamesATableItCannotOpenAndOpensTheOthers) {
    makeDatamain();
    kv::desktop::TDMMain m;
    m.OpenTables(datamainFolder());
    QStringList shown;
    m.ShowMessage = [&](const QString &t) { shown << t; };
    // The module's own connection is dropped first; HOLIDAY is then removed through another
    // connection.
    m.IBDatabase1.disconnect();
    kv::test::connectTo(m.DatabasePath)->execute(QStringLiteral("DROP TABLE HOLIDAY"));
    // ReopenTables reconnects. It names the one table it cannot open through ShowMessage, and each
    // of the other tables checked is active again.
    m.ReopenTables();
    EXPECT_EQ(shown, QStringList{QStringLiteral("HOLIDAY could not be opened")});
    EXPECT_FALSE(m.TableHoliday.active());
    for (auto *t : {&m.TableQsite, &m.TableLocale, &m.TableAds}) EXPECT_TRUE(t->active()) << t->tableName().toStdString();
}

TEST_F(DeskModules, GlobalModuleKeepsADamagedCurrencyFileAside) {
    makeDatamain();
    const QString file = datamainFolder() + QStringLiteral("/Currency.bin");
    {
        // Bytes that are not a saved table; the file is closed when the block ends, before the
        // module reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a table");
    }
    {
        // OpenTables reports the file once and leaves TableCurrency empty. The copy kept aside
        // still holds the original bytes after this module is destroyed.
        kv::desktop::TDMMain m;
        m.OpenTables(datamainFolder());
        ASSERT_EQ(m.FileErrors.size(), 1);
        EXPECT_TRUE(m.FileErrors[0].contains(QStringLiteral("Currency.bin could not be read")));
        EXPECT_EQ(m.TableCurrency.recordCount(), 0);
    }
    QFile kept(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a table"));
    // A later module opens without errors, so the Currency.bin that replaced the damaged one can
    // be read.
    kv::desktop::TDMMain clean;
    clean.OpenTables(datamainFolder());
    EXPECT_TRUE(clean.FileErrors.isEmpty());
}

TEST_F(DeskModules, GlobalModuleRaisesWhenTheDatabaseIsMissing) {
    kv::desktop::TDMMain m;
    // There is no makeDatamain call here, so there is no global database to open.
    EXPECT_ANY_THROW(m.OpenTables(root.path() + QStringLiteral("/nowhere")));
}

namespace {
// Records what the main data module asks of the main window and the
// notices it gives.
struct RecordingHost : kv::desktop::TDMHost {
    // Host calls and notices, in the order they arrive; changes holds the amount carried by each
    // BudgetAmountStored.
    QStringList calls;
    QList<kv::Money> changes;
    void SetLocaleId() override { calls << QStringLiteral("SetLocaleId"); }
    // Connects to the module's Notices. The lambdas capture this, so the host must outlive the
    // module; here it does, since it is declared before the module.
    void Follow(kv::desktop::TDM &dm) {
        QObject::connect(&dm.Notices, &kv::desktop::TDataNotices::RegisterRowPosted, [this] {
            calls << QStringLiteral("RegisterRowPosted");
        });
        QObject::connect(&dm.Notices, &kv::desktop::TDataNotices::BudgetAmountStored, [this](kv::Money change) {
            calls << QStringLiteral("BudgetAmountStored");
            changes << change;
        });
    }
};
} // namespace

TEST_F(DeskModules, MainModuleOpensClosesAndReopensOnAnotherDataFileCallingTheMainWindow) {
    makeDatamain();
    const QString second = root.path() + QStringLiteral("/Documents/Kestrova/Addrbooks/Second");
    QDir().mkpath(second);
    kv::test::makeDatabase(second + QStringLiteral("/DATA.FDB"), {QStringLiteral("data")});

    RecordingHost host;
    kv::desktop::TDM dm(&host);
    host.Follow(dm);
    // The folder is given in other letter cases: all upper case except a tail of
    // Kestrova/Addrbooks/home. DataFilePath and DataFolder still come back in the folder's real
    // spelling, the folder with a trailing slash.
    dm.IBDatabase1DataBasename = folder.toUpper().replace(QStringLiteral("/KESTROVA/ADDRBOOKS/HOME"),
                                                          QStringLiteral("/Kestrova/Addrbooks/home"));
    dm.OpenTables();
    EXPECT_EQ(dm.DataFilePath, folder + QStringLiteral("/DATA.FDB"));
    EXPECT_EQ(dm.DataFolder(), folder + QStringLiteral("/"));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("SetLocaleId")});

    // A posted transaction refreshes the summary; an amount is stored as it
    // is given (a "Payment" column negates what is typed in it, nothing else does).
    host.calls.clear();
    // Set before append so the new row takes account acc1, which the query at the end finds.
    dm.NewTransAccountID = QStringLiteral("acc1");
    dm.TablePersonal.append();
    dm.TablePersonal.fieldByName(QStringLiteral("AMOUNT")).setCurrency(kv::Money::fromInt(25));
    EXPECT_EQ(dm.TablePersonal.fieldByName(QStringLiteral("AMOUNT")).asCurrency(), kv::Money::fromInt(25));
    dm.TablePersonal.post();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("RegisterRowPosted")});

    // A changed budget amount: its notice, with the change of the stored amount.
    host.calls.clear();
    // Column k of TableMem is the month k - 1 after BudgetStartMonth: BUDGET2 here is February
    // 2026, as the final query checks.
    dm.BudgetStartMonth = QDate(2026, 1, 1);
    auto &m = dm.TableMem;
    m.append();
    m.fieldByName(QStringLiteral("CATID")).setString(QStringLiteral("cat1"));
    // The cat1 row is posted before BudgetUpdatesOff is cleared and raises no notice; only the two
    // amount edits are heard.
    m.post();
    dm.BudgetUpdatesOff = false;
    for (int amount : {40, 65}) {
        m.edit();
        m.fieldByName(QStringLiteral("BUDGET2")).setCurrency(kv::Money::fromInt(amount));
        m.post();
    }
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("BudgetAmountStored"), QStringLiteral("BudgetAmountStored")}));
    // Each notice carries new minus old: 0 to 40 gives 40, then 40 to 65 gives 25.
    EXPECT_EQ(host.changes, (QList<kv::Money>{kv::Money::fromInt(40), kv::Money::fromInt(25)}));
    dm.BudgetUpdatesOff = true;

    // Another data file: the budget rows stay, the tables follow the new file.
    dm.CloseTables();
    EXPECT_FALSE(dm.IBDatabase1.connected());
    // CloseTables disconnects the data file but keeps TableMem's rows, which survive the switch to
    // the second file.
    EXPECT_EQ(dm.TableMem.recordCount(), 1);
    dm.IBDatabase1DataBasename = second;
    dm.OpenTables();
    EXPECT_EQ(dm.TablePersonal.recordCount(), 0);
    EXPECT_EQ(dm.TableMem.recordCount(), 1);
    dm.CloseTables();

    auto c = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
    // The first file holds what was posted: the transaction's 25, and February's budget at 65, the
    // later amount.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT AMOUNT FROM PERSONAL WHERE ACCOUNTID = 'acc1'")).value<kv::Money>(),
              kv::Money::fromInt(25));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT AMOUNT FROM BUDGET WHERE CATID = 'cat1' AND TRANSDATE = '2026-02-01'"))
                  .value<kv::Money>(),
              kv::Money::fromInt(65));
}

TEST_F(DeskModules, GlobalModuleAbandonsAnEditAnotherUserHolds) {
    makeDatamain();
    kv::desktop::TDMMain m;
    m.OpenTables(datamainFolder());
    QStringList shown;
    m.ShowMessage = [&](const QString &t) { shown << t; };
    m.TableQsite.append();
    m.TableQsite.fieldByName(QStringLiteral("NAME")).setString(QStringLiteral("held"));
    EXPECT_TRUE(m.PostEdit(m.TableQsite));

    auto other = kv::test::connectTo(m.DatabasePath);
    // Another connection updates the row inside an open transaction and does not commit yet, so it
    // holds the row while the module edits it.
    other->startTransaction();
    other->execute(QStringLiteral("UPDATE QSITE SET CODE = 'ZA' WHERE NAME = 'held'"));
    m.IBDatabase1.beginSnapshot(); // no lock wait
    ASSERT_TRUE(m.TableQsite.locate(QStringLiteral("NAME"), QStringLiteral("held")));
    m.TableQsite.edit();
    m.TableQsite.fieldByName(QStringLiteral("CODE")).setString(QStringLiteral("DE"));
    // PostEdit reports false on the conflict instead of throwing, shows the message once and
    // cancels the edit.
    EXPECT_FALSE(m.PostEdit(m.TableQsite));
    EXPECT_EQ(shown, QStringList{QStringLiteral("This record is currently being edited by another user. Please try again later.")});
    EXPECT_FALSE(m.TableQsite.editing());
    m.IBDatabase1.endSnapshot(false);
    // Once the other connection commits, its ZA stands and the module's DE was never stored.
    other->commit();
    EXPECT_EQ(kv::test::connectTo(m.DatabasePath)->scalar(QStringLiteral("SELECT CODE FROM QSITE WHERE NAME = 'held'")).toString(), "ZA");
}
