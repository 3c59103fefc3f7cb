#pragma once
// The timing helpers every benchmark uses.
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

// The middle value of the timings (the upper one of the two middles); 0 for none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// How long work takes, in milliseconds.
inline double elapsedMs(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace bench
