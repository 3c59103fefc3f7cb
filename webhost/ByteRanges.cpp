/*
 * Parses an HTTP Range header value into a plan for a file of a given size. Each spec is read into
 * an inclusive range cut to the file, and the ranges are then sorted and merged. Any malformed
 * spec makes the whole header be ignored (Whole). A header whose ranges all lie past the end gives
 * Unsatisfiable. Too many specs, or too many ranges left after merging, also give Whole. digits
 * reads the numbers of every spec form.
 */
#include "ByteRanges.h"
#include <algorithm>
#include <limits>
#include <optional>

namespace kv::webhost {

namespace {

// A run of digits as a number; a number beyond qint64 reads as its largest
// value (it lies past the end of any file). None when text holds anything else.
std::optional<qint64> digits(const QByteArray &text) {
    if (text.isEmpty()) return std::nullopt;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Saturates instead of overflowing: if n exceeds (max − digit) / 10, then n·10 + digit
        // would pass qint64's limit. Once n is at the maximum, every later digit keeps it there.
        n = n > (std::numeric_limits<qint64>::max() - (c - '0')) / 10 ? std::numeric_limits<qint64>::max()
                                                                     : n * 10 + (c - '0');
    }
    return n;
}

} // namespace

RangePlan PlanRanges(const QByteArray &header, qint64 size) {
    RangePlan plan;
    const QByteArray h = header.trimmed();
    if (h.isEmpty() || !h.left(6).toLower().startsWith("bytes=")) return plan;
    const QList<QByteArray> specs = h.mid(6).split(',');
    // The count includes empty list elements, because they are skipped only below.
    if (specs.size() > MaxRangeSpecs) return plan;
    QList<ByteRange> wanted;
    bool any = false;
    for (const QByteArray &raw : specs) {
        const QByteArray spec = raw.trimmed();
        if (spec.isEmpty()) continue; // an empty list element
        any = true;
        const qsizetype dash = spec.indexOf('-');
        if (dash < 0) return plan;
        const QByteArray a = spec.left(dash), b = spec.mid(dash + 1);
        if (a.isEmpty()) { // "-n": the last n bytes
            const std::optional<qint64> n = digits(b);
            if (!n) return plan;
            // "-500" on a 300-byte file gives {0, 299}. "-0", or any suffix on an empty file, adds
            // nothing and can lead to Unsatisfiable.
            if (*n > 0 && size > 0) wanted.append({std::max<qint64>(0, size - *n), size - 1});
            continue;
        }
        const std::optional<qint64> first = digits(a);
        if (!first) return plan;
        qint64 last = std::numeric_limits<qint64>::max();
        if (!b.isEmpty()) {
            const std::optional<qint64> l = digits(b);
            if (!l || *l < *first) return plan;
            last = *l;
        }
        // "100-" on a 1000-byte file gives {100, 999}. A start at or past the size is dropped, not
        // refused.
        if (*first < size) wanted.append({*first, std::min(last, size - 1)});
    }
    if (!any) return plan;
    if (wanted.isEmpty()) {
        plan.kind = RangePlan::Unsatisfiable;
        return plan;
    }
    std::sort(wanted.begin(), wanted.end(), [](const ByteRange &x, const ByteRange &y) { return x.first < y.first; });
    QList<ByteRange> merged{wanted.first()};
    for (qsizetype i = 1; i < wanted.size(); ++i) {
        ByteRange &top = merged.last();
        // A range that overlaps or touches the top one joins it: {0,99} and {100,199} become
        // {0,199}.
        if (wanted[i].first <= top.last + 1) top.last = std::max(top.last, wanted[i].last);
        else merged.append(wanted[i]);
    }
    // The limit is checked after merging, so many adjacent specs still count as one range.
    if (merged.size() > MaxMergedRanges) return plan;
    plan.kind = RangePlan::Partial;
    plan.ranges = merged;
    return plan;
}

} // namespace kv::webhost
