#include "UniqueId.h"
#include "Clock.h"
#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr int RandomParts = 999; // 000 .. 998

std::mt19937 seededGenerator() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937(seq);
}

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void putDigits(char16_t *out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// The local wall-clock time of a UTC instant, in milliseconds on one line
// without time zone rules: what the time part of an ID shows. It repeats an
// hour when the clocks turn back. The offset is kept per thread and second.
qint64 wallClockMs(qint64 utcMs) {
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 second = floorDiv(utcMs, 1000);
    if (second != cachedSecond) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        cachedSecond = second;
    }
    return utcMs + offsetMs;
}

} // namespace

// The generator's state is one word: the time part of the last ID reserved
// (wall-clock milliseconds) and the last count reserved in it (0 .. 998).
// Every thread reserves a block of counts from it with one atomic step and
// hands them out by itself; a count becomes a random part through a
// permutation of 000 .. 998 that is new for every millisecond, so that
// distinct counts never give the same ID. A thread's block holds only counts
// of one millisecond, and the thread drops it when the wall clock has moved
// past that millisecond: the time part is never behind the clock.
namespace {

quint64 nextSerial() {
    static std::atomic<quint64> serials{0};
    return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The state the machine-wide generators of one user share: a POSIX shared
// memory object, zero until the first program sets the key. A word far ahead
// of the clock (left by a clock that was wrong) is not used.
struct MachineState {
    std::atomic<quint64> key;
    alignas(64) std::atomic<qint64> word;
};
static_assert(std::atomic<qint64>::is_always_lock_free && std::atomic<quint64>::is_always_lock_free);

struct Machine {
    MachineState *state = nullptr;
    quint64 serial = nextSerial();
};

const Machine &machine() {
    static const Machine m = [] {
        Machine r;
        const QByteArray name = "/kestrova-unique-ids-" + QByteArray::number(quint64(::getuid()));
        const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) return r;
        void *p = MAP_FAILED;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_size >= qint64(sizeof(MachineState)) || ::ftruncate(fd, sizeof(MachineState)) == 0))
            p = ::mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return r;
        r.state = static_cast<MachineState *>(p);
        std::mt19937 g = seededGenerator();
        quint64 expected = 0;
        r.state->key.compare_exchange_strong(expected, ((quint64(g()) << 32) | g()) | 1);
        return r;
    }();
    return m;
}

// How far ahead of the clock a shared word may be and still be used.
constexpr qint64 MaxSharedLeadMs = 2 * 3600 * 1000;

} // namespace

struct UniqueIdGenerator::State {
    quint64 serial = nextSerial(); // tells this generator's blocks from another's
    quint64 key = seededGenerator()();
    bool machineWide = false;
    // On a cache line of its own: every thread reads the two above each time.
    alignas(64) std::atomic<qint64> word{std::numeric_limits<qint64>::min()};
};

namespace {

constexpr int CountBits = 10;
constexpr int MaxBlock = 64;

// The counts [next, end) of the millisecond ms that one thread may hand out.
struct Block {
    quint64 serial = 0; // the generator's; 0: none
    qint64 ms = 0;
    int next = 0, end = 0;
    int size = 1;               // counts to reserve next time
    qint64 keyMs = std::numeric_limits<qint64>::min();
    quint32 roundKeys[4] = {};  // of the permutation of keyMs
};

thread_local Block tlBlock;

quint64 mix64(quint64 z) { // splitmix64's finaliser
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A permutation of 0 .. 998 chosen by the round keys: a four-round Feistel
// network on ten bits, walked until it lands below 999.
int permute(int x, const quint32 (&keys)[4]) {
    quint32 v = quint32(x);
    do {
        quint32 l = v >> 5, r = v & 31;
        for (quint32 k : keys) {
            const quint32 f = ((r ^ k) * 0x9E3779B1u) >> 27;
            const quint32 nl = r;
            r = l ^ f;
            l = nl;
        }
        v = (l << 5) | r;
    } while (v >= quint32(RandomParts));
    return int(v);
}

} // namespace

UniqueIdGenerator::UniqueIdGenerator(Scope scope) : d(std::make_unique<State>()) {
    d->machineWide = scope == Scope::Machine;
}
UniqueIdGenerator::~UniqueIdGenerator() = default;

QString UniqueIdGenerator::next() {
    // The state follows the time the IDs show, not the instant: an instant
    // later than the last one may show an earlier or the same wall-clock time.
    const qint64 now = wallClockMs(Clock::nowMs());
    // The word counts are reserved in, the key of the permutations, and the
    // serial that tells blocks of that word from others.
    std::atomic<qint64> *wordOf = &d->word;
    quint64 key = d->key, serial = d->serial;
    if (d->machineWide && Clock::isReal()) {
        const Machine &m = machine();
        if (m.state && (m.state->word.load(std::memory_order_relaxed) >> CountBits) - now <= MaxSharedLeadMs) {
            wordOf = &m.state->word;
            key = m.state->key.load(std::memory_order_relaxed);
            serial = m.serial;
        }
    }
    std::atomic<qint64> &word = *wordOf;
    Block &b = tlBlock;
    if (b.serial != serial) b = Block{serial};
    if (b.next >= b.end || b.ms < now) {
        // A block used up means many IDs at once: take more the next time.
        // One left behind by the clock means few: one at a time again.
        b.size = (b.end > 0 && b.next >= b.end) ? std::min(b.size * 2, MaxBlock) : 1;
        qint64 w = word.load(std::memory_order_relaxed);
        qint64 ms;
        int first, end;
        do {
            const qint64 lastMs = w >> CountBits; // arithmetic shift
            const int lastCount = int(w & ((1 << CountBits) - 1));
            if (now > lastMs) {
                ms = now, first = 0;
            } else if (lastCount + 1 < RandomParts) { // the wall clock went back, or stands
                ms = lastMs, first = lastCount + 1;
            } else { // this millisecond is used up
                ms = lastMs + 1, first = 0;
            }
            end = std::min(first + b.size, RandomParts);
        } while (!word.compare_exchange_weak(w, (ms << CountBits) | (end - 1), std::memory_order_relaxed));
        b.ms = ms;
        b.next = first;
        b.end = end;
        if (b.keyMs != ms) {
            quint64 z = mix64(key ^ quint64(ms));
            for (quint32 &k : b.roundKeys) k = quint32(z = mix64(z + 0x9e3779b97f4a7c15ULL));
            b.keyMs = ms;
        }
    }
    const qint64 ms = b.ms;
    const int part = permute(b.next++, b.roundKeys);

    // The "yymmddhhmmss" part changes once a second; keep it per thread.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local char16_t cachedPrefix[12];
    const qint64 second = floorDiv(ms, 1000);
    if (second != cachedSecond) {
        const QString p = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC).toString(QStringLiteral("yyMMddhhmmss"));
        for (int i = 0; i < 12; ++i) cachedPrefix[i] = p.size() == 12 ? p[i].unicode() : u'0';
        cachedSecond = second;
    }

    char16_t buf[18];
    std::copy(cachedPrefix, cachedPrefix + 12, buf);
    putDigits(buf + 12, int(ms - second * 1000), 3);
    putDigits(buf + 15, part, 3);
    return QString(reinterpret_cast<const QChar *>(buf), 18);
}

QString newUniqueId() {
    static UniqueIdGenerator generator(UniqueIdGenerator::Scope::Machine);
    return generator.next();
}

int randomBelow(int n) {
    if (n <= 1) return 0;
    thread_local std::mt19937 rng = seededGenerator();
    std::uniform_int_distribution<int> dist(0, n - 1);
    return dist(rng);
}

} // namespace kv
