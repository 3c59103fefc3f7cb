#pragma once
#include <QString>

namespace kv::tools {
// Makes the data root ready: the template data folder, DATAMAIN.FDB and the
// web site folder the setting WebSiteFolder names (empty: the site's own pages
// and dialog templates go there), each only when missing; and, once for a new
// data root, the demo data file "demo" listed in QSITE (a demo the user
// removed later is not made again).
// Returns the demo data file's folder.
QString prepareDataRoot();
// The files of those that name no folder of the root, each only when missing:
// the template data folder, DATAMAIN.FDB and the demo data file (not listed).
// Returns the demo data file's folder.
QString makeDemoFiles();
} // namespace kv::tools
