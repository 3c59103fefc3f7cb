#pragma once
// The demo data root, its databases copied from a seed (seedDataRoot): the
// fixtures over the programs start from it.
#include "DataRoot.h"
#include "TestSupport.h"

namespace kv::test {

// prepareDataRoot, with the template, DATAMAIN.FDB and the demo data file
// copied in first. Returns the demo data file's folder.
inline QString prepareDemoRoot() {
    seedDataRoot(QStringLiteral("demo"), [] { kv::tools::makeDemoFiles(); });
    return kv::tools::prepareDataRoot();
}

} // namespace kv::test
