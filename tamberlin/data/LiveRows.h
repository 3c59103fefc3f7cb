#pragma once
// The live-row rule of the data files: a row is live unless its DELETED is 1;
// NULL, 0 and any other value count as live. Every reader states it through
// this header, never by hand.
#include <QString>
#include <QVariant>

// The condition on a table alias, as a string literal (for SQL put together
// at compile time): KV_LIVE("P") is (P.DELETED IS NULL OR P.DELETED <> 1).
#define KV_LIVE(alias) "(" alias ".DELETED IS NULL OR " alias ".DELETED <> 1)"
// The condition on the one table of a statement, without an alias.
#define KV_LIVE_ROWS "(DELETED IS NULL OR DELETED <> 1)"

namespace kv::live {

// The same conditions as texts.
inline QString rows() { return QStringLiteral(KV_LIVE_ROWS); }
inline QString rows(const QString &alias) {
    return QStringLiteral("(%1.DELETED IS NULL OR %1.DELETED <> 1)").arg(alias);
}
// A DELETED value read into memory (a field's or a row's value).
inline bool isLive(const QVariant &deleted) { return deleted.isNull() || deleted.toInt() != 1; }

} // namespace kv::live
