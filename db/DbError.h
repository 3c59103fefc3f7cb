#pragma once
#include <QString>
#include <stdexcept>

namespace kv::db {

// A database failure: the engine's own message, with the SQL code and the
// engine error code where there is one.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message, int sqlCode = 0, long gdsCode = 0)
        : std::runtime_error(message.toStdString()), message_(message), sqlCode_(sqlCode), gdsCode_(gdsCode) {}
    const QString &message() const { return message_; }
    int sqlCode() const { return sqlCode_; }
    long gdsCode() const { return gdsCode_; }

private:
    QString message_;
    int sqlCode_;
    long gdsCode_;
};

// A value the database gives (a column, a sum) that lies outside the range of
// amounts: it is refused, never read back changed.
class AmountOutOfRange : public DbError {
public:
    using DbError::DbError;
};

} // namespace kv::db
