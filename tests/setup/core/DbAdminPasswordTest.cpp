// The database administrator's password change: nothing with the embedded
// engine; over the client API with a server, never showing a password.
#include "DbAdminPassword.h"
#include "RemoteFixture.h"

#include <gtest/gtest.h>

using namespace kv::remote;

TEST(DbAdminPassword, EmbeddedEngineChangesNothing) {
    kv::test::TempRoot root;
    const PasswordChange r = changeDbAdminPassword("masterkey", "n3w-Secret");
    EXPECT_FALSE(r.attempted);
    EXPECT_TRUE(r.message.isEmpty());
}

TEST(DbAdminPassword, AServerThatCannotBeReachedIsReportedWithoutThePasswords) {
    kv::test::TempRoot root;
    kv::test::EnvScope server("KESTROVA_DBSERVER", QStringLiteral("127.0.0.1/%1").arg(kv::test::closedPort()));
    const PasswordChange r = changeDbAdminPassword("old-Secret1", "n3w-Secret2");
    EXPECT_TRUE(r.attempted);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.startsWith("The database administrator password could not be changed on 127.0.0.1/"))
        << r.message.toStdString();
    EXPECT_FALSE(r.message.contains("old-Secret1"));
    EXPECT_FALSE(r.message.contains("n3w-Secret2"));
}
