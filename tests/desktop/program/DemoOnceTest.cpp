// The demo data file of a new data root, made once.
#include "DataRoot.h"
#include "TestSupport.h"
#include "data/Funcs.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

int demoListings() {
    auto main = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
    return main->scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE WHERE LOWER(NAME) = 'demo'")).toInt();
}

} // namespace

TEST(DemoDataFile, IsMadeForANewDataRootAndNotAgainOnceTheUserRemovedIt) {
    kv::test::TempRoot root;
    const QString demo = kv::tools::prepareDataRoot();
    ASSERT_TRUE(QFileInfo::exists(demo + QStringLiteral("/DATA.FDB")));
    ASSERT_EQ(demoListings(), 1);
    // A start changes nothing while the demo is there.
    kv::tools::prepareDataRoot();
    EXPECT_EQ(demoListings(), 1);
    // The user removes the link, then the folder: later starts bring neither back.
    {
        auto main = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
        main->execute(QStringLiteral("DELETE FROM QSITE WHERE LOWER(NAME) = 'demo'"));
    }
    kv::tools::prepareDataRoot();
    EXPECT_EQ(demoListings(), 0);
    ASSERT_TRUE(QDir(demo).removeRecursively());
    kv::tools::prepareDataRoot();
    EXPECT_EQ(demoListings(), 0);
    EXPECT_FALSE(QFileInfo::exists(demo + QStringLiteral("/DATA.FDB")));
    // What every start needs is still made when missing.
    EXPECT_TRUE(QFileInfo::exists(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"))));
}
