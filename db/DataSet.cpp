/*
 * Holds an in-memory, navigable set of rows fetched in blocks from a backend through doOpen,
 * fetchMore, doPostInsert, doPostEdit and doDelete. A current-row cursor sits on top, with bof/eof
 * flags and a Browse/Edit/Insert state. Writes go into an edit buffer, are converted to each
 * field's declared type by coerceValue, and reach the backend and the cached rows only on post. A
 * dataset can defer its open until a field, row or position is first read. Observers hear row and
 * cursor changes, and these can be paused and collapsed into a single Reset.
 */
#include "DataSet.h"
#include <cmath>

namespace kv::db {

namespace {
// The number of rows ensureRow asks fetchMore for each time it needs rows beyond those already
// read.
constexpr int kFetchBlock = 64;

int metaId(const QVariant &v) { return v.metaType().id(); }
bool isMoney(const QVariant &v) { return metaId(v) == qMetaTypeId<kv::Money>(); }

// The offending value is cut to 60 characters so that a long text does not swamp the message.
DbError badValue(const QVariant &v, const FieldDef &def) {
    return DbError(QStringLiteral("\"%1\" is not a valid value for the field %2").arg(valueToString(v).left(60), def.name));
}
DbError outOfRange(const QVariant &v, const FieldDef &def) {
    return DbError(QStringLiteral("\"%1\" for the field %2 is outside the range of amounts (%3 to %4)")
                       .arg(valueToString(v).left(60), def.name, kv::Money::min().toString(), kv::Money::max().toString()));
}
} // namespace

QString valueToString(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return {};
    if (isMoney(v)) return v.value<kv::Money>().toString();
    switch (metaId(v)) {
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

// Converts a value to the storage form of the field's type and throws DbError when it cannot.
// Invalid and null values become an invalid QVariant for every type.
QVariant coerceValue(const QVariant &v, const FieldDef &def) {
    if (!v.isValid() || v.isNull()) return QVariant();
    int id = metaId(v);
    switch (def.type) {
    case FieldType::String:
    case FieldType::TextBlob:
        return id == QMetaType::QString ? v : QVariant(valueToString(v));
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        qint64 r = 0;
        if (isMoney(v)) r = v.value<kv::Money>().toScaled(0);
        else if (id == QMetaType::Double) {
            if (!std::isfinite(v.toDouble())) throw badValue(v, def);
            // std::llround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            r = std::llround(v.toDouble());
        } else if (id == QMetaType::Bool) r = v.toBool() ? 1 : 0;
        else if (id == QMetaType::QString) {
            QString s = v.toString().trimmed();
            // A blank or whitespace-only string is stored as null, not as 0.
            if (s.isEmpty()) return QVariant();
            bool ok = false;
            r = s.toLongLong(&ok);
            if (!ok) throw badValue(v, def);
        } else {
            bool ok = false;
            r = v.toLongLong(&ok);
            if (!ok) throw badValue(v, def);
        }
        // Range checks run after conversion. For example, "40000" for a SmallInt throws. SmallInt
        // and Integer results come back as int, and BigInt results as qlonglong.
        if (def.type == FieldType::SmallInt && (r < -32768 || r > 32767)) throw badValue(v, def);
        if (def.type == FieldType::Integer && (r < INT32_MIN || r > INT32_MAX)) throw badValue(v, def);
        return def.type == FieldType::BigInt ? QVariant(qlonglong(r)) : QVariant(int(r));
    }
    case FieldType::Numeric: {
        kv::Money m;
        if (isMoney(v)) m = v.value<kv::Money>();
        else if (id == QMetaType::Double) {
            if (!std::isfinite(v.toDouble())) throw badValue(v, def);
            try { m = kv::Money::fromDouble(v.toDouble()); } catch (const kv::MoneyOverflow &) { throw outOfRange(v, def); }
        } else if (id == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty()) return QVariant();
            bool tooLarge = false;
            // tooLarge is checked before the empty result, so an overflowing amount reports the
            // range error and not a bad value.
            auto p = kv::Money::parse(v.toString(), u'.', u',', &tooLarge);
            if (tooLarge) throw outOfRange(v, def);
            if (!p) throw badValue(v, def);
            m = *p;
        } else {
            bool ok = false;
            qint64 i = v.toLongLong(&ok);
            if (!ok) throw badValue(v, def);
            try { m = kv::Money::fromInt(i); } catch (const kv::MoneyOverflow &) { throw outOfRange(v, def); }
        }
        // The field's scale is capped at 4 before rounding, so a field declared with 6 decimals is
        // still rounded with 4.
        return QVariant::fromValue(m.rounded(std::min(def.scale, 4)));
    }
    case FieldType::Double: {
        if (isMoney(v)) return v.value<kv::Money>().toDouble();
        if (id == QMetaType::QString) {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return QVariant();
            bool ok = false;
            double d = s.toDouble(&ok);
            if (!ok) throw badValue(v, def);
            return d;
        }
        bool ok = false;
        double d = v.toDouble(&ok);
        if (!ok) throw badValue(v, def);
        return d;
    }
    case FieldType::Date: {
        if (id == QMetaType::QDate) return v;
        if (id == QMetaType::QDateTime) return v.toDateTime().date();
        if (id == QMetaType::QString) {
            // Only the first ten characters are parsed, so a full timestamp string is accepted for
            // a Date field and its time part is dropped.
            QDate d = QDate::fromString(v.toString().trimmed().left(10), Qt::ISODate);
            if (!d.isValid()) throw badValue(v, def);
            return d;
        }
        throw badValue(v, def);
    }
    case FieldType::Timestamp: {
        if (id == QMetaType::QDateTime) return v;
        if (id == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
        if (id == QMetaType::QString) {
            QString s = v.toString().trimmed();
            // Three forms are tried in turn: ISO with milliseconds, then "yyyy-MM-dd HH:mm:ss",
            // then a plain ISO date taken at midnight.
            QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (!dt.isValid()) dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid()) {
                QDate d = QDate::fromString(s, Qt::ISODate);
                if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
            }
            if (!dt.isValid()) throw badValue(v, def);
            return dt;
        }
        throw badValue(v, def);
    }
    case FieldType::Time: {
        if (id == QMetaType::QTime) return v;
        if (id == QMetaType::QDateTime) return v.toDateTime().time();
        // Any type other than QTime or QDateTime goes through its string form here.
        QTime t = QTime::fromString(v.toString().trimmed(), Qt::ISODate);
        if (!t.isValid()) throw badValue(v, def);
        return t;
    }
    case FieldType::Boolean:
        if (id == QMetaType::QString) {
            QString s = v.toString().trimmed().toLower();
            // Only "true", "1" and "yes", in any case, give true. Any other text, such as "no" or
            // "maybe", gives false and never throws.
            return s == u"true" || s == u"1" || s == u"yes";
        }
        return v.toBool();
    case FieldType::Blob:
    case FieldType::Bytes:
        // Text is stored as its UTF-8 bytes.
        return id == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8());
    case FieldType::Null:
        return v;
    }
    return v;
}

// Tries to post a pending edit and always closes the dataset afterwards. Any error from close is
// swallowed. The return value holds only the post failure, with a std::exception wrapped as a
// DbError.
std::optional<DbError> closeSavingEdits(DataSet &ds) {
    std::optional<DbError> failure;
    if (ds.editing()) {
        try {
            ds.post();
        } catch (const DbError &e) {
            failure = e;
        } catch (const std::exception &e) {
            failure = DbError(QString::fromUtf8(e.what()));
        }
    }
    try { ds.close(); } catch (...) {}
    return failure;
}

// ---- Field ----------------------------------------------------------------

const QString &Field::fieldName() const { return ds_->fieldDefs()[index_].name; }
FieldType Field::dataType() const { return ds_->fieldDefs()[index_].type; }
QVariant Field::value() const { return ds_->value(index_); }
bool Field::isNull() const { QVariant v = value(); return !v.isValid() || v.isNull(); }
QString Field::asString() const { return valueToString(value()); }

// Converts through a copy of the field definition retyped as BigInt, so a string "12" gives 12 and
// a non-number throws DbError. A null value gives 0.
qint64 Field::asLargeInt() const {
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return 0;
    FieldDef def = ds_->fieldDefs()[index_];
    def.type = FieldType::BigInt;
    return coerceValue(v, def).toLongLong();
}

// Plain narrowing cast: a BigInt value outside the int range is not checked here.
int Field::asInteger() const { return int(asLargeInt()); }

double Field::asFloat() const {
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return 0.0;
    FieldDef def = ds_->fieldDefs()[index_];
    def.type = FieldType::Double;
    return coerceValue(v, def).toDouble();
}

// Uses scale 4 so the amount keeps up to four decimals whatever the field declares. A null value
// gives a default Money.
kv::Money Field::asCurrency() const {
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return {};
    FieldDef def = ds_->fieldDefs()[index_];
    def.type = FieldType::Numeric;
    def.scale = 4;
    return coerceValue(v, def).value<kv::Money>();
}

QDateTime Field::asDateTime() const {
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return {};
    FieldDef def = ds_->fieldDefs()[index_];
    def.type = FieldType::Timestamp;
    return coerceValue(v, def).toDateTime();
}

// A Date value is passed through the Timestamp conversion at midnight, then only its date is kept.
QDate Field::asDate() const { return asDateTime().date(); }

bool Field::asBoolean() const {
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return false;
    FieldDef def = ds_->fieldDefs()[index_];
    def.type = FieldType::Boolean;
    return coerceValue(v, def).toBool();
}

// A null value gives an empty array, because asString returns an empty string.
QByteArray Field::asBytes() const {
    QVariant v = value();
    if (metaId(v) == QMetaType::QByteArray) return v.toByteArray();
    return asString().toUtf8();
}

void Field::setValue(const QVariant &v) const { ds_->setValue(index_, v); }

// ---- DataSet ----------------------------------------------------------------

DataSet::DataSet(QString name) : name_(std::move(name)) {}
DataSet::~DataSet() = default;

// Names are indexed in upper case, and the first of any duplicate names wins. Handlers registered
// by name are bound again to the new indices, so a handler set before the fields were known takes
// effect once they are.
void DataSet::setFieldDefs(const QVector<FieldDef> &defs) {
    defs_ = defs;
    index_.clear();
    for (int i = 0; i < defs_.size(); ++i)
        if (!index_.contains(defs_[i].name.toUpper())) index_.insert(defs_[i].name.toUpper(), i);
    changeHandlers_.clear();
    for (auto it = pendingHandlers_.begin(); it != pendingHandlers_.end(); ++it) {
        int i = index_.value(it.key(), -1);
        if (i >= 0) changeHandlers_.insert(i, it.value());
    }
}

// The handler is kept by name for later setFieldDefs calls. fieldIndex may itself run a deferred
// open.
void DataSet::setFieldChangeHandler(const QString &field, std::function<void(Field)> handler) {
    pendingHandlers_.insert(field.toUpper(), handler);
    int i = fieldIndex(field);
    if (i >= 0) changeHandlers_.insert(i, handler);
}

int DataSet::fieldIndex(const QString &name) const {
    openIfPending();
    return index_.value(name.toUpper(), -1);
}

int DataSet::fieldCount() const {
    openIfPending();
    return defs_.size();
}

const QVector<FieldDef> &DataSet::fieldDefs() const {
    openIfPending();
    return defs_;
}

std::optional<Field> DataSet::findField(const QString &name) {
    int i = fieldIndex(name);
    if (i < 0) return std::nullopt;
    return Field(this, i);
}

// A closed dataset with no field definitions gets its own message, so a read after close is not
// reported as a misspelt name.
Field DataSet::fieldByName(const QString &name) {
    int i = fieldIndex(name);
    if (i < 0) {
        if (!active() && defs_.isEmpty())
            throw DbError(QStringLiteral("%1: the dataset is closed, field %2 cannot be read").arg(name_, name));
        throw DbError(QStringLiteral("%1: Field '%2' not found").arg(name_, name));
    }
    return Field(this, i);
}

// Marks the dataset as open in Browse state with no rows read. The real open, followed by
// onFirstOpen, runs on the first call that needs fields, rows or the position.
void DataSet::openOnFirstUse(Event onFirstOpen) {
    if (active()) return;
    pending_ = true;
    onFirstOpen_ = std::move(onFirstOpen);
    state_ = State::Browse;
    cur_ = -1;
    eof_ = bof_ = true;
}

// The const_cast lets const readers such as eof() and fieldDefs() trigger the deferred open.
void DataSet::openIfPending() const {
    if (pending_) const_cast<DataSet *>(this)->runPendingOpen();
}

// pending_ is cleared and the state set to Inactive first, so that open() does not return early on
// active() and a nested read does not start the open again. The callback is moved out so it runs
// at most once. On failure the dataset is closed and the error rethrown.
void DataSet::runPendingOpen() {
    pending_ = false;
    state_ = State::Inactive;
    Event then = std::move(onFirstOpen_);
    onFirstOpen_ = nullptr;
    try {
        open();
        if (then) then(*this);
    } catch (...) {
        try { close(); } catch (...) {}
        throw;
    }
}

// cur_ is reset to -1 before setCurrent, so landing on row 0 counts as a move and sends
// CurrentMoved. Reset follows, so observers re-read everything.
void DataSet::open() {
    if (active()) return;
    if (beforeOpen) beforeOpen(*this);
    rows_.clear();
    doOpen();
    state_ = State::Browse;
    cur_ = -1;
    setCurrent(ensureRow(0) ? 0 : -1);
    notify(Change::Reset, -1);
    if (afterOpen) afterOpen(*this);
}

void DataSet::close() {
    if (pending_) {
        // Nothing was read: nothing to close.
        pending_ = false;
        onFirstOpen_ = nullptr;
        state_ = State::Inactive;
        return;
    }
    if (!active()) return;
    if (beforeClose) beforeClose(*this);
    // An unposted edit is dropped, never written behind the caller's back.
    state_ = State::Browse;
    doClose();
    rows_.clear();
    state_ = State::Inactive;
    cur_ = -1;
    eof_ = bof_ = true;
    notify(Change::Reset, -1);
    if (afterClose) afterClose(*this);
}

// checkBrowse posts a pending edit before the rows are dropped. The cursor always returns to the
// first row, not to the row it was on.
void DataSet::refresh() {
    // A dataset still to be opened reads the rows as they are at its first use.
    if (!active() || pending_) return;
    checkBrowse();
    doClose();
    rows_.clear();
    doOpen();
    setCurrent(ensureRow(0) ? 0 : -1);
    notify(Change::Reset, -1);
}

// Fetches blocks of 64 until row i exists or the backend has no more rows. For example, with 64
// rows read, asking for row 100 fetches once to reach 128 and sends RowsRead starting at 64. The
// first fill sends nothing, because open and refresh send Reset.
bool DataSet::ensureRow(int i) {
    const int had = int(rows_.size());
    while (i >= rows_.size()) {
        if (allFetched() || !fetchMore(kFetchBlock)) break;
    }
    if (rows_.size() > had && had > 0) notify(Change::RowsRead, had);
    return i >= 0 && i < rows_.size();
}

// bof is true at row 0 and at -1, but eof only at -1, the empty position. CurrentMoved is sent
// only when the index actually changes.
void DataSet::setCurrent(int i) {
    const bool moved = cur_ != i;
    cur_ = i;
    bof_ = i <= 0;
    eof_ = i < 0;
    if (moved) notify(Change::CurrentMoved, i);
}

// Keys come from a counter that only increases, so a removed key is never handed out again.
int DataSet::addObserver(Observer observer) {
    const int key = nextObserver_++;
    observers_.insert(key, std::move(observer));
    return key;
}

void DataSet::removeObserver(int key) { observers_.remove(key); }

void DataSet::disableControls() { ++paused_; }

// Calls beyond the matching disableControls count are ignored. All changes made while paused
// collapse into a single Reset when the outermost pause ends.
void DataSet::enableControls() {
    if (paused_ == 0) return;
    if (--paused_ == 0 && changedWhilePaused_) {
        changedWhilePaused_ = false;
        notify(Change::Reset, -1);
    }
}

// The loop iterates over a copy, and each key is checked against the live map. This way an
// observer removed during the loop is skipped, and the loop never walks a map that is being
// changed.
void DataSet::notify(Change change, int row) {
    if (paused_ > 0) {
        changedWhilePaused_ = true;
        return;
    }
    // An observer may remove itself (or another) while it hears the change.
    const QMap<int, Observer> now = observers_;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (observers_.contains(it.key()) && *it) (*it)(change, row);
}

// During Edit the current row is read from the edit buffer. An insert buffer never appears here,
// and a row out of range gives an empty Row.
DataSet::Row DataSet::rowAt(int i) {
    openIfPending();
    if (!active() || !ensureRow(i)) return {};
    if (state_ == State::Edit && i == cur_) return editRow_;
    return rows_[i];
}

bool DataSet::moveTo(int i) {
    checkBrowse();
    if (!ensureRow(i)) return false;
    setCurrent(i);
    return true;
}

// Every navigation first posts a pending edit. If that post throws, the cursor stays where it was.
void DataSet::checkBrowse() {
    openIfPending();
    if (state_ == State::Inactive) throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    if (editing()) post();
}

bool DataSet::eof() const {
    openIfPending();
    return eof_;
}

bool DataSet::bof() const {
    openIfPending();
    return bof_;
}

int DataSet::recNo() const {
    openIfPending();
    return cur_;
}

void DataSet::checkCanModify() const {
    if (!canModify()) throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name_));
}

void DataSet::first() {
    checkBrowse();
    setCurrent(ensureRow(0) ? 0 : -1);
}

// At the last row the cursor stays put and eof is set. Unlike setCurrent, this path changes cur_
// directly, so no CurrentMoved is sent.
void DataSet::next() {
    checkBrowse();
    if (cur_ < 0) { eof_ = true; return; }
    if (ensureRow(cur_ + 1)) {
        ++cur_;
        bof_ = false;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

// At row 0 or on an empty set only bof is set.
void DataSet::prior() {
    checkBrowse();
    if (cur_ > 0) { --cur_; eof_ = false; bof_ = false; }
    else bof_ = true;
}

// Fetches in very large blocks until every row has been read, then lands on the last row, or on -1
// when there are none.
void DataSet::last() {
    checkBrowse();
    while (!allFetched() && fetchMore(1 << 20)) {}
    setCurrent(rows_.isEmpty() ? -1 : int(rows_.size()) - 1);
    if (cur_ >= 0) eof_ = false;
}

// A pending insert counts as a record, so an empty dataset in Insert state is not empty.
bool DataSet::isEmpty() {
    openIfPending();
    if (!active()) return true;
    return !ensureRow(0) && state_ != State::Insert;
}

int DataSet::recordCount() {
    openIfPending();
    if (!active()) return 0;
    while (!allFetched() && fetchMore(1 << 20)) {}
    return rows_.size();
}

// Search values for non-text fields are converted to the field's type first. A value that cannot
// be converted means no match, not an error, while an unknown field name still throws from
// fieldByName. Nulls match only nulls. With PartialKey every field is compared as text by prefix,
// so "Sm" finds "Smith". The scan starts at row 0 and fetches further rows as it goes.
bool DataSet::locate(const QStringList &fields, const QVariantList &values, int options) {
    checkBrowse();
    QVector<int> idx;
    for (const QString &f : fields) idx.append(fieldByName(f).index());
    QVector<QVariant> wanted;
    for (int k = 0; k < idx.size(); ++k) {
        QVariant w = values.value(k);
        if (w.isValid() && !w.isNull() && !(options & PartialKey) && defs_[idx[k]].type != FieldType::String &&
            defs_[idx[k]].type != FieldType::TextBlob) {
            try { w = coerceValue(w, defs_[idx[k]]); } catch (const DbError &) { return false; }
        }
        wanted.append(w);
    }
    const Qt::CaseSensitivity cs = (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int r = 0; ensureRow(r); ++r) {
        const Row &row = rows_[r];
        bool match = true;
        for (int k = 0; k < idx.size() && match; ++k) {
            const QVariant &have = row[idx[k]];
            const QVariant &w = wanted[k];
            bool hn = !have.isValid() || have.isNull(), wn = !w.isValid() || w.isNull();
            if (hn || wn) { match = hn && wn; continue; }
            FieldType t = defs_[idx[k]].type;
            if (t == FieldType::String || t == FieldType::TextBlob || (options & PartialKey)) {
                QString hs = valueToString(have), ws = valueToString(w);
                match = (options & PartialKey) ? hs.startsWith(ws, cs) : hs.compare(ws, cs) == 0;
            } else {
                match = have == w;
            }
        }
        if (match) {
            setCurrent(r);
            return true;
        }
    }
    return false;
}

// While an edit is pending, readers see the edit buffer and not the stored row.
QVariant DataSet::value(int i) const {
    openIfPending();
    if (i < 0 || i >= defs_.size()) return {};
    if (editing()) return editRow_.value(i);
    if (cur_ < 0 || cur_ >= rows_.size()) return {};
    return rows_[cur_][i];
}

bool DataSet::fieldModified(int i) const { return editing() && modified_.value(i); }

// The value is converted before anything is stored, so a bad value throws and leaves both the
// buffer and the modified flag untouched. The field's change handler runs after the new value is
// stored.
void DataSet::setValue(int i, const QVariant &v) {
    openIfPending();
    if (!editing()) throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name_));
    editRow_[i] = coerceValue(v, defs_[i]);
    modified_[i] = true;
    auto h = changeHandlers_.constFind(i);
    if (h != changeHandlers_.constEnd() && *h) (*h)(Field(this, i));
}

void DataSet::append() {
    checkBrowse();
    checkCanModify();
    if (beforeInsert) beforeInsert(*this);
    editRow_ = Row(defs_.size());
    modified_ = QVector<bool>(defs_.size(), false);
    // The marker -2 is resolved at post time to the end of the rows read by then.
    insertPos_ = -2; // after the last row read
    state_ = State::Insert;
    if (onNewRecord) onNewRecord(*this);
    if (afterInsert) afterInsert(*this);
}

void DataSet::insert() {
    checkBrowse();
    checkCanModify();
    if (beforeInsert) beforeInsert(*this);
    editRow_ = Row(defs_.size());
    modified_ = QVector<bool>(defs_.size(), false);
    // The new row goes before the current row, or at index 0 when there is none.
    insertPos_ = cur_ < 0 ? 0 : cur_;
    state_ = State::Insert;
    if (onNewRecord) onNewRecord(*this);
    if (afterInsert) afterInsert(*this);
}

// oldRow_ keeps the stored values so that doPostEdit can find the row and compare it with the new
// values.
void DataSet::edit() {
    openIfPending();
    if (editing()) return;
    checkBrowse();
    checkCanModify();
    if (cur_ < 0 || cur_ >= rows_.size()) throw DbError(QStringLiteral("%1: Cannot edit: there is no current record").arg(name_));
    if (beforeEdit) beforeEdit(*this);
    oldRow_ = rows_[cur_];
    editRow_ = oldRow_;
    modified_ = QVector<bool>(defs_.size(), false);
    state_ = State::Edit;
    if (afterEdit) afterEdit(*this);
}

// The backend write comes first. If it throws, the state stays Edit or Insert and the cached rows
// are unchanged, so the caller can correct the values and post again. An insert position past the
// end is clamped: position 5 with 3 rows inserts at 3.
void DataSet::post() {
    if (!editing()) return;
    if (beforePost) beforePost(*this);
    if (state_ == State::Insert) {
        doPostInsert(editRow_, modified_);
        int pos = insertPos_ == -2 ? int(rows_.size()) : std::min<int>(insertPos_, rows_.size());
        rows_.insert(pos, editRow_);
        state_ = State::Browse;
        notify(Change::RowInserted, pos);
        setCurrent(pos);
    } else {
        doPostEdit(oldRow_, editRow_, modified_);
        rows_[cur_] = editRow_;
        state_ = State::Browse;
        notify(Change::RowChanged, cur_);
    }
    if (afterPost) afterPost(*this);
}

// Cancelling an insert sends nothing, because the rows never changed. Cancelling an edit sends
// RowChanged, so observers that showed the buffer read the stored row again.
void DataSet::cancel() {
    if (!editing()) return;
    if (beforeCancel) beforeCancel(*this);
    const bool wasEdit = state_ == State::Edit;
    state_ = State::Browse;
    editRow_.clear();
    if (wasEdit) notify(Change::RowChanged, cur_);
    if (afterCancel) afterCancel(*this);
}

// During an insert this only cancels. After a removal the cursor keeps its index, which now holds
// the next row; if no row is there it moves to the last row. For example, deleting row 2 of 3
// leaves the cursor on row 1.
void DataSet::deleteRecord() {
    if (state_ == State::Insert) { cancel(); return; }
    checkBrowse();
    checkCanModify();
    if (cur_ < 0 || cur_ >= rows_.size()) throw DbError(QStringLiteral("%1: Cannot delete: there is no current record").arg(name_));
    if (beforeDelete) beforeDelete(*this);
    doDelete(rows_[cur_]);
    rows_.remove(cur_);
    notify(Change::RowRemoved, cur_);
    if (!ensureRow(cur_)) {
        int n = rows_.size();
        setCurrent(n > 0 ? n - 1 : -1);
    }
    if (afterDelete) afterDelete(*this);
}

} // namespace kv::db
