// Putting a file in place whole.
#include "FileReplace.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::platform;

namespace {
void put(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}
} // namespace

TEST(FileReplace, MovesReplaceOrKeepTheTargetAndNeverLeaveThePart) {
    const struct { bool targetExists; Existing existing; bool moved; const char *after; } cases[] = {
        {false, Existing::Replace, true, "new"}, {true, Existing::Replace, true, "new"},
        {false, Existing::Keep, true, "new"},    {true, Existing::Keep, false, "old"}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("DATA.FDB")), part = target + QStringLiteral(".part");
        if (c.targetExists) put(target, "old");
        put(part, "new");
        EXPECT_EQ(moveIntoPlace(part, target, c.existing), c.moved);
        EXPECT_EQ(read(target), (c.targetExists || c.moved) ? QByteArray(c.after) : QByteArray("<none>"));
        EXPECT_FALSE(QFile::exists(part));
    }
    QTemporaryDir dir;
    EXPECT_FALSE(moveIntoPlace(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("t"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("t"))));
}

TEST(FileReplace, CopyReplacesWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src")), target = dir.filePath(QStringLiteral("target"));
    put(src, QByteArray(200000, 'x'));
    put(target, "old");
    ASSERT_TRUE(copyFileReplacing(src, target));
    EXPECT_EQ(read(target), QByteArray(200000, 'x'));
    EXPECT_FALSE(copyFileReplacing(dir.filePath(QStringLiteral("missing")), target));
    EXPECT_EQ(read(target), QByteArray(200000, 'x'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no copy left beside
}
