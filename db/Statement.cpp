/*
 * Wraps a Firebird DSQL statement. prepare turns :NAME parameters into ?, has the engine describe
 * the result columns and the parameters, and sets up one buffer per column and per parameter in
 * Impl. execute converts each QVariant to the form its described parameter type needs, then either
 * opens a cursor for a select or runs the statement and sums the rows it changed. fetch copies the
 * current cursor row from the output buffers into QVariants, reading blobs through their IDs.
 * Engine failures become DbError through checkStatus; a process-wide counter tracks prepares, and
 * an optional observer hears when a locking select starts and ends.
 */
#include "Statement.h"
#include "Connection.h"
#include "FirebirdEnv.h"
#include "Money.h"
#include "SqlText.h"
#include <ibase.h>
#include <QDate>
#include <QRegularExpression>
#include <QDateTime>
#include <QTime>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv::db {

// Does nothing unless the vector reports an error (first word 1, second nonzero). Otherwise every
// message fb_interpret yields is joined by newlines, prefixed with context when given, and thrown
// as DbError with the engine's SQL code and the first error code.
void checkStatus(const long *statusIn, const QString &context) {
    const ISC_STATUS *status = reinterpret_cast<const ISC_STATUS *>(statusIn);
    if (!(status[0] == 1 && status[1] > 0)) return;
    long gds = long(status[1]);
    int sqlcode = int(isc_sqlcode(status));
    QString msg;
    char buf[1024];
    const ISC_STATUS *p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.isEmpty()) msg += u'\n';
        msg += QString::fromUtf8(buf);
    }
    if (!context.isEmpty()) msg = context + QStringLiteral(": ") + msg;
    throw DbError(msg, sqlcode, gds);
}

namespace {

// Character set IDs, compared with the low byte of a text column's sqlsubtype in prepare.
constexpr int kUtf8CharsetId = 4;
constexpr int kOctetsCharsetId = 1;

// Owns a zeroed XSQLDA with room for n variables, at least one; alloc discards what was there, so
// a grown descriptor must be described again.
struct Xsqlda {
    std::vector<char> mem;
    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(mem.data()); }
    void alloc(int n) {
        if (n < 1) n = 1;
        mem.assign(XSQLDA_LENGTH(n), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = short(n);
    }
};

// Days between 17 Nov 1858 (Firebird's day zero) and the Julian day number.
constexpr qint64 kMjdOffset = 2400001;

// 2000-01-01 is Julian day 2451545, stored as 51544. ISC_TIME counts tenths of a millisecond, so
// 10:00 (36000000 ms) is stored as 360000000.
ISC_DATE toIscDate(const QDate &d) { return ISC_DATE(d.toJulianDay() - kMjdOffset); }
QDate fromIscDate(ISC_DATE d) { return QDate::fromJulianDay(qint64(d) + kMjdOffset); }
ISC_TIME toIscTime(const QTime &t) { return ISC_TIME(qint64(t.msecsSinceStartOfDay()) * 10); }
QTime fromIscTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

// Only words for the badValue message.
QString sqlTypeName(int t) {
    switch (t) {
    case SQL_VARYING: case SQL_TEXT: return "text";
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: return "number";
    case SQL_TYPE_DATE: case SQL_TIMESTAMP: case SQL_TYPE_TIME: return "date";
    default: return "value";
    }
}

// ---- binding one parameter -----------------------------------------------------
// Each bind* fills the parameter's buffer from its value (never NULL) and sets
// the wire type it is sent as; a value the column cannot take raises DbError.

struct Param {
    XSQLVAR &var;
    std::vector<char> &buf;
    const QVariant &value;
    short type; // the parameter's own type, as described by the engine
    int index;
    const QStringList &names;

    // A "?" parameter has no name, so it is named by its 1-based position, e.g. "2".
    QString name() const { return names.value(index).isEmpty() ? QString::number(index + 1) : names.value(index); }
    int metaType() const { return value.metaType().id(); }
    DbError badValue() const {
        return DbError(QStringLiteral("The value \"%1\" is not a valid %2 for parameter %3")
                           .arg(value.toString().left(40), sqlTypeName(type), name()));
    }
};

template <class T> void putValue(std::vector<char> &buf, const T &value) {
    buf.assign(sizeof value, 0);
    std::memcpy(buf.data(), &value, sizeof value);
}

void bindNull(const Param &p) {
    // The indicator set by execute marks the value NULL, but sqldata must still point at a buffer
    // at least as large as the column's value.
    p.buf.assign(std::max<int>(p.var.sqllen + 2, 8), 0);
    p.var.sqldata = p.buf.data();
}

// A blob is written to the database first; the parameter carries its ID.
void bindBlob(const Param &p, Connection &conn) {
    // A QByteArray is written as it is, any other value as its text in UTF-8; an empty value makes
    // an empty blob, since the loop below does not run.
    const QByteArray bytes = p.metaType() == QMetaType::QByteArray ? p.value.toByteArray() : p.value.toString().toUtf8();
    ISC_STATUS_ARRAY st;
    isc_blob_handle bh = 0;
    ISC_QUAD id;
    isc_create_blob2(st, conn.dbHandle(), conn.trHandle(true), &bh, &id, 0, nullptr);
    checkStatus(st);
    // 70000 bytes go as segments of 32768, 32768 and 4464.
    for (qsizetype off = 0; off < bytes.size(); off += 32768) {
        unsigned short n = static_cast<unsigned short>(std::min<qsizetype>(32768, bytes.size() - off));
        isc_put_segment(st, &bh, n, bytes.constData() + off);
        // A failed segment cancels the half-written blob before the error is thrown.
        if (st[0] == 1 && st[1]) { ISC_STATUS_ARRAY s2; isc_cancel_blob(s2, &bh); checkStatus(st); }
    }
    isc_close_blob(st, &bh);
    checkStatus(st);
    // The parameter keeps its blob type; only the ID goes in its buffer.
    putValue(p.buf, id);
}

// SMALLINT, INTEGER, BIGINT and NUMERIC: sent as a BIGINT of the column's
// scale; the engine checks the range of the column.
void bindNumber(const Param &p) {
    const QVariant &val = p.value;
    const int mt = p.metaType();
    // sqlscale is negative for NUMERIC: NUMERIC(18,2) has -2, so scale is 2, the decimals the sent
    // integer carries.
    const int scale = -p.var.sqlscale;
    // A NUMERIC column takes exactly the values an amount can hold: anything
    // else would not read back (see fetch).
    auto outOfRange = [&]() {
        return DbError(QStringLiteral("The value \"%1\" for parameter %2 is outside the range of amounts (%3 to %4)")
                           .arg((mt == qMetaTypeId<kv::Money>() ? val.value<kv::Money>().toString() : val.toString()).left(40),
                                p.name(), kv::Money::min().toString(), kv::Money::max().toString()));
    };
    int64_t iv = 0;
    try {
        if (mt == qMetaTypeId<kv::Money>()) {
            iv = val.value<kv::Money>().toScaled(scale);
        } else if (mt == QMetaType::Double || mt == QMetaType::Float) {
            const double dv = val.toDouble();
            if (!std::isfinite(dv)) throw p.badValue();
            if (scale == 0) {
                // The bounds of a signed 64-bit integer as doubles. llround rounds halves away
                // from zero, so 2.5 is sent as 3.
                if (dv >= 9223372036854775808.0 || dv < -9223372036854775808.0) throw p.badValue();
                iv = std::llround(dv);
            } else {
                iv = kv::Money::fromDouble(dv).toScaled(scale);
            }
        } else if (mt == QMetaType::Bool) {
            iv = kv::Money::fromInt(val.toBool() ? 1 : 0).toScaled(scale);
        } else if (mt == QMetaType::QString) {
            bool tooLarge = false;
            // tooLarge tells a number too big for an amount from text that is no number at all, so
            // each gets its own message.
            auto m = kv::Money::parse(val.toString(), u'.', u',', &tooLarge);
            if (tooLarge) throw outOfRange();
            if (!m) throw p.badValue();
            iv = m->toScaled(scale);
        } else {
            bool ok = false;
            const qlonglong whole = val.toLongLong(&ok);
            if (!ok) throw p.badValue();
            // With scale 0 the whole number goes through unchanged.
            iv = scale == 0 ? whole : kv::Money::fromInt(whole).toScaled(scale);
        }
    } catch (const kv::MoneyOverflow &) {
        throw outOfRange();
    }
    // The low bit of sqltype marks the variable nullable, so the engine reads its indicator;
    // sqlscale stays as described, so iv is read at the column's scale.
    p.var.sqltype = SQL_INT64 | 1;
    p.var.sqllen = 8;
    putValue(p.buf, iv);
}

// FLOAT and DOUBLE PRECISION: sent as a double.
void bindFloat(const Param &p) {
    double dv;
    if (p.metaType() == qMetaTypeId<kv::Money>()) {
        dv = p.value.value<kv::Money>().toDouble();
    } else {
        bool ok = false;
        dv = p.value.toDouble(&ok);
        if (!ok) throw p.badValue();
    }
    p.var.sqltype = SQL_DOUBLE | 1;
    p.var.sqllen = 8;
    putValue(p.buf, dv);
}

// DATE, TIME and TIMESTAMP from a QDate, QTime, QDateTime or an ISO text;
// the column keeps the part of its type.
void bindDate(const Param &p) {
    const QVariant &val = p.value;
    const int mt = p.metaType();
    QDateTime dt;
    // A bare date becomes midnight and a bare time is put on Firebird's day zero, so a TIMESTAMP
    // column gets 1858-11-17 with that time.
    if (mt == QMetaType::QDate) dt = QDateTime(val.toDate(), QTime(0, 0));
    else if (mt == QMetaType::QTime) dt = QDateTime(QDate(1858, 11, 17), val.toTime());
    else if (mt == QMetaType::QDateTime) dt = val.toDateTime();
    else if (mt == QMetaType::QString) {
        // Text is tried as an ISO date-time with milliseconds, then as an ISO date at midnight; a
        // value of any other type stays invalid and is refused.
        dt = QDateTime::fromString(val.toString(), Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime(QDate::fromString(val.toString(), Qt::ISODate), QTime(0, 0));
    }
    if (!dt.isValid()) throw p.badValue();
    // sqltype is left as described, so the value goes in the column's own layout.
    if (p.type == SQL_TYPE_DATE) putValue(p.buf, toIscDate(dt.date()));
    else if (p.type == SQL_TYPE_TIME) putValue(p.buf, toIscTime(dt.time()));
    else putValue(p.buf, ISC_TIMESTAMP{toIscDate(dt.date()), toIscTime(dt.time())});
}

// One byte, 1 or 0.
void bindBoolean(const Param &p) { p.buf.assign(1, p.value.toBool() ? 1 : 0); }

// Text, and parameters of no known type: sent as a VARCHAR in UTF-8.
void bindText(const Param &p) {
    const QVariant &val = p.value;
    const int mt = p.metaType();
    QByteArray bytes;
    // Other types are turned into text here and left to the engine to convert to the parameter's
    // type.
    if (mt == qMetaTypeId<kv::Money>()) bytes = val.value<kv::Money>().toString().toUtf8();
    else if (mt == QMetaType::QDateTime) bytes = val.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    else if (mt == QMetaType::QDate) bytes = val.toDate().toString(Qt::ISODate).toUtf8();
    else if (mt == QMetaType::QByteArray) bytes = val.toByteArray();
    else bytes = val.toString().toUtf8();
    // Longer than any text column holds: refused as the engine refuses a
    // value longer than its column, so that every caller answers it alike.
    if (bytes.size() > 32765)
        throw DbError(QStringLiteral("arithmetic exception, numeric overflow, or string right truncation\n"
                                     "-string right truncation\n-Text too long for parameter %1")
                          .arg(p.name()),
                      -802, isc_arith_except);
    // VARCHAR layout: a 2-byte length, then the bytes; "abc" makes a 5-byte buffer starting with
    // 3.
    p.var.sqltype = SQL_VARYING | 1;
    p.var.sqllen = short(bytes.size());
    // A text parameter keeps its own subtype, restored on every execute; a parameter of any other
    // type gets the text marked as UTF-8.
    if (p.type != SQL_VARYING && p.type != SQL_TEXT) p.var.sqlsubtype = kUtf8CharsetId;
    p.buf.assign(bytes.size() + 2, 0);
    const short len = short(bytes.size());
    std::memcpy(p.buf.data(), &len, 2);
    std::memcpy(p.buf.data() + 2, bytes.constData(), bytes.size());
}

// True when a select locks the rows it reads (WITH LOCK), which the engine
// reports as a plain select: words in quoted texts and comments do not count.
bool locksRows(const QString &sql) {
    QString bare;
    bare.reserve(sql.size());
    for (int i = 0; i < sql.size(); ++i) {
        if (int j = sqlSkipQuotedOrComment(sql, i); j >= 0) {
            bare += u' ';
            i = j;
        } else {
            bare += sql[i];
        }
    }
    static const QRegularExpression withLock(QStringLiteral("\\bWITH\\s+LOCK\\b"), QRegularExpression::CaseInsensitiveOption);
    return withLock.match(bare).hasMatch();
}

} // namespace

struct Statement::Impl {
    Xsqlda in, out;
    // Buffers for output columns and input parameters.
    std::vector<std::vector<char>> outBufs;
    std::vector<short> outInds;
    std::vector<std::vector<char>> inBufs;
    std::vector<short> inInds;
    // The bind functions overwrite sqltype, sqllen, sqlscale and sqlsubtype of a parameter, so the
    // described values are kept here and put back before every execute.
    std::vector<short> inOrigType, inOrigLen, inOrigScale, inOrigSubType;
};

namespace {
// Raised before the engine prepares, so failed prepares count too.
std::atomic<long long> g_prepares{0};
} // namespace

long long Statement::preparesDone() { return g_prepares.load(std::memory_order_relaxed); }

namespace {
// Called with false before a WITH LOCK select runs and with true once its cursor is read to the
// end; setLockObserver replaces it whole.
std::function<void(bool)> g_lockObserver;
} // namespace

void Statement::setLockObserver(std::function<void(bool taken)> observer) { g_lockObserver = std::move(observer); }

Statement::Statement(Connection &conn) : conn_(&conn), d_(std::make_unique<Impl>()) {}

Statement::~Statement() {
    // A destructor must not throw, so a failure to free the statement is dropped.
    try { unprepare(); } catch (...) {}
}

// "A = :id AND B = ? AND C = 'x:y'" becomes "A = ? AND B = ? AND C = 'x:y'" with names ID and an
// empty one; the colon in the literal is kept. A colon not followed by a letter or underscore, as
// in "::", is copied.
QString Statement::convertNamedParams(const QString &sql, QStringList *names) {
    QString out;
    out.reserve(sql.size());
    int n = sql.size();
    for (int i = 0; i < n; ++i) {
        QChar c = sql[i];
        if (int j = sqlSkipQuotedOrComment(sql, i); j >= 0) {
            // Quoted texts and comments are copied as they stand.
            out += sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$')) ++j;
            // Names are uppercased, so lookups by name can ignore case; names may be null when
            // only the converted text is wanted.
            if (names) names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            // The loop's ++i then resumes at the first character after the name.
            i = j - 1;
        } else if (c == u'?') {
            if (names) names->append(QString());
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

void Statement::prepare(const QString &sqlIn) {
    // The old handle and any open cursor go first.
    unprepare();
    ensureFirebirdEnvironment();
    if (!conn_->connected()) throw DbError(QStringLiteral("The database is not connected"));
    paramNames_.clear();
    QString sql = convertNamedParams(sqlIn, &paramNames_);
    QByteArray utf8 = sql.toUtf8();
    ISC_STATUS_ARRAY st;
    isc_stmt_handle h = 0;
    isc_dsql_allocate_statement(st, conn_->dbHandle(), &h);
    checkStatus(st);
    handle_ = h;
    // Room for twenty columns at first; a wider result is described again below with room for all.
    d_->out.alloc(20);
    g_prepares.fetch_add(1, std::memory_order_relaxed);
    isc_dsql_prepare(st, conn_->trHandle(false), &handle_, 0, utf8.constData(), SQL_DIALECT_V6, d_->out.da());
    // The allocated handle is dropped before the error is thrown, so the statement stays
    // unprepared.
    if (st[0] == 1 && st[1] > 0) {
        ISC_STATUS_ARRAY st2;
        isc_dsql_free_statement(st2, &handle_, DSQL_drop);
        handle_ = 0;
        checkStatus(st);
    }
    if (d_->out.da()->sqld > d_->out.da()->sqln) {
        int n = d_->out.da()->sqld;
        d_->out.alloc(n);
        isc_dsql_describe(st, &handle_, SQL_DIALECT_V6, d_->out.da());
        checkStatus(st);
    }
    // Statement type.
    char item = isc_info_sql_stmt_type;
    char info[16];
    isc_dsql_sql_info(st, &handle_, 1, &item, sizeof info, info);
    checkStatus(st);
    // The reply is the item, a 2-byte little-endian length, then a value of that length.
    if (info[0] == isc_info_sql_stmt_type) {
        int len = isc_vax_integer(info + 1, 2);
        stmtType_ = int(isc_vax_integer(info + 3, short(len)));
    }
    // Marked as a locking select so that writes() is true for it and the lock observer is called.
    if (stmtType_ == isc_info_sql_stmt_select && locksRows(sql)) stmtType_ = isc_info_sql_stmt_select_for_upd;
    // Output buffers and column definitions.
    XSQLDA *o = d_->out.da();
    columns_.clear();
    d_->outBufs.assign(o->sqld, {});
    d_->outInds.assign(o->sqld, 0);
    for (int i = 0; i < o->sqld; ++i) {
        XSQLVAR &v = o->sqlvar[i];
        int t = v.sqltype & ~1;
        FieldDef f;
        // The alias wins; the column's own name is used when the alias is empty.
        f.name = QString::fromUtf8(v.aliasname, v.aliasname_length).toUpper();
        if (f.name.isEmpty()) f.name = QString::fromUtf8(v.sqlname, v.sqlname_length).toUpper();
        switch (t) {
        case SQL_VARYING: case SQL_TEXT:
            if ((v.sqlsubtype & 0xFF) == kOctetsCharsetId) { f.type = FieldType::Bytes; f.size = v.sqllen; }
            else { f.type = FieldType::String; f.size = (v.sqlsubtype & 0xFF) == kUtf8CharsetId ? v.sqllen / 4 : v.sqllen; }
            break;
        case SQL_SHORT: case SQL_LONG: case SQL_INT64:
            if (v.sqlscale < 0) { f.type = FieldType::Numeric; f.scale = -v.sqlscale; }
            else f.type = t == SQL_SHORT ? FieldType::SmallInt : t == SQL_LONG ? FieldType::Integer : FieldType::BigInt;
            break;
        case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: f.type = FieldType::Double; break;
        case SQL_TYPE_DATE: f.type = FieldType::Date; break;
        case SQL_TYPE_TIME: f.type = FieldType::Time; break;
        case SQL_TIMESTAMP: f.type = FieldType::Timestamp; break;
        // Blob subtype 1 is text, read back as a QString in fetch.
        case SQL_BLOB: f.type = v.sqlsubtype == 1 ? FieldType::TextBlob : FieldType::Blob; break;
        case SQL_BOOLEAN: f.type = FieldType::Boolean; break;
        case SQL_NULL: f.type = FieldType::Null; break;
        default: throw DbError(QStringLiteral("Unsupported column type %1 of %2").arg(t).arg(f.name));
        }
        columns_.append(f);
        // A VARYING value carries a 2-byte length before its bytes; every buffer has at least 8
        // bytes.
        int len = v.sqllen + (t == SQL_VARYING ? 2 : 0);
        d_->outBufs[i].assign(std::max(len, 8), 0);
        v.sqldata = d_->outBufs[i].data();
        v.sqlind = &d_->outInds[i];
        // Marking every column nullable makes the engine fill its indicator, which fetch reads to
        // tell NULL.
        v.sqltype = short(v.sqltype | 1);
    }
    // Input parameters.
    d_->in.alloc(std::max<int>(1, paramNames_.size()));
    isc_dsql_describe_bind(st, &handle_, SQL_DIALECT_V6, d_->in.da());
    checkStatus(st);
    if (d_->in.da()->sqld > d_->in.da()->sqln) {
        int n = d_->in.da()->sqld;
        d_->in.alloc(n);
        isc_dsql_describe_bind(st, &handle_, SQL_DIALECT_V6, d_->in.da());
        checkStatus(st);
    }
    XSQLDA *in = d_->in.da();
    d_->inBufs.assign(in->sqld, {});
    d_->inInds.assign(in->sqld, 0);
    d_->inOrigType.resize(in->sqld);
    d_->inOrigLen.resize(in->sqld);
    d_->inOrigScale.resize(in->sqld);
    d_->inOrigSubType.resize(in->sqld);
    for (int i = 0; i < in->sqld; ++i) {
        d_->inOrigType[i] = short(in->sqlvar[i].sqltype & ~1);
        d_->inOrigLen[i] = in->sqlvar[i].sqllen;
        d_->inOrigScale[i] = in->sqlvar[i].sqlscale;
        d_->inOrigSubType[i] = in->sqlvar[i].sqlsubtype;
    }
    while (paramNames_.size() < in->sqld) paramNames_.append(QString());
}

// 0 before the first prepare, when no descriptor exists yet.
int Statement::paramCount() const { return d_->in.mem.empty() ? 0 : const_cast<Impl *>(d_.get())->in.da()->sqld; }

bool Statement::isSelect() const { return stmtType_ == isc_info_sql_stmt_select || stmtType_ == isc_info_sql_stmt_select_for_upd; }

// Anything but a plain select counts as writing, a locking select and DDL included; execute passes
// this to trHandle.
bool Statement::writes() const { return stmtType_ != isc_info_sql_stmt_select; }

bool Statement::isDdl() const { return stmtType_ == isc_info_sql_stmt_ddl; }

void Statement::unprepare() {
    if (!handle_) return;
    closeCursor();
    ISC_STATUS_ARRAY st;
    isc_dsql_free_statement(st, &handle_, DSQL_drop);
    handle_ = 0;
}

void Statement::closeCursor() {
    if (!cursorOpen_) return;
    // The flags are cleared and the connection told before the engine closes the cursor; that
    // call's status is not checked.
    cursorOpen_ = false;
    cursorTr_ = nullptr;
    conn_->cursorClosed();
    ISC_STATUS_ARRAY st;
    isc_dsql_free_statement(st, &handle_, DSQL_close);
}

void Statement::execute(const QVariantList &params) {
    if (!handle_) throw DbError(QStringLiteral("The statement is not prepared"));
    // A cursor left open by an earlier execute is closed first.
    closeCursor();
    XSQLDA *in = d_->in.da();
    // Exactly one value per parameter, in parameter order.
    if (params.size() != in->sqld)
        throw DbError(QStringLiteral("The statement takes %1 parameters, %2 were given").arg(in->sqld).arg(params.size()));
    ISC_STATUS_ARRAY st;
    for (int i = 0; i < in->sqld; ++i) {
        XSQLVAR &v = in->sqlvar[i];
        auto &buf = d_->inBufs[i];
        const short t = d_->inOrigType[i];
        // The bind chosen below goes by this described type, not by the value's type.
        v.sqltype = short(t | 1);
        v.sqllen = d_->inOrigLen[i];
        v.sqlscale = d_->inOrigScale[i];
        v.sqlsubtype = d_->inOrigSubType[i];
        v.sqlind = &d_->inInds[i];
        const Param p{v, buf, params[i], t, i, paramNames_};
        // A null or invalid QVariant is sent as SQL NULL through indicator -1; bindNull sets
        // sqldata itself, since continue skips the assignment below.
        if (p.value.isNull() || !p.value.isValid()) {
            d_->inInds[i] = -1;
            bindNull(p);
            continue;
        }
        d_->inInds[i] = 0;
        switch (t) {
        case SQL_BLOB: bindBlob(p, *conn_); break;
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: bindNumber(p); break;
        case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: bindFloat(p); break;
        case SQL_TYPE_DATE: case SQL_TIMESTAMP: case SQL_TYPE_TIME: bindDate(p); break;
        case SQL_BOOLEAN: bindBoolean(p); break;
        default: bindText(p); break; // text, and parameters of no known type
        }
        // Taken after binding, since each bind replaces the buffer's storage.
        v.sqldata = buf.data();
    }
    XSQLDA *inDa = in->sqld > 0 ? in : nullptr;
    if (isSelect()) {
        if (g_lockObserver && stmtType_ == isc_info_sql_stmt_select_for_upd) g_lockObserver(false);
        unsigned int *tr = conn_->trHandle(writes());
        isc_dsql_execute(st, tr, &handle_, SQL_DIALECT_V6, inDa);
        checkStatus(st);
        // Kept so that fetch reads blobs in the transaction the cursor runs in.
        cursorTr_ = tr;
        cursorOpen_ = true;
        conn_->cursorOpened();
        rowsAffected_ = 0;
        return;
    }
    XSQLDA *outDa = d_->out.da()->sqld > 0 ? d_->out.da() : nullptr;
    // The output descriptor lets a statement that returns values fill the output buffers.
    isc_dsql_execute2(st, conn_->trHandle(writes()), &handle_, SQL_DIALECT_V6, inDa, outDa);
    checkStatus(st);
    // Statements kept prepared may describe what is no longer so.
    if (isDdl()) conn_->metadataChanged();
    // Rows changed.
    rowsAffected_ = 0;
    // After the item and its 2-byte length come entries of a code, a 2-byte length and a count; an
    // UPDATE of 3 rows gives an update count of 3, so rowsAffected_ is 3. Select counts are not
    // added, and a failed info call leaves 0.
    char item = isc_info_sql_records;
    char info[128];
    isc_dsql_sql_info(st, &handle_, 1, &item, sizeof info, info);
    if (!(st[0] == 1 && st[1]) && info[0] == isc_info_sql_records) {
        const char *p = info + 3;
        while (*p != isc_info_end) {
            char code = *p++;
            short len = short(isc_vax_integer(p, 2));
            p += 2;
            int count = int(isc_vax_integer(p, len));
            p += len;
            if (code == isc_info_req_update_count || code == isc_info_req_delete_count ||
                code == isc_info_req_insert_count)
                rowsAffected_ += count;
        }
    }
}

bool Statement::fetch(QVector<QVariant> &row) {
    // Without an open cursor, as after a non-select, there are no rows.
    if (!cursorOpen_) return false;
    ISC_STATUS_ARRAY st;
    XSQLDA *o = d_->out.da();
    ISC_STATUS rc = isc_dsql_fetch(st, &handle_, SQL_DIALECT_V6, o);
    // Status 100 means no row is left: the cursor is closed, and a locking select tells the
    // observer its rows are all read.
    if (rc == 100) {
        closeCursor();
        if (g_lockObserver && stmtType_ == isc_info_sql_stmt_select_for_upd) g_lockObserver(true);
        return false;
    }
    if (rc) {
        // The cursor is closed before the error is thrown.
        closeCursor();
        checkStatus(st);
    }
    row.resize(o->sqld);
    for (int i = 0; i < o->sqld; ++i) {
        XSQLVAR &v = o->sqlvar[i];
        // A negative indicator is NULL, returned as an invalid QVariant.
        if (*v.sqlind < 0) { row[i] = QVariant(); continue; }
        int t = v.sqltype & ~1;
        const char *p = v.sqldata;
        switch (t) {
        case SQL_VARYING: {
            short len;
            std::memcpy(&len, p, 2);
            if (columns_[i].type == FieldType::Bytes) row[i] = QByteArray(p + 2, len);
            else row[i] = QString::fromUtf8(p + 2, len);
            break;
        }
        case SQL_TEXT: {
            if (columns_[i].type == FieldType::Bytes) { row[i] = QByteArray(p, v.sqllen); break; }
            int len = v.sqllen;
            while (len > 0 && p[len - 1] == ' ') --len;
            row[i] = QString::fromUtf8(p, len);
            break;
        }
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
            int64_t iv;
            if (t == SQL_SHORT) { short s; std::memcpy(&s, p, 2); iv = s; }
            else if (t == SQL_LONG) { ISC_LONG l; std::memcpy(&l, p, 4); iv = l; }
            else std::memcpy(&iv, p, 8);
            if (v.sqlscale < 0) {
                // Up to 4 decimals make an amount; more make a double.
                if (-v.sqlscale <= 4) {
                    // A NUMERIC(18,2) column holds up to 92233720368547758.07,
                    // beyond what an amount holds: such a value is refused,
                    // never read back changed.
                    try {
                        row[i] = QVariant::fromValue(kv::Money::fromScaled(iv, -v.sqlscale));
                    } catch (const kv::MoneyOverflow &) {
                        const QString digits = QString::number(iv);
                        // The digits are split before the last scale digits: 9223372036854775807
                        // at scale 2 shows as 92233720368547758.07.
                        const int cut = int(digits.size()) - int(-v.sqlscale);
                        // Closed before throwing, so later fetches return false.
                        closeCursor();
                        throw AmountOutOfRange(QStringLiteral("The value %1.%2 of column %3 is outside the range of amounts (%4 to %5)")
                                          .arg(digits.left(cut), digits.mid(cut), columns_[i].name,
                                               kv::Money::min().toString(), kv::Money::max().toString()));
                    }
                }
                else {
                    double dv = double(iv);
                    // 1234567 at scale 5 gives 12.34567, with a double's rounding.
                    for (int k = 0; k < -v.sqlscale; ++k) dv /= 10.0;
                    row[i] = dv;
                }
            } else if (t == SQL_INT64) row[i] = qlonglong(iv);
            else row[i] = int(iv);
            break;
        }
        case SQL_FLOAT: { float f; std::memcpy(&f, p, 4); row[i] = double(f); break; }
        case SQL_DOUBLE: case SQL_D_FLOAT: { double dv; std::memcpy(&dv, p, 8); row[i] = dv; break; }
        case SQL_TYPE_DATE: { ISC_DATE dd; std::memcpy(&dd, p, sizeof dd); row[i] = fromIscDate(dd); break; }
        case SQL_TYPE_TIME: { ISC_TIME tt; std::memcpy(&tt, p, sizeof tt); row[i] = fromIscTime(tt); break; }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            row[i] = QDateTime(fromIscDate(ts.timestamp_date), fromIscTime(ts.timestamp_time));
            break;
        }
        case SQL_BOOLEAN: row[i] = bool(*p); break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            isc_blob_handle bh = 0;
            // Read in the cursor's own transaction when one is known.
            isc_open_blob2(st, conn_->dbHandle(), cursorTr_ ? cursorTr_ : conn_->trHandle(false), &bh, &id, 0, nullptr);
            checkStatus(st);
            QByteArray data;
            char seg[32768];
            unsigned short got = 0;
            for (;;) {
                ISC_STATUS r = isc_get_segment(st, &bh, &got, sizeof seg, seg);
                // isc_segment marks a segment only partly read into seg; its bytes are kept and
                // reading goes on until the end status.
                if (r == 0 || st[1] == isc_segment) data.append(seg, got);
                else if (st[1] == isc_segstr_eof) break;
                else { ISC_STATUS_ARRAY s2; isc_close_blob(s2, &bh); checkStatus(st); }
            }
            isc_close_blob(st, &bh);
            // Subtype 1 is text in UTF-8; any other comes back as bytes.
            if (v.sqlsubtype == 1) row[i] = QString::fromUtf8(data);
            else row[i] = data;
            break;
        }
        default: row[i] = QVariant(); break;
        }
    }
    return true;
}

} // namespace kv::db
