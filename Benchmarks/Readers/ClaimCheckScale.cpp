// The finish's claim check over a long answer of long words, the shape that costs a name search
// most: each word a run of letters and digits with no file name in it, and a request
// that asks for a file so that every sentence is read. At n, 2n, 4n and 8n bytes the time per
// byte stays the same as the answer grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ScaleSupport.h"
#include "TovinCore/Agent/ClaimCheck.h"

namespace {

using namespace tovin;

// `bytes` of words of `wordLength` characters, each sentence a claim of saving.
std::string claimScaleAnswer(std::int64_t bytes, std::size_t wordLength) {
    std::string word;
    while (word.size() < wordLength) {
        word += "abc1";
    }
    word.resize(wordLength);
    std::string answer;
    while (answer.size() < static_cast<std::size_t>(bytes)) {
        answer += "I saved ";
        answer += word;
        answer += ' ';
        answer += word;
        answer += ".\n";
    }
    return answer;
}

void claimScaleRun(benchmark::State& state, std::size_t wordLength) {
    const std::string answer = claimScaleAnswer(state.range(0), wordLength);
    const std::vector<std::string> files{"~/Shared/Accounting/bill.pdf"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ClaimCheck::unbackedFile(answer, "Download my bill into Accounting", files));
        benchmark::DoNotOptimize(
            ClaimCheck::unbacked(answer, "Download my bill and pay it", {}, {}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}

#define TOVIN_SCALE ->Apply(tovin::scale::sizes<16 << 10, 32 << 10, 64 << 10, 128 << 10>)

// Words of 4 KB.
void ClaimCheckLongWords(benchmark::State& state) {
    claimScaleRun(state, 4096);
}
BENCHMARK(ClaimCheckLongWords) TOVIN_SCALE;

// Prose: words of a few letters, for comparison.
void ClaimCheckProse(benchmark::State& state) {
    claimScaleRun(state, 6);
}
BENCHMARK(ClaimCheckProse) TOVIN_SCALE;

}  // namespace
