// The shared reader of outside JSON on its widest shapes, 12,500 to 100,000 objects: its time per
// byte stays the same as the shape grows, and close to the library's own reading without the
// nesting bound ("Plain").
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include <string>

#include "ScaleSupport.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

// Each run frees a tree of a few megabytes, which the C library gives back to the kernel and the
// next run faults in again, page by page: on a busy machine that cost outgrows the reading itself
// past some size and hides what the reader costs. The heap is kept instead, for the library's
// reading and ours alike.
const bool jsonScaleHeapKept = [] {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

enum class JsonShape { emptyObjects, objectKeys, replyRecords };

std::string jsonShaped(JsonShape shape, std::int64_t count) {
    std::string text;
    switch (shape) {
        case JsonShape::emptyObjects:
            text = "[";
            for (std::int64_t i = 0; i < count; ++i) {
                text += i == 0 ? "{}" : ",{}";
            }
            return text + "]";
        case JsonShape::objectKeys:
            text = "{";
            for (std::int64_t i = 0; i < count; ++i) {
                text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":{}";
            }
            return text + "}";
        case JsonShape::replyRecords:
            // A remote server's reply: records of a few fields in a result.
            text = R"({"jsonrpc":"2.0","id":7,"result":{"items":[)";
            for (std::int64_t i = 0; i < count; ++i) {
                text += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) +
                        R"(,"title":"Result )" + std::to_string(i) +
                        R"(","tags":["a","b"],"meta":{}})";
            }
            return text + "]}}";
    }
    return text;
}

void JsonBounded(benchmark::State& state, JsonShape shape) {
    const std::string text = jsonShaped(shape, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::parseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void JsonPlain(benchmark::State& state, JsonShape shape) {
    const std::string text = jsonShaped(shape, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

#define TOVIN_JSON_SIZES ->Apply(tovin::scale::sizes<12'500, 25'000, 50'000, 100'000>)
BENCHMARK_CAPTURE(JsonBounded, EmptyObjects, JsonShape::emptyObjects) TOVIN_JSON_SIZES;
BENCHMARK_CAPTURE(JsonPlain, EmptyObjects, JsonShape::emptyObjects) TOVIN_JSON_SIZES;
BENCHMARK_CAPTURE(JsonBounded, ObjectKeys, JsonShape::objectKeys) TOVIN_JSON_SIZES;
BENCHMARK_CAPTURE(JsonPlain, ObjectKeys, JsonShape::objectKeys) TOVIN_JSON_SIZES;
BENCHMARK_CAPTURE(JsonBounded, ReplyRecords, JsonShape::replyRecords) TOVIN_JSON_SIZES;

// The reading that keeps each object's members in their order (a browser profile's preferences).
void JsonOrdered(benchmark::State& state, JsonShape shape) {
    const std::string text = jsonShaped(shape, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::tryParseOrderedJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(JsonOrdered, ObjectKeys, JsonShape::objectKeys) TOVIN_JSON_SIZES;
BENCHMARK_CAPTURE(JsonPlain, ReplyRecords, JsonShape::replyRecords) TOVIN_JSON_SIZES;

// Deep: arrays nested to the bound, many times over; and one nest far past it, which fails.
void JsonDeep(benchmark::State& state) {
    std::string text = "[";
    while (text.size() < static_cast<std::size_t>(state.range(0))) {
        text += std::string(500, '[') + std::string(500, ']') + ",";
    }
    text += "0]";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::parseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(JsonDeep)->Apply(tovin::scale::sizes<256 << 10, 512 << 10, 1 << 20>);

void JsonTooDeep(benchmark::State& state) {
    const std::string text = std::string(static_cast<std::size_t>(state.range(0)) / 2, '[') +
                             std::string(static_cast<std::size_t>(state.range(0)) / 2, ']');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::tryParseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(JsonTooDeep)->Apply(tovin::scale::sizes<256 << 10, 512 << 10, 1 << 20>);

// One long string, as a model's reply carries its text, 1 to 8 MB: with no escape, with an escape
// every few bytes (a reply of short lines), and with a character escape every few bytes (a reply
// in another script, escaped by a server that writes ASCII only). Read in pieces whatever the
// escapes, it is held about once, beside the text it was read from.
enum class JsonStringShape { plain, lineBreaks, unicodeEscapes, surrogatePairs };

std::string jsonLongString(JsonStringShape shape, std::size_t bytes) {
    std::string repeated;
    switch (shape) {
        case JsonStringShape::plain:
            repeated = "plain words of a long reply ";
            break;
        case JsonStringShape::lineBreaks:
            repeated = "a b\\n";
            break;
        case JsonStringShape::unicodeEscapes:
            repeated = "\\u00e9t\\u00e9 ";
            break;
        case JsonStringShape::surrogatePairs:
            repeated = "\\ud83d\\ude00 ";
            break;
    }
    std::string text = R"({"role":"assistant","content":")";
    while (text.size() < bytes) {
        text += repeated;
    }
    return text + R"("})";
}

void JsonLongString(benchmark::State& state, JsonStringShape shape) {
    const std::string text = jsonLongString(shape, static_cast<std::size_t>(state.range(0)) << 20);
    const std::size_t peak =
        tovin::scale::peakRise([&] { benchmark::DoNotOptimize(tovin::parseJson(text)); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::parseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

#define TOVIN_JSON_STRING_SIZES ->Apply(tovin::scale::sizes<1, 2, 4, 8>)
BENCHMARK_CAPTURE(JsonLongString, Plain, JsonStringShape::plain) TOVIN_JSON_STRING_SIZES;
BENCHMARK_CAPTURE(JsonLongString, LineBreaks, JsonStringShape::lineBreaks) TOVIN_JSON_STRING_SIZES;
BENCHMARK_CAPTURE(JsonLongString, UnicodeEscapes, JsonStringShape::unicodeEscapes)
TOVIN_JSON_STRING_SIZES;
BENCHMARK_CAPTURE(JsonLongString, SurrogatePairs, JsonStringShape::surrogatePairs)
TOVIN_JSON_STRING_SIZES;

}  // namespace
