#pragma once

// Whole-program benches start the program and a bare one in turn, round after round: the bare one goes
// first in every other round, so that neither always meets the machine just after the other. A round
// whose measurement failed (a lost key, a window that never showed) is taken again, as many times as
// there are rounds at most.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace AlternatingRounds {

// `measure(bare, attempt)` starts one program and returns what it measured; `measured(result)` says
// whether that worked; `keep(round, ours, bare)` takes a round in which both did. False, with a line on
// the output, when too many rounds failed.
template <class Measure, class Measured, class Keep>
bool run(int rounds, Measure measure, Measured measured, Keep keep)
{
    int failures = 0;
    int round = 0;
    while (round < rounds && failures <= rounds) {
        const int attempt = round + failures * rounds;
        const bool bareFirst = round % 2 == 0;
        decltype(measure(true, attempt)) bare, ours;
        if (bareFirst)
            bare = measure(true, attempt);
        ours = measure(false, attempt);
        if (!bareFirst)
            bare = measure(true, attempt);
        if (!measured(ours) || !measured(bare)) {
            ++failures;
            continue;
        }
        keep(round, ours, bare);
        ++round;
    }
    if (round < rounds) {
        std::printf("too many rounds could not be measured\n");
        return false;
    }
    return true;
}

// The middle value (the mean of the two middle ones of an even count); -1 when there is none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace AlternatingRounds
