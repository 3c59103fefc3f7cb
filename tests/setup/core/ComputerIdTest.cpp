// The computer identifier: a secret made once, readable by its owner only.
#include "ComputerId.h"
#include "RemoteFixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kv::remote;

TEST(ComputerId, ThreadsStartingAtOnceAgreeOnOneOwnerOnlySecret) {
    kv::test::TempRoot root;
    constexpr int Writers = 8;
    std::vector<QString> ids(Writers);
    std::vector<std::thread> threads;
    for (int i = 0; i < Writers; ++i) threads.emplace_back([&ids, i] { ids[i] = computerIdentifier(); });
    for (auto &t : threads) t.join();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(ids[0]).hasMatch()) << ids[0].toStdString();
    for (const QString &id : ids) EXPECT_EQ(id, ids[0]);
    const QFileDevice::Permissions perms = QFileInfo(computerIdentifierPath()).permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_EQ(computerIdentifier(), ids[0]);
    EXPECT_EQ(QDir(root.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST(ComputerId, AnotherDataRootHasAnotherSecret) {
    kv::test::TempRoot first;
    const QString a = computerIdentifier();
    kv::test::TempRoot second;
    EXPECT_NE(computerIdentifier(), a);
}
