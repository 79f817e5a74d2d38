// Masking a sign-in's values in a text from outside, on ordinary prose and on the shapes that make
// the search try the most: near misses of the value in every spelling, escapes that could begin
// a spelling at every character, and long runs of blanks between its characters. At n, 2n and
// 4n the time per byte stays the same as the text grows.
#include <benchmark/benchmark.h>

#include <string>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Text/Base64.h"

namespace {

using namespace tovin;

const std::string& maskValue() {
    static const std::string value = "T\u00fcr zu&a+b\"9";
    return value;
}

std::string maskRepeated(std::int64_t n, const std::string& piece) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * piece.size());
    for (std::int64_t i = 0; i < n; ++i) {
        text += piece;
    }
    return text;
}

void maskRun(benchmark::State& state, const std::string& text) {
    const SecretMasker masker({maskValue(), "anna.rossi@mail.example"});
    for (auto _ : state) {
        benchmark::DoNotOptimize(masker.mask(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

#define TOVIN_SCALE ->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)

void SecretMaskProse(benchmark::State& state) {
    maskRun(state, maskRepeated(state.range(0),
                                "Tovin read the statement for September: 42,10 EUR, due soon. "));
}
BENCHMARK(SecretMaskProse) TOVIN_SCALE;

// The value but its last character, as typed, escaped for JSON, percent-encoded, in base64 and
// spaced out, over and over.
void SecretMaskNearMisses(benchmark::State& state) {
    maskRun(state,
            maskRepeated(state.range(0),
                         "T\u00fcr zu&a+b\" \\u0054\\u00fc\\u0072 \\u007a\\u0075&a+b "
                         "T%C3%BCr+zu%26a%2Bb%22 " +
                             text::base64Encode("T\u00fcr zu&a+b") + " T \u00fc r  z u & a + b "));
}
BENCHMARK(SecretMaskNearMisses) TOVIN_SCALE;

// Every character could begin an escape, and a blank may stand between any two of the value's.
void SecretMaskEscapesAndBlanks(benchmark::State& state) {
    maskRun(state, maskRepeated(state.range(0), "%25&amp;\\\\+&#84; T") +
                       maskRepeated(state.range(0), "          \n"));
}
BENCHMARK(SecretMaskEscapesAndBlanks) TOVIN_SCALE;

}  // namespace
