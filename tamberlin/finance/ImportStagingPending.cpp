// Placeholders of the statement staging until it is built: every routine
// fails the call that reaches it.
#include "ImportStaging.h"
#include <stdexcept>

namespace {
[[noreturn]] void notBuilt() { throw std::runtime_error("statement staging is not built yet"); }
} // namespace

QString GetImportFileName(TDM &, const QString &, const QString &) { notBuilt(); }
void StageImportTransactions(TDM &, const QString &, const QString &) { notBuilt(); }
QString ImportQIFCategoryList(TDM &, const QString &, const QString &, const QString &) { notBuilt(); }
QString ImportQIFAccounts(TDM &, const QString &, const QString &, const QString &) { notBuilt(); }
