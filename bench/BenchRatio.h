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
    bool failed = false;                    // some case stopped with an error; its time is not kept

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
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

// Unless told otherwise on the command line: several repetitions, interleaved, so that a baseline and the
// case it is compared with see the same conditions. Call instead of benchmark::Initialize.
inline void initializeInterleaved(int argc, char **argv)
{
    static std::vector<char *> args;
    args.assign(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}
