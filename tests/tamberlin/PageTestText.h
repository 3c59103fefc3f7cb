#pragma once
// Small helpers of the page tests: request-variable strings, golden files
// (KV_TEST_DATA is the test target's data folder; KV_UPDATE_GOLDEN=1 rewrites
// them) and rows read back as text ("<null>" for NULL, cells joined by "|").
#include "Connection.h"
#include "DataSet.h"
#include <QFile>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace kv::pagetest {

inline const QChar E(0xFF);
inline QString vars(std::initializer_list<QString> entries) {
    QString s;
    for (const QString &e : entries) s += e + E;
    return s;
}

inline QString goldenText(const char *name, const QString &actual) {
    const QString path = QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name);
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(actual.toUtf8());
    }
    QFile golden(path);
    if (!golden.open(QIODevice::ReadOnly)) return QStringLiteral("<missing golden file %1>").arg(path);
    return QString::fromUtf8(golden.readAll());
}

inline QStringList rowsOf(kv::db::Connection &c, const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    for (const auto &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

} // namespace kv::pagetest
