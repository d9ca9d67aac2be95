// The line each benchmark prints per goal, which scripts/bench.sh gathers into one table:
//   result<TAB>benchmark<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>met
// The benchmark's own lines above it say how the figures were taken.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline std::string figure(double value, const char* unit, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

// ratio: ours over the reference, in the sense of the goal (time over time, or the
// reference's rate over ours); met: whether the goal holds.
inline void result(const std::string& benchmark, const std::string& ours, const std::string& reference, double ratio,
                   const std::string& goal, bool met) {
    std::printf("result\t%s\t%s\t%s\t%.2f\t%s\t%s\n", benchmark.c_str(), ours.c_str(), reference.c_str(), ratio,
                goal.c_str(), met ? "yes" : "NO");
}

// A ratio that must stay at or under a limit.
inline void ratio_at_most(const std::string& benchmark, const std::string& ours, const std::string& reference,
                          double ratio, double limit) {
    char goal[48];
    std::snprintf(goal, sizeof goal, "ratio at most %g", limit);
    result(benchmark, ours, reference, ratio, goal, ratio <= limit);
}

// A figure reported beside its reference without a goal of its own.
inline void no_goal(const std::string& benchmark, const std::string& ours, const std::string& reference, double ratio) {
    std::printf("result\t%s\t%s\t%s\t%.2f\tnone\t-\n", benchmark.c_str(), ours.c_str(), reference.c_str(), ratio);
}

}  // namespace bench
