#include "ColumnWidths.h"
#include <ibase.h>

namespace kv::db {

bool isValueTooLong(const DbError &e) {
    // The engine reports it as an arithmetic exception of its own (-802) or,
    // for a parameter of a statement, inside a dynamic SQL error (-303).
    const bool arithmetic = e.gdsCode() == isc_arith_except || e.sqlCode() == -802 || e.sqlCode() == -303;
    return arithmetic && e.message().contains(QLatin1String("string right truncation"));
}

QHash<QString, int> textColumnWidths(Connection &db, const QString &table) {
    QHash<QString, int> widths;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT TRIM(R.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH FROM "
                                                         "RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                                         "R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = ? AND F.RDB$FIELD_TYPE "
                                                         "IN (14, 37)"),
                                         {table}))
        if (!r[1].isNull()) widths.insert(r[0].toString(), r[1].toInt());
    return widths;
}

} // namespace kv::db
