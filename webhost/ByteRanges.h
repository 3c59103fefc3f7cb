#pragma once
// The byte ranges of a file that a request's Range header asks for, as the
// hosts answer them (sendServedFile): overlapping and adjacent ranges merged,
// their number bounded, every range within the file's true size.
#include <QByteArray>
#include <QList>

namespace kv::webhost {

struct ByteRange {
    qint64 first = 0, last = 0; // inclusive
};

struct RangePlan {
    enum Kind {
        Whole,         // 200 with the whole file: no Range, one not understood, or too many ranges
        Partial,       // 206 with ranges (one part, or multipart/byteranges)
        Unsatisfiable, // 416: no range lies within the file
    };
    Kind kind = Whole;
    QList<ByteRange> ranges; // Partial: merged, ascending, 1 to MaxMergedRanges
};

// A Range header of more ranges than this is answered with the whole file.
constexpr int MaxRangeSpecs = 100;
// Ranges that still number more than this once merged: the whole file.
constexpr int MaxMergedRanges = 16;

// The answer to the Range header value `header` (empty: none) for a file of
// size bytes. A header that is not "bytes=" followed by ranges ("a-b", "a-",
// "-n") in the standard's form is ignored (Whole); ranges starting past the
// end are left out, ends past it cut to it.
RangePlan PlanRanges(const QByteArray &header, qint64 size);

} // namespace kv::webhost
