#pragma once

// Every benchmark here prints ratios against a baseline measured in the same run. This reporter keeps
// the fastest repetition of each case: other work on the machine only ever slows a run down, so the
// minimum is the steadiest estimate.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // function name ("/" and the arguments, if any) -> seconds per iteration

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double mean = run.real_accumulated_time / double(run.iterations);
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            const auto known = seconds.find(name);
            if (known == seconds.end() || mean < known->second)
                seconds[name] = mean;
        }
    }
};
