#pragma once
#include "Money.h"
#include <QString>
#include <QVariant>

namespace kv::db {
// A column's value as text; NULL reads as the empty text.
inline QString text(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }
// A money column's value; NULL reads as zero.
inline kv::Money money(const QVariant &v) { return v.isNull() ? kv::Money() : v.value<kv::Money>(); }
// A money column's value as Money::toString writes it; NULL reads as the empty text.
inline QString moneyText(const QVariant &v) { return v.isNull() ? QString() : v.value<kv::Money>().toString(); }
} // namespace kv::db
