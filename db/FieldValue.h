#pragma once
#include "Money.h"
#include <QString>
#include <QVariant>

namespace kv::db {
// A column's value as text; NULL reads as the empty text.
inline QString text(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }
// A money column's value; NULL reads as zero.
inline kv::Money money(const QVariant &v) { return v.isNull() ? kv::Money() : v.value<kv::Money>(); }
} // namespace kv::db
