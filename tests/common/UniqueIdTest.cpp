#include "Clock.h"
#include "TimeZoneScope.h"
#include "UniqueId.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <chrono>
#include <memory>
#include <thread>
#include <ctime>
#include <vector>

using kv::Clock;

namespace {

struct UniqueIdTest : ::testing::Test {
    void TearDown() override { Clock::reset(); }
};

// 18 characters: 15 digits of time, then 000..998.
void expectWellFormed(const QString &id) {
    ASSERT_EQ(id.size(), 18) << id.toStdString();
    for (QChar c : id) ASSERT_TRUE(c >= u'0' && c <= u'9') << id.toStdString();
    EXPECT_LE(id.right(3).toInt(), 998) << id.toStdString();
}

} // namespace

TEST_F(UniqueIdTest, ManyThreadsNeverRepeat) {
    constexpr int Threads = 8, PerThread = 10000;
    std::vector<std::vector<QString>> ids(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&ids, t] {
            ids[t].reserve(PerThread);
            for (int i = 0; i < PerThread; ++i) ids[t].push_back(kv::newUniqueId());
        });
    }
    for (auto &w : workers) w.join();

    QSet<QString> all;
    all.reserve(Threads * PerThread);
    for (const auto &list : ids) {
        for (size_t i = 0; i < list.size(); ++i) {
            expectWellFormed(list[i]);
            if (i > 0) {
                EXPECT_LE(list[i - 1].left(15), list[i].left(15)) << list[i].toStdString();
            }
            all.insert(list[i]);
        }
    }
    EXPECT_EQ(all.size(), Threads * PerThread);
}

TEST_F(UniqueIdTest, ThreadsOnAStoppedClockShareEachMillisecondWithoutRepeats) {
    // The clock stands still: the threads together fill one millisecond after
    // another, no ID twice, no millisecond with more than 999 IDs, and no
    // thread's time part going back.
    Clock::setFixed(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59, 990)));
    kv::UniqueIdGenerator gen;
    constexpr int Threads = 8, PerThread = 5000;
    std::vector<std::vector<QString>> ids(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&ids, &gen, t] {
            for (int i = 0; i < PerThread; ++i) ids[t].push_back(gen.next());
        });
    for (auto &w : workers) w.join();

    QSet<QString> all;
    QHash<QString, int> perMs;
    for (const auto &list : ids) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                ASSERT_LE(list[i - 1].left(15), list[i].left(15));
            }
            ++perMs[list[i].left(15)];
            all.insert(list[i]);
        }
    }
    EXPECT_EQ(all.size(), Threads * PerThread);
    for (auto it = perMs.cbegin(); it != perMs.cend(); ++it) EXPECT_LE(it.value(), 999) << it.key().toStdString();
    EXPECT_TRUE(perMs.contains(QStringLiteral("200229235959990")));
    EXPECT_FALSE(perMs.contains(QStringLiteral("200229235959989")));
}

TEST_F(UniqueIdTest, GeneratorsOnOneThreadKeepTheirOwnCounts) {
    // Two generators drawn in turns: each fills the millisecond with its own
    // 999 IDs before its time part moves on.
    Clock::setFixed(QDateTime(QDate(2021, 7, 1), QTime(9, 0, 0, 0)));
    kv::UniqueIdGenerator one, two;
    QSet<QString> seen[2];
    for (int i = 0; i < 999; ++i) {
        for (int g = 0; g < 2; ++g) {
            const QString id = (g == 0 ? one : two).next();
            ASSERT_EQ(id.left(15), QStringLiteral("210701090000000")) << g << " " << i;
            seen[g].insert(id);
        }
    }
    EXPECT_EQ(seen[0].size(), 999);
    EXPECT_EQ(seen[1].size(), 999);
    EXPECT_EQ(one.next().left(15), QStringLiteral("210701090000001"));
    EXPECT_EQ(two.next().left(15), QStringLiteral("210701090000001"));
}

TEST_F(UniqueIdTest, TimePartIsTheLocalTime) {
    Clock::setFixed(QDateTime(QDate(2019, 2, 3), QTime(4, 5, 6, 78)));
    kv::UniqueIdGenerator gen;
    const QString id = gen.next();
    expectWellFormed(id);
    EXPECT_EQ(id.left(15), QStringLiteral("190203040506078"));
}

TEST_F(UniqueIdTest, FullMillisecondMovesOnToTheNext) {
    // The clock stands still: 999 IDs fit into one millisecond, then the time part moves on.
    Clock::setFixed(QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9, 999)));
    kv::UniqueIdGenerator gen;
    QSet<QString> seen;
    QSet<QString> parts;
    for (int i = 0; i < 999; ++i) {
        const QString id = gen.next();
        EXPECT_EQ(id.left(15), QStringLiteral("190506070809999"));
        parts.insert(id.right(3));
        seen.insert(id);
    }
    EXPECT_EQ(parts.size(), 999); // every random part 000..998 once
    const QString next = gen.next();
    EXPECT_EQ(next.left(15), QStringLiteral("190506070810000")); // carries into the next second
    seen.insert(next);
    EXPECT_EQ(seen.size(), 1000);
}

TEST_F(UniqueIdTest, ClockSteppingBackNeverMovesTheTimePartBack) {
    kv::UniqueIdGenerator gen;
    Clock::setFixed(QDateTime(QDate(2019, 8, 1), QTime(12, 0, 0, 500)));
    const QString first = gen.next();
    Clock::setFixed(QDateTime(QDate(2019, 8, 1), QTime(11, 0, 0, 0)));
    const QString second = gen.next();
    EXPECT_EQ(second.left(15), first.left(15));
    EXPECT_NE(second, first);
}

TEST(RandomBelow, StaysInRange) {
    EXPECT_EQ(kv::randomBelow(0), 0);
    EXPECT_EQ(kv::randomBelow(1), 0);
    QSet<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int r = kv::randomBelow(10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 10);
}

TEST_F(UniqueIdTest, TheHourTheClocksTurnBackRepeatsNoID) {
    // 29 October 2023 in London: 01:30 BST (00:30 UTC) and, an hour later,
    // 01:30 GMT show the same wall-clock time.
    const kv::test::TimeZoneScope london("Europe/London");
    const QDateTime firstPass(QDate(2023, 10, 29), QTime(0, 30), Qt::UTC);
    ASSERT_EQ(firstPass.toLocalTime().time(), QTime(1, 30));
    ASSERT_EQ(firstPass.addSecs(3600).toLocalTime().time(), QTime(1, 30));

    kv::UniqueIdGenerator gen;
    QSet<QString> seen;
    QString last;
    for (const QDateTime &at : {firstPass, firstPass.addSecs(3600)}) {
        Clock::setFixed(at);
        for (int i = 0; i < 999; ++i) {
            const QString id = gen.next();
            expectWellFormed(id);
            EXPECT_GE(id.left(15), last.left(15)) << id.toStdString();
            seen.insert(id);
            last = id;
        }
    }
    EXPECT_EQ(seen.size(), 2 * 999);
    // The second pass goes on from the first one's time part.
    EXPECT_EQ(last.left(15), QStringLiteral("231029013000001"));
}

// A program of the machine drawing IDs: this test program started again by
// ProgramsOfOneMachineNeverDrawOneId, with KV_UNIQUE_ID_CHILD naming the file
// to write. It says it is ready (the file "<file>.ready"), waits for the
// word to start (the file "go" beside it), then draws a fixed number of IDs
// as fast as it can.
constexpr int IdsPerProgram = 5000;

TEST(UniqueIdChild, DrawsIdsOnTheWord) {
    const QString task = qEnvironmentVariable("KV_UNIQUE_ID_CHILD");
    if (task.isEmpty()) GTEST_SKIP() << "run by UniqueIdTest.ProgramsOfOneMachineNeverDrawOneId";
    QFile out(task);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QFile ready(task + QStringLiteral(".ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    const QString go = QFileInfo(task).path() + QStringLiteral("/go");
    while (!QFileInfo::exists(go)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    QByteArray text;
    for (int i = 0; i < IdsPerProgram; ++i) text += kv::newUniqueId().toLatin1() + '\n';
    out.write(text);
}

TEST_F(UniqueIdTest, ProgramsOfOneMachineNeverDrawOneId) {
    const QString dir = QDir::tempPath() + QStringLiteral("/kv-unique-ids-%1").arg(QCoreApplication::applicationPid());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int p = 0; p < 2; ++p) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_UNIQUE_ID_CHILD"), QStringLiteral("%1/ids%2").arg(dir).arg(p));
        child->setProcessEnvironment(env);
        child->start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                     {QStringLiteral("--gtest_filter=UniqueIdChild.DrawsIdsOnTheWord")});
        ASSERT_TRUE(child->waitForStarted());
        programs.push_back(std::move(child));
    }
    // Both programs started and waiting, however long that took: then the
    // word, so that they draw at the same time.
    for (int p = 0; p < 2; ++p)
        while (!QFileInfo::exists(QStringLiteral("%1/ids%2.ready").arg(dir).arg(p))) {
            // A program that ended before it was ready has failed.
            ASSERT_FALSE(programs[p]->waitForFinished(5)) << programs[p]->readAllStandardOutput().toStdString();
        }
    QFile go(dir + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    QHash<QString, int> drawnBy;
    int both = 0, drawn = 0;
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(programs[p]->waitForFinished(-1));
        ASSERT_EQ(programs[p]->exitCode(), 0) << programs[p]->readAllStandardOutput().toStdString();
        QFile in(QStringLiteral("%1/ids%2").arg(dir).arg(p));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            ++drawn;
            const auto it = drawnBy.constFind(QString::fromLatin1(line));
            if (it != drawnBy.constEnd() && *it != p) ++both;
            drawnBy.insert(QString::fromLatin1(line), p);
        }
    }
    QDir(dir).removeRecursively();
    EXPECT_EQ(drawn, 2 * IdsPerProgram);
    EXPECT_EQ(both, 0) << "of " << drawn;
}
