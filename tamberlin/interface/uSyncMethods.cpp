// The sync and data-file methods: SyncGetServer, SyncSetServer, GetDataPath,
// GetDataMainPath, GetDBFilename, GetDBRemotePath, DownloadDB, GetRemoteInfo
// and GetDBFilenameOnServer.
//
// The sync methods work on the sync copy alone, never on the data file; a
// table name from a request is taken only when it names one of the data
// file's datasets and the copy's database has that table. The sync password is
// stored sealed (StoredSecret.h, as the data file's other secrets) and never
// answered.
#include "interface/uSyncMethods.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/DataFileLocale.h"
#include "data/DataFileReplace.h"
#include "data/Datamod.h"
#include "DbError.h"
#include "SqlText.h"
#include "TableKeys.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "finance/GlobalSettings.h"
#include "Paths.h"
#include "data/ProfileVersion.h"
#include "data/StoredSecret.h"
#include "HttpRequest.h"
#include "Settings.h"
#include "data/UDMUpgrade.h"
#include "data/UDataModMain.h"
#include "interface/uInterface.h"
#include "data/uSync.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace {

// One folder name directly under the profiles root.
bool isFolderName(const QString &name) {
    return !name.trimmed().isEmpty() && !name.contains(u':') && kv::platform::isSafeName(name);
}

// The data file's folder when it exists, else an empty text (also for a sync
// copy's folder).
QString existingDataFolder(const QString &dataFile) {
    if (!isFolderName(dataFile) || IsSyncCopyFolder(dataFile)) return QString();
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + dataFile);
    return QFileInfo(folder).isDir() ? folder : QString();
}

// Fails the call unless userName is a user of the existing data file dataFile.
void checkSyncUser(const QString &dataFile, const QString &userName) {
    if (existingDataFolder(dataFile).isEmpty())
        throw EBudgetError(QStringLiteral("The data file \"%1\" does not exist").arg(dataFile), EBudgetError::InvalidArg);
    if (!UserNameRefusal(userName).isEmpty() || !FindLogonUserByName(dataFile, userName))
        throw EBudgetError(QStringLiteral("The user \"%1\" does not exist in the data file \"%2\"").arg(userName, dataFile),
                           EBudgetError::InvalidArg);
}

// A copy holds only what its user's computers stored in it: the rows the
// template brings (its categories, settings) go, in every table the sync
// carries.
void emptySyncedTables(const QString &database) {
    {
        kv::db::Connection db;
        db.setParams(kv::db::connectionParams(database));
        db.connect();
        db.startTransaction();
        db.scalar(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'SYNCAPPLY', '1') FROM RDB$DATABASE"));
        for (const QString &table : kv::db::dataFileTables())
            if (db.hasTable(table) && db.columnNames(table).contains(QStringLiteral("MODIFIED")))
                db.execute(QStringLiteral("DELETE FROM %1").arg(kv::db::sqlIdentifier(table)));
        db.commit();
        db.disconnect();
    }
    kv::db::Connection::releasePooled(database);
}

// The folder of dataFile's copy for userName, refused in words when the
// folder there is no copy the sync made for them.
QString checkedCopyFolder(const QString &dataFile, const QString &userName) {
    const QString name = SyncCopyFolderName(dataFile, userName);
    const QString folder = QFileInfo(SyncCopyDatabase(dataFile, userName)).path();
    if (QFileInfo::exists(folder) && !IsSyncCopyOf(name, dataFile, userName))
        throw EBudgetError(QStringLiteral("The folder \"%1\" holds another data file: the sync copy of \"%2\" for \"%3\" "
                                          "cannot be kept there")
                               .arg(name, dataFile, userName),
                           EBudgetError::InvalidArg);
    return folder;
}

// Makes the copy's folder, marked, when it is missing: the folder is built
// under another name and renamed into place whole, so that no call ever sees
// it unmarked; of two calls at once, the second finds the first's.
void makeCopyFolder(const QString &folder, const QString &dataFile, const QString &userName) {
    if (QFileInfo::exists(folder)) return;
    const QString building = GetAddrBooksPath() + QStringLiteral(".sync-") + MakeUniqueID();
    if (!QDir().mkpath(building)) throw EBudgetError(QStringLiteral("The sync folder cannot be made"));
    try {
        MarkSyncCopyFolder(building, dataFile, userName);
        // The stamp first: a copy in place is never without it.
        kv::db::writeVersionStamp(building, ModuleFileVersion());
    } catch (const std::exception &) {
        QDir(building).removeRecursively();
        throw EBudgetError(QStringLiteral("The sync folder cannot be made"));
    }
    if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(folder).constData()) != 0)
        QDir(building).removeRecursively();
    checkedCopyFolder(dataFile, userName);
}

// Creates the sync copy from the template DATA.FDB when it is missing, in a
// folder the sync made and marked for the data file and user, stamped with
// this build's version like a data file (ProfileVersion.h). Two calls at once
// both copy; only one copy is linked into place.
void EnsureSyncDataFile(const QString &dataFile, const QString &userName) {
    checkSyncUser(dataFile, userName);
    const QString folder = checkedCopyFolder(dataFile, userName);
    const QString db = SyncCopyDatabase(dataFile, userName);
    if (QFileInfo(db).isFile()) return;
    makeCopyFolder(folder, dataFile, userName);
    try {
        kv::db::ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
    } catch (const std::exception &) {
        // Another process may have built it at the same moment.
    }
    DataFileWorkFolder work(folder, QStringLiteral("sync"));
    const QString copy = work.path() + QStringLiteral("/DATA.FDB");
    if (!work.isValid() || !CopyTemplateDatabase(copy))
        throw EBudgetError(QStringLiteral("The sync copy cannot be made from the template"));
    emptySyncedTables(copy);
    // link() never replaces: a copy another call put in place first stays.
    if (::link(QFile::encodeName(copy).constData(), QFile::encodeName(db).constData()) != 0 && !QFileInfo(db).isFile())
        throw EBudgetError(QStringLiteral("The sync copy cannot be put in place"));
}

// The data file's dataset named name, when the sync copy has its table.
kv::db::Table *syncTable(TDM &dm, const QString &name) {
    kv::db::Table *t = dm.GetTableByName(name.trimmed());
    if (!t || t->connection() != &dm.IBDatabase1 || !SyncCarriesTable(t->tableName())) return nullptr;
    // Only a table with change stamps is carried (the reminders, say, are
    // written again from the events after an apply).
    return dm.IBDatabase1.hasTable(t->tableName()) &&
                   dm.IBDatabase1.columnNames(t->tableName()).contains(QStringLiteral("MODIFIED"))
               ? t
               : nullptr;
}

// The sync methods open and commit through the call's frame, whose module is
// on the sync copy (TSessionKind::SyncCopy).
// The list of deleted rows, which has no dataset of the module, when the
// copy has it.
bool isDeletionsTable(TDM &dm, const QString &name) {
    return name.trimmed().compare(SyncDeletedTable, Qt::CaseInsensitive) == 0 && dm.IBDatabase1.hasTable(SyncDeletedTable);
}

QString doSyncGetServer(TMethodCall &c, const TSyncGetServerArgs &a) {
    EnsureSyncDataFile(a.DataFromPath, a.Username);
    return c.Framed([&](TDM &dm) {
        QString text;
        int count = 0;
        // The rows the copy stored since LastSync, whenever they were made.
        if (kv::db::Table *t = syncTable(dm, a.Tablename)) {
            GetTableChanges(*t, count, a.LastSync, text, TSyncSince::Stored);
        } else if (isDeletionsTable(dm, a.Tablename)) {
            kv::db::Table deletions(&dm.IBDatabase1, SyncDeletedTable, QStringLiteral("TableSyncDeleted"));
            GetTableChanges(deletions, count, a.LastSync, text, TSyncSince::Stored);
        }
        return text;
    });
}

QString doSyncSetServer(TMethodCall &c, const TSyncSetServerArgs &a) {
    checkSyncUser(a.DataFromPath, a.Username);
    checkedCopyFolder(a.DataFromPath, a.Username);
    const QString db = SyncCopyDatabase(a.DataFromPath, a.Username);
    if (!QFileInfo(db).isFile())
        throw EBudgetError(QStringLiteral("The sync copy of \"%1\" for \"%2\" does not exist").arg(a.DataFromPath, a.Username),
                           EBudgetError::InvalidArg);
    QString data = a.TheData;
    data.replace(u'\t', u'\n');
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = data.split(lineBreak);
    // Its close reports nothing to the object context.
    return c.FramedUnreported([&](TDM &dm) {
        const QString tableName = SyncUnescapeValue(lines.value(0)).trimmed();
        if (!syncTable(dm, tableName) && !isDeletionsTable(dm, tableName))
            throw EBudgetError(QStringLiteral("The sync copy has no table \"%1\"").arg(tableName.left(60)),
                               EBudgetError::InvalidArg);
        int count = 0;
        dm.ApplyTableChanges(tableName, lines, count, true);
        // What the apply did beyond storing the rows (a document renumbered)
        // follows "True", one line each, for the user who synced.
        return (QStringList{QStringLiteral("True")} + dm.SyncNotes).join(QStringLiteral("\r\n"));
    });
}

// ---- paths ----

QString singleSlashes(QString path) {
    while (path.contains(QStringLiteral("//"))) path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

QString doGetDataPath(TMethodCall &, const TGetDataPathArgs &a) {
    return isFolderName(a.Profile) ? GetAddrBooksPath() + a.Profile : QString();
}

QString doGetDataMainPath(TMethodCall &, const TGetDataMainPathArgs &) {
    return GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
}

QString doGetDBFilename(TMethodCall &, const TGetDBFilenameArgs &a) {
    const QString folder = existingDataFolder(a.DataFromPath);
    if (folder.isEmpty()) return QString();
    return singleSlashes(kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/DATA.FDB")));
}

QString doGetDBRemotePath(TMethodCall &, const TGetDBRemotePathArgs &a) {
    return singleSlashes(existingDataFolder(a.DataFromPath));
}

QString doGetDBFilenameOnServer(TMethodCall &, const TGetDBFilenameOnServerArgs &) {
    return kv::platform::setting(QStringLiteral("SampleDataFileAddress")).trimmed();
}

// ---- remote sync settings ----

QString doGetRemoteInfo(TMethodCall &c, const TGetRemoteInfoArgs &a) {
    return c.Framed([&](TDM &dm) {
        const auto rows = dm.IBDatabase3.rows(
            QStringLiteral("SELECT FIRST 1 SYNCUSER, SYNCDATABASE FROM QSITE WHERE NAME = ?"), {a.DataFromPath});
        const QString user = rows.isEmpty() ? QString() : rows[0].value(0).toString();
        const QString database = rows.isEmpty() ? QString() : rows[0].value(1).toString();
        return kv::pipeFieldEscape(user) + QStringLiteral("||") + kv::pipeFieldEscape(database);
    });
}

// ---- the download ----

const QString kConnectError = QStringLiteral("Error: Could not connect to Kes-Trova");
const QString kReadError = QStringLiteral("Error: Could not read from Kes-Trova");

// The file downloaded into a work folder is a data file: it opens as a
// Firebird database and has the data file's main tables.
bool isDataFileDatabase(const QString &path) {
    bool ok = false;
    try {
        kv::db::Connection probe;
        probe.setParams(kv::db::connectionParams(path));
        probe.connect();
        ok = probe.hasTable(QStringLiteral("PERSONAL")) && probe.hasTable(QStringLiteral("ACCOUNTS")) &&
             probe.hasTable(QStringLiteral("CATEGORY"));
        probe.disconnect();
    } catch (const std::exception &) {
        ok = false;
    }
    kv::db::Connection::releasePooled(path);
    return ok;
}

// Downloads the file server's data file database into dataFile's folder and
// puts it in place of DATA.FDB (the old one kept as a dated backup). The
// transfer waits outside the caller's bounds (TBudget::WaitOutside).
QString downloadInto(TBudget &budget, const QString &dataFile, const QString &database) {
    const QString folder = existingDataFolder(dataFile);
    if (folder.isEmpty())
        throw EBudgetError(QStringLiteral("The data file \"%1\" does not exist").arg(dataFile), EBudgetError::InvalidArg);
    const QString base = kv::platform::setting(QStringLiteral("FileServerAddress")).trimmed();
    if (base.isEmpty() || !isFolderName(database)) return kConnectError;
    const QString url = base + kv::urlEncode(database) + QStringLiteral("/data.fdb");

    // What a killed download left goes first; this one's folder is held
    // until the call ends.
    try {
        ClearReplaceLeftovers(folder);
    } catch (const std::exception &) {
        // Tried again at the next call.
    }
    DataFileWorkFolder work(folder);
    if (!work.isValid()) return QStringLiteral("Error occurred ");
    const QString downloaded = work.path() + QStringLiteral("/DATA.FDB");
    QString status;
    try {
        budget.WaitOutside([&] { DownloadDataFile(url, status, downloaded); });
    } catch (const std::exception &) {
        return QStringLiteral("Error occurred ");
    }
    if (status != QLatin1String("Download complete")) return status;
    if (!isDataFileDatabase(downloaded))
        return QStringLiteral("Error: the file from Kes-Trova is not a data file; nothing was changed.");

    try {
        DataFileLock lock(folder);
        ObserveReplaceStep(QStringLiteral("locked"));
        DataFileReplacement how;
        how.keepOldDatabase = true;
        // The downloaded rows go into a copy of the template, so that the data
        // file has this build's layout whatever build made the download.
        how.build = [&](const QString &staging, const QString &) {
            if (!CopyTemplateDatabase(staging + QStringLiteral("/DATA.FDB")))
                throw std::runtime_error("the original database could not be copied");
            RunTableUpgrade(work.path(), staging);
            kv::db::Connection::releasePooled(downloaded);
        };
        ReplaceDataFile(lock, how);
    } catch (const EDataFileInUse &) {
        return QStringLiteral("Error: the data file is in use. Close it everywhere and try again; nothing was changed.");
    } catch (const std::exception &e) {
        return QStringLiteral("Error: the data file was not replaced: ") + QString::fromLocal8Bit(e.what());
    }
    return status;
}

// The locale the data file now in place was kept in (its GLOBALS row), or
// null when it names none.
QVariant downloadedLocale(const QString &dataFile) {
    const QString folder = existingDataFolder(dataFile);
    if (folder.isEmpty()) return {};
    return DataFileOwnLocaleAt(folder + QStringLiteral("/DATA.FDB"));
}

QString doDownloadDB(TMethodCall &c, const TDownloadDBArgs &a) {
    const QString user = FormValue(QStringLiteral("syncuser"), a.MyFrmVars);
    const QString pass = FormValue(QStringLiteral("syncpass"), a.MyFrmVars);
    const QString database = FormValue(QStringLiteral("syncdatabase"), a.MyFrmVars);
    if (!pass.isEmpty() && !IsStorableSettingsSecret(pass))
        return QStringLiteral("Error: the sync password can hold at most 25 letters, digits and signs");

    // The remote settings of a listed data file are stored first, as the page
    // posted them; an empty password keeps the stored one (written sealed
    // when it was stored in an earlier form). A data file not yet listed is
    // listed, with them, only once the downloaded file is in place.
    const QString sealedPass = pass.isEmpty() ? QString() : SealSecret(pass);
    bool listed = false;
    c.Framed([&](TDM &dm) {
        QString sql = QStringLiteral("UPDATE QSITE SET SYNCUSER = ?, SYNCDATABASE = ?");
        QVariantList params{user, database};
        QString sealed = sealedPass;
        if (sealed.isEmpty()) {
            const QString stored =
                dm.IBDatabase3.scalar(QStringLiteral("SELECT FIRST 1 SYNCPASS FROM QSITE WHERE NAME = ?"), {a.DataFromPath})
                    .toString();
            if (!IsSealedSecret(stored)) sealed = ResealSecret(stored);
        }
        if (!sealed.isEmpty()) {
            sql += QStringLiteral(", SYNCPASS = ?");
            params << sealed;
        }
        sql += QStringLiteral(" WHERE NAME = ?");
        params << a.DataFromPath;
        listed = dm.IBDatabase3.execute(sql, params) > 0;
        return QString();
    });
    const QString status = downloadInto(c.Budget(), a.DataFromPath, database);
    if (!listed && status == QLatin1String("Download complete"))
        c.Framed([&](TDM &dm) {
            // Listed meanwhile by another call: the settings go into that row.
            const bool withPass = !sealedPass.isEmpty();
            QVariantList params{user, database};
            if (withPass) params << sealedPass;
            if (dm.IBDatabase3.execute(QStringLiteral("UPDATE QSITE SET SYNCUSER = ?, SYNCDATABASE = ?") +
                                           (withPass ? QStringLiteral(", SYNCPASS = ?") : QString()) +
                                           QStringLiteral(" WHERE NAME = ?"),
                                       params << a.DataFromPath) != 0)
                return QString();
            // Listed as every data file is (the new row's defaults), in the
            // locale the downloaded file was kept in when this computer knows it.
            QMap<QString, QVariant> row;
            for (const auto &[column, value] : NewSiteDefaults()) row.insert(column, value);
            row.insert(QStringLiteral("NAME"), a.DataFromPath);
            row.insert(QStringLiteral("PATHNAME"), GetAddrBooksPath() + a.DataFromPath);
            row.insert(QStringLiteral("SYNCUSER"), user);
            row.insert(QStringLiteral("SYNCPASS"), sealedPass.isEmpty() ? QVariant() : QVariant(sealedPass));
            row.insert(QStringLiteral("SYNCDATABASE"), database);
            const QVariant fileLocale = downloadedLocale(a.DataFromPath);
            if (!fileLocale.isNull() &&
                dm.IBDatabase3.scalar(QStringLiteral("SELECT COUNT(*) FROM LOCALE WHERE LOCALEID = ?"), {fileLocale}).toInt() > 0)
                row.insert(QStringLiteral("LOCALEID"), fileLocale);
            QStringList marks(row.size(), QStringLiteral("?"));
            dm.IBDatabase3.execute(QStringLiteral("INSERT INTO QSITE (%1) VALUES (%2)").arg(row.keys().join(u','), marks.join(u',')),
                                   row.values());
            return QString();
        });
    return status;
}

} // namespace

QString SyncCopyDatabase(const QString &dataFile, const QString &userName) {
    if (!isFolderName(dataFile) || !UserNameRefusal(userName).isEmpty()) return QString();
    return GetAddrBooksPath() + SyncCopyFolderName(dataFile, userName) + QStringLiteral("/DATA.FDB");
}

void DownloadDataFile(const QString &url, QString &status, const QString &fileName) {
    status = kConnectError;
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    const bool plainAllowed = kv::platform::settingOn(QStringLiteral("FileServerAllowLoopbackHttp")) && kv::platform::isLoopbackHost(u.host());
    if (!u.isValid() || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && plainAllowed)))
        return;

    status = QStringLiteral("Error: Could not save file");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("Could not save file");
    kv::platform::HttpRequest request;
    request.url = u.toEncoded();
    request.connectMs = int(kv::platform::positiveSetting(QStringLiteral("FileServerConnectTimeoutMs"), 10000));
    request.totalMs = int(kv::platform::positiveSetting(QStringLiteral("FileServerTimeoutMs"), 1800000));
    request.lowSpeedSeconds = 60;
    request.maxRedirects = 5;
    request.protocols = plainAllowed ? "http,https" : "https";
    request.redirectProtocols = "https";
    request.failOnHttpError = true; // an HTTP error status writes nothing
    request.maxBody = kv::platform::positiveSetting(QStringLiteral("FileServerMaxBytes"), qint64(4) << 30, LLONG_MAX);
    qint64 written = 0;
    bool writeFailed = false;
    request.sink = [&](const char *data, size_t n) {
        if (file.write(data, qint64(n)) != qint64(n)) {
            writeFailed = true;
            return false;
        }
        written += qint64(n);
        return true;
    };
    const kv::platform::HttpReply reply = kv::platform::httpRequest(request);

    if (writeFailed) {
        status = QStringLiteral("Error: Could not write data");
        throw std::runtime_error("Could not write data");
    }
    using kv::platform::HttpFailure;
    switch (reply.failure) {
    case HttpFailure::None: break;
    case HttpFailure::CannotStart:
    case HttpFailure::CannotConnect: status = kConnectError; return;
    case HttpFailure::HttpError: status = kReadError + QStringLiteral(" (HTTP %1)").arg(reply.status); return;
    case HttpFailure::TooLarge: status = kReadError + QStringLiteral(" (the file is too large)"); return;
    default: status = kReadError; return;
    }
    if (reply.status != 200 || written == 0) {
        status = kReadError + QStringLiteral(" (HTTP %1)").arg(reply.status);
        return;
    }
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        status = QStringLiteral("Error: Could not write data");
        throw std::runtime_error("Could not write data");
    }
    file.close();
    status = QStringLiteral("Download complete");
}

void RegisterSyncMethods(TMethodBinder &b) {
    b.Bind<TSyncGetServerArgs>(doSyncGetServer);
    b.Bind<TSyncSetServerArgs>(doSyncSetServer);
    b.Bind<TGetDataPathArgs>(doGetDataPath);
    b.Bind<TGetDataMainPathArgs>(doGetDataMainPath);
    b.Bind<TGetDBFilenameArgs>(doGetDBFilename);
    b.Bind<TGetDBRemotePathArgs>(doGetDBRemotePath);
    b.Bind<TDownloadDBArgs>(doDownloadDB);
    b.Bind<TGetRemoteInfoArgs>(doGetRemoteInfo);
    b.Bind<TGetDBFilenameOnServerArgs>(doGetDBFilenameOnServer);
}
