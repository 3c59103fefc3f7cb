// The advertisement server's class: the method table, the call by name, the
// per-call frame and the request-text readers.
#include "uInterfaceAds.h"
#include "DBFuncs.h"
#include "ColumnWidths.h"
#include "DbError.h"
#include "data/AspVars.h"
#include "UniqueId.h"
#include "interface/uInterface.h"
#include <QFileInfo>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Calls a member of TAds with the texts of args as its parameters.
template <class... P, size_t... I>
QString invoke(TAds &ads, QString (TAds::*m)(P...), const QStringList &args, std::index_sequence<I...>) {
    return (ads.*m)(args.value(int(I))...);
}
template <class... P>
QString invoke(TAds &ads, QString (TAds::*m)(P...), const QStringList &args) {
    // index_sequence_for numbers the parameters 0..N-1, so GetImage(adverid, AdID) receives
    // args[0] and args[1] in that order.
    return invoke(ads, m, args, std::index_sequence_for<P...>{});
}

using TAdsCaller = QString (*)(TAds &, const QStringList &);

// Pairs a method's public description with a captureless lambda, stored as a plain function
// pointer, that unpacks the argument texts into the member call.
struct TAdsRow {
    TAdsMethodInfo info;
    TAdsCaller call;
};

const std::vector<TAdsRow> &rows() {
#define KV_ADS_PARAM_NAME(p) QStringLiteral(#p),
#define KV_ADS_ROW(dispid, name, access, ...) \
    TAdsRow{TAdsMethodInfo{dispid, QStringLiteral(#name), QStringList{KV_PP_MAP_SEQ(KV_ADS_PARAM_NAME, __VA_ARGS__)}, \
                           TAdsAccess::access}, \
            [](TAds &a, const QStringList &args) { return invoke(a, &TAds::name, args); }},
    // Built on first use and never changed; the macro turns each KV_IADS_METHODS entry into a row
    // with its parameter names made into strings, so rows keep interface order.
    static const std::vector<TAdsRow> table{KV_IADS_METHODS(KV_ADS_ROW)};
#undef KV_ADS_ROW
#undef KV_ADS_PARAM_NAME
    return table;
}

} // namespace

const std::vector<TAdsMethodInfo> &AdsMethodTable() {
    // Copies only the descriptions, so callers of the table never reach the call pointers.
    static const std::vector<TAdsMethodInfo> infos = [] {
        std::vector<TAdsMethodInfo> v;
        for (const TAdsRow &r : rows()) v.push_back(r.info);
        return v;
    }();
    return infos;
}

const TAdsMethodInfo *FindAdsMethod(const QString &name) {
    for (const TAdsMethodInfo &m : AdsMethodTable())
        if (m.Name.compare(name, Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

QString TAds::CallByName(const QString &name, const QStringList &args) {
    for (const TAdsRow &r : rows()) {
        if (r.info.Name.compare(name, Qt::CaseInsensitive) != 0) continue;
        // For example, "getads" with three texts raises "GetAds takes 4 arguments, not 3" before
        // anything runs.
        if (args.size() != r.info.Params.size())
            throw EAdsError(QStringLiteral("%1 takes %2 arguments, not %3").arg(r.info.Name).arg(r.info.Params.size()).arg(args.size()));
        return r.call(*this, args);
    }
    throw EAdsError(QStringLiteral("Unknown method: %1").arg(name));
}

// ---- the data module and the frame ----

void TDMDataAds::Open() {
    // DatabasePath comes in as the data folder and leaves as the database file's path.
    DatabasePath = AdsDatabaseFile(DatabasePath);
    if (!QFileInfo::exists(DatabasePath))
        throw EAdsError(QStringLiteral("The advertisement database %1 does not exist").arg(DatabasePath));
    IBDatabase1.setParams(kv::db::connectionParams(DatabasePath));
    IBDatabase1.connect();
    IBDatabase1.startTransaction();
}

void TDMDataAds::Close(bool commit) {
    if (commit) {
        IBDatabase1.commit();
    } else {
        try {
            // A failed rollback is swallowed so that the error that brought the call here is the
            // one that propagates.
            if (IBDatabase1.inTransaction()) IBDatabase1.rollback();
        } catch (...) {
        }
    }
    try {
        IBDatabase1.disconnect();
    } catch (...) {
        // A failed disconnect matters only after a commit; on the failure path it would hide the
        // first error.
        if (commit) throw;
    }
}

QString TAds::Framed(const std::function<QString(TDMDataAds &, const TAdsPaths &)> &worker, const QString &tooLong) {
    const TAdsPaths paths = GetRegPaths();
    constexpr int Attempts = 20;
    for (int attempt = 1;; ++attempt) {
        TDMDataAds dm;
        dm.DatabasePath = paths.DataPath;
        try {
            dm.Open();
            const QString result = worker(dm, paths);
            // A commit that throws DbError lands in the catch below, which rolls back and may
            // retry like any other conflict.
            if (Context) Context->SetComplete();
            dm.Close(true);
            return result;
        } catch (const kv::db::DbError &e) {
            dm.Close(false);
            if (kv::db::isValueTooLong(e)) return tooLong;
            // Errors other than a write conflict propagate unchanged; a conflict on the twentieth
            // attempt becomes a readable EAdsError.
            if (!kv::db::Connection::isWriteConflict(e) || attempt >= Attempts) {
                if (kv::db::Connection::isWriteConflict(e))
                    throw EAdsError(QStringLiteral("The data was changed by another call at the same time; try again"));
                throw;
            }
        } catch (...) {
            dm.Close(false);
            throw;
        }
        // The random wait's bound grows by 10 ms per attempt, spreading out callers that collided.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + kv::randomBelow(10 * attempt)));
    }
}

// ---- the request-text readers ----

QString ReadRequestVar(const QString &Name, const QString &Packed) { return GetValFromVars(Name, Packed); }

QString ReadRequestVarLast(const QString &Name, const QString &Packed) { return GetValFromVars(Name, Packed); }
