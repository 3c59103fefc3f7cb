#pragma once
#include <QString>

namespace kv::db {

enum class FieldType { Null, String, SmallInt, Integer, BigInt, Numeric, Double, Date, Time, Timestamp, TextBlob, Blob, Boolean, Bytes };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;   // characters for text, bytes for binary
    int scale = 0;  // decimals of NUMERIC
    bool isBlob() const { return type == FieldType::TextBlob || type == FieldType::Blob; }
};

} // namespace kv::db
