#pragma once
#include <QString>

namespace kv::tools {
// Makes the data root ready: the template data folder, DATAMAIN.FDB, and the
// demo data file "demo" listed in QSITE, each only when missing.
// Returns the demo data file's folder.
QString prepareDataRoot();
} // namespace kv::tools
