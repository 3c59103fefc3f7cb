/*
 * Keeps a MemTable's rows in the process. design_ holds the column definitions, which can change
 * only while the table is closed; kept_ holds the rows between a close and the next open, because
 * doClose copies rows_ into kept_ and doOpen moves them back. saveToFile and loadFromFile use a
 * QDataStream layout: a header, the column definitions, a row count, then every value with a
 * one-byte tag. loadFromFile reads the whole file before it touches the table, so a file that
 * fails leaves the table as it was.
 */
#include "MemTable.h"
#include <QDataStream>
#include <QFile>
#include <QSaveFile>

namespace kv::db {

namespace {
constexpr quint32 kMagic = 0x4B564D54; // "KVMT"
constexpr quint16 kFormat = 1;

// Tag 0 marks a null or invalid value, tag 1 a Money written as its integer units, and tag 2 any
// other variant streamed whole.
void writeValue(QDataStream &out, const QVariant &v) {
    if (!v.isValid() || v.isNull()) { out << quint8(0); return; }
    if (v.metaType().id() == qMetaTypeId<kv::Money>()) {
        out << quint8(1) << qint64(v.value<kv::Money>().units());
        return;
    }
    out << quint8(2) << v;
}

// Reverses writeValue's tags. A tag-0 value comes back as an invalid QVariant, not as a null of
// the column's type.
QVariant readValue(QDataStream &in) {
    quint8 tag;
    in >> tag;
    if (tag == 0) return {};
    if (tag == 1) {
        qint64 u;
        in >> u;
        return QVariant::fromValue(kv::Money::fromUnits(u));
    }
    QVariant v;
    in >> v;
    return v;
}
} // namespace

MemTable::MemTable(QString name) : DataSet(std::move(name)) {}

void MemTable::addField(const QString &name, FieldType type, int size, int scale) {
    // Names are stored upper-cased, so addField("amount", …) defines AMOUNT.
    if (active()) throw DbError(QStringLiteral("%1: cannot change the fields of an open table").arg(this->name()));
    design_.append(FieldDef{name.toUpper(), type, size, scale});
}

void MemTable::setFields(const QVector<FieldDef> &defs) {
    if (active()) throw DbError(QStringLiteral("%1: cannot change the fields of an open table").arg(name()));
    design_ = defs;
    for (auto &d : design_) d.name = d.name.toUpper();
}

// rows_ takes the kept rows and kept_ is emptied, so while the table is open its rows live only in
// rows_. A table that was never closed opens with no rows.
void MemTable::doOpen() {
    setFieldDefs(design_);
    rows_ = kept_;
    kept_.clear();
}

// Clearing kept_ as well keeps a later close and open from bringing the old rows back. Any pending
// edit is cancelled first, so no edit row outlives the rows it belonged to.
void MemTable::emptyTable() {
    if (editing()) cancel();
    rows_.clear();
    kept_.clear();
    if (active()) first();
    notify(Change::Reset, -1);
}

void MemTable::saveToFile(const QString &path) const {
    // QSaveFile replaces the target only at commit(), so a failed write leaves any earlier file in
    // place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw DbError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    QDataStream out(&f);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kFormat << qint32(design_.size());
    for (const auto &d : design_) out << d.name << qint32(int(d.type)) << qint32(d.size) << qint32(d.scale);
    out << qint32(rows_.size());
    for (const Row &r : rows_)
        for (int i = 0; i < design_.size(); ++i) writeValue(out, r.value(i));
    if (out.status() != QDataStream::Ok || !f.commit())
        throw DbError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

void MemTable::loadFromFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic;
    quint16 format;
    qint32 nf;
    in >> magic >> format >> nf;
    // Files with another marker or format, or with a field count outside 0 to 10000, are refused
    // before any definition is read.
    if (magic != kMagic || format != kFormat || nf < 0 || nf > 10000)
        throw DbError(QStringLiteral("%1 is not a table file").arg(path));
    QVector<FieldDef> defs;
    for (int i = 0; i < nf; ++i) {
        FieldDef d;
        qint32 t, s, sc;
        in >> d.name >> t >> s >> sc;
        d.type = FieldType(t);
        d.size = s;
        d.scale = sc;
        defs.append(d);
    }
    qint32 nr;
    in >> nr;
    if (in.status() != QDataStream::Ok || nr < 0) throw DbError(QStringLiteral("%1 is damaged").arg(path));
    QVector<Row> rows;
    rows.reserve(nr);
    for (int r = 0; r < nr; ++r) {
        Row row(nf);
        for (int i = 0; i < nf; ++i) row[i] = readValue(in);
        rows.append(row);
    }
    if (in.status() != QDataStream::Ok) throw DbError(QStringLiteral("%1 is damaged").arg(path));
    // close() comes only after every read has succeeded. doClose copies the old rows into kept_,
    // and the next line overwrites them, so open() brings in exactly the file's rows under its
    // definitions.
    close();
    design_ = defs;
    kept_ = rows;
    open();
}

} // namespace kv::db

namespace kv::db {

// Writes straight into rows_. Keys outside the row are skipped: on a three-column row, {0: "A", 7:
// x} sets only column 0. Observers still hear RowChanged for row i.
bool MemTable::setRowValues(int i, const QHash<int, QVariant> &values) {
    if (i < 0 || i >= rows_.size()) return false;
    Row &row = rows_[i];
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key() >= 0 && it.key() < row.size()) row[it.key()] = it.value();
    notify(Change::RowChanged, i);
    return true;
}

} // namespace kv::db
