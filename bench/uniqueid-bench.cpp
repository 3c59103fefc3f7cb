// By-hand benchmark of the unique-ID generator: the rate of 8 threads drawing
// IDs at once against the rate of one thread, measured in the same run.
// Usage: uniqueid-bench [threads] [IDs per thread] [rounds]
//
// The machine may be shared: the two measures alternate over several rounds
// and the medians are compared. Every ID of a round is kept (as a number) and
// the round counts only when all of them are distinct and well formed.
#include "UniqueId.h"
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include "timing.h"

namespace {

using bench::elapsedMs;
using bench::median;

// The 18 digits of an ID as a number (they fit in 64 bits); 0 for an ID that
// is not 18 digits ending in 000..998.
quint64 idNumber(const QString &id) {
    if (id.size() != 18) return 0;
    quint64 n = 0;
    for (QChar c : id) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + quint64(c.unicode() - u'0');
    }
    return n % 1000 <= 998 ? n : 0;
}

// Draws perThread IDs on each of `threads` threads; returns IDs per second.
// Exits when an ID is malformed or repeats.
double rate(int threads, int perThread) {
    std::vector<std::vector<quint64>> ids(threads, std::vector<quint64>(size_t(perThread)));
    std::vector<std::thread> workers;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    QElapsedTimer t;
    for (int k = 0; k < threads; ++k) {
        workers.emplace_back([&, k] {
            auto &out = ids[size_t(k)];
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int i = 0; i < perThread; ++i) out[size_t(i)] = idNumber(kv::newUniqueId());
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    t.start();
    go.store(true, std::memory_order_release);
    for (auto &w : workers) w.join();
    const double seconds = t.nsecsElapsed() / 1e9;

    std::vector<quint64> all;
    all.reserve(size_t(threads) * size_t(perThread));
    for (const auto &list : ids) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    if (all.front() == 0) {
        std::printf("FAILED: a malformed ID\n");
        std::exit(1);
    }
    if (std::adjacent_find(all.begin(), all.end()) != all.end()) {
        std::printf("FAILED: an ID was handed out twice\n");
        std::exit(1);
    }
    return double(all.size()) / seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int perThread = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    std::printf("hardware threads: %u; %d threads x %d IDs against 1 thread x %d IDs, %d rounds\n",
                std::thread::hardware_concurrency(), threads, perThread, perThread, rounds);
    rate(1, perThread / 4); // warm-up
    std::vector<double> one, many, ratios;
    for (int r = 0; r < rounds; ++r) {
        const double a = rate(1, perThread);
        const double b = rate(threads, perThread);
        one.push_back(a);
        many.push_back(b);
        ratios.push_back(b / a);
        std::printf("round %d: 1 thread %.2f M IDs/s, %d threads %.2f M IDs/s, ratio %.2f\n", r + 1, a / 1e6, threads,
                    b / 1e6, b / a);
    }
    std::printf("all IDs distinct and well formed\n");
    std::printf("median: 1 thread %.2f M IDs/s (floor), %d threads %.2f M IDs/s: %.2fx the floor (median of round ratios %.2fx)\n",
                median(one) / 1e6, threads, median(many) / 1e6, median(many) / median(one), median(ratios));
    return 0;
}
