#pragma once

// Every benchmark here prints ratios against a baseline measured in the same run. This reporter keeps
// the median repetition of each case: the baseline and the case it is compared with run interleaved,
// so both see the same load from the rest of the machine, and the median of each is what a user meets.

#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, double> seconds;  // function name ("/" and the arguments, if any) -> seconds per iteration
    std::map<std::string, std::vector<double>> samples;  // every repetition's seconds per iteration
    // The same for processor time (of every thread of the process for cases that MeasureProcessCPUTime):
    // steadier than the clock on a machine that other work keeps busy.
    std::map<std::string, double> cpuSeconds;
    std::map<std::string, std::vector<double>> cpuSamples;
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
            samples[name].push_back(mean);
            seconds[name] = median(samples[name]);
            cpuSamples[name].push_back(run.cpu_accumulated_time / double(run.iterations));
            cpuSeconds[name] = median(cpuSamples[name]);
        }
    }
};

// Unless told otherwise on the command line: several repetitions, interleaved, so that a baseline and the
// case it is compared with see the same conditions. Call instead of benchmark::Initialize.
inline void initializeInterleaved(int argc, char **argv)
{
    static std::vector<char *> args;
    args.assign(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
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
