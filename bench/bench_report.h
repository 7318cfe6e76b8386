// What the file-reading benchmarks share: each case's time collected as it is reported, so
// that a table of ratios can follow the runs, and the registration of a case.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_report {

inline std::map<std::string, double>& Times() { // benchmark name -> ms per full read
    static std::map<std::string, double> times;
    return times;
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            // With --benchmark_repetitions the median stands for the case.
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "median"))
                Times()[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

inline void Register(const std::string& name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
}

inline double Time(const std::string& key) {
    const auto it = Times().find(key);
    return it != Times().end() ? it->second : 0.0;
}
inline double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }

} // namespace bench_report
