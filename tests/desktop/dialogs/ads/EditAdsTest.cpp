// The advertisement window on a real global database: categories sorted, each
// tick stored at once (also for rows without an ID), unticking all stores 0
// everywhere, and a failed store shows the stored value again.
#include "desktop/dialogs/ads/UEditAds.h"
#include "desktop/platform/Dialogs.h"

#include "TestSupport.h"

#include <QTableWidget>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Each test starts with three category rows inserted out of alphabetical order, one of them with a
// NULL CATID, and reads results back through a second connection.
class EditAds : public ::testing::Test {
protected:
    void SetUp() override {
        kv::test::makeDatabase(root.file("DATAMAIN.FDB"), {"datamain"});
        db = kv::test::connectTo(root.file("DATAMAIN.FDB"));
        db->execute("INSERT INTO CATAGORYADS (CATID, CATEGORY, SELECTED) VALUES ('C2', 'Travel', 1)");
        db->execute("INSERT INTO CATAGORYADS (CATID, CATEGORY, SELECTED) VALUES ('C1', 'Autos', 0)");
        db->execute("INSERT INTO CATAGORYADS (CATID, CATEGORY, SELECTED) VALUES (NULL, 'Banking', 1)");
    }
    // Renders each row as CATEGORY=SELECTED in category order, e.g. "Autos=1", so a whole table
    // state compares as one list.
    QStringList stored() {
        QStringList s;
        for (const auto &r : db->rows("SELECT CATEGORY, SELECTED FROM CATAGORYADS ORDER BY CATEGORY"))
            s << r[0].toString() + "=" + r[1].toString();
        return s;
    }
    kv::test::TempRoot root;
    std::unique_ptr<kv::db::Connection> db;
    // Messages the window raises are collected here and read back via Messages().
    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
};

TEST_F(EditAds, EveryTickIsStoredAtOnce) {
    auto global = kv::test::connectTo(root.file("DATAMAIN.FDB"));
    TfrmEditAds w(*global, nullptr);
    // Sorted by category, row 0 is Autos, 1 is Banking, 2 is Travel; Banking was inserted with
    // SELECTED 1, hence checked.
    ASSERT_EQ(w.Grid->rowCount(), 3);
    EXPECT_EQ(w.Grid->item(0, 0)->text(), "Autos");
    EXPECT_EQ(w.Grid->item(2, 0)->text(), "Travel");
    EXPECT_FALSE(w.Grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(w.Grid->item(1, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(w.Grid->currentRow(), 0);

    EXPECT_TRUE(w.SetSelected(0, true));
    EXPECT_EQ(stored(), (QStringList{"Autos=1", "Banking=1", "Travel=1"}));
    // Row 1 is Banking, whose CATID is NULL, so this also covers storing a row without an ID.
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(w.SetSelected(r, false));
    EXPECT_EQ(stored(), (QStringList{"Autos=0", "Banking=0", "Travel=0"}));
    w.reject(); // only closes
    EXPECT_EQ(stored(), (QStringList{"Autos=0", "Banking=0", "Travel=0"}));
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

TEST_F(EditAds, AFailedStoreShowsTheStoredValue) {
    auto global = kv::test::connectTo(root.file("DATAMAIN.FDB"));
    TfrmEditAds w(*global, nullptr);
    // Disconnecting the window's connection and dropping the table makes the next store fail.
    global->disconnect();
    db->execute("DROP TABLE CATAGORYADS");
    EXPECT_FALSE(w.SetSelected(0, true));
    // Autos was stored as 0, so the tick reverts to unchecked.
    EXPECT_EQ(w.Grid->item(0, 1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialogs.Messages().size(), 1);
}

} // namespace
