// Cutting a barcode line whose fields are separated by "[\t]" marks: the
// folder thread does this for every line of a receipt file, so the time must
// grow with the line's length, not with its square.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "receipts/ReceiptLineSplitter.h"

namespace {

// "84," and `marks` fields of one character, each after a "[\t]" mark.
std::string barcodeLine(benchmark::IterationCount marks) {
    std::string line = "84,";
    line.reserve(line.size() + static_cast<std::size_t>(marks) * 5);
    for (benchmark::IterationCount i = 0; i < marks; ++i) {
        line += "[\\t]7";
    }
    return line;
}

// N, 2N and 4N marks (300,000 make a line of 1.5 MB), with the fitted growth
// reported.
void lineSizes(benchmark::internal::Benchmark* run) {
    run->Arg(75'000)->Arg(150'000)->Arg(300'000);
    run->Unit(benchmark::kMillisecond)->Complexity();
}

void BM_SplitBarcodeLine(benchmark::State& state) {
    const ReceiptLineSplitter splitter;
    const std::string original = barcodeLine(state.range(0));
    std::vector<std::string> fields;
    std::string error;
    for (auto _ : state) {
        std::string line = original;
        benchmark::DoNotOptimize(splitter.GetCurrentCommandArguments(line, fields, error));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(original.size()));
}
BENCHMARK(BM_SplitBarcodeLine)->Apply(lineSizes);

void BM_ReplaceTabs(benchmark::State& state) {
    const std::string original = barcodeLine(state.range(0));
    for (auto _ : state) {
        std::string line = original;
        ReceiptLineSplitter::ReplaceTabs(line);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplaceTabs)->Apply(lineSizes);

}  // namespace

BENCHMARK_MAIN();
