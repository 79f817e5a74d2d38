// Masking a sign-in's values in a text from outside, on ordinary prose and on the shapes that make
// the search try the most: near misses of the value in every spelling, escapes that could begin
// a spelling at every character, long runs of blanks between its characters, dumps, and the
// value's beginning followed by a long run of blanks and then bytes that each may begin a
// spelling. From n to 8n the time per byte stays the same as the text grows.
//
// And a long conversation as the planner sends it at every turn: each message masked, beside what
// copying the messages alone costs. And one turn's texts masked with the run's 1, 20 or 100
// values (2 MiB): all values are searched for at once, so the time grows little with their
// number.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScaleSupport.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/AgentMessage.h"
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

#define TOVIN_SCALE ->Apply(tovin::scale::sizes<1000, 2000, 4000, 8000>)

void SecretMaskProse(benchmark::State& state) {
    maskRun(state, maskRepeated(state.range(0),
                                "Tovin read the statement for September: 42,10 EUR, due soon. "));
}
BENCHMARK(SecretMaskProse) TOVIN_SCALE;

// The value but its last character, as typed, escaped for JSON, percent-encoded (once and
// twice), quoted-printable, as Python's bytes, in base64 and spaced out, over and over.
void SecretMaskNearMisses(benchmark::State& state) {
    maskRun(state,
            maskRepeated(state.range(0),
                         "T\u00fcr zu&a+b\" \\u0054\\u00fc\\u0072 \\u007a\\u0075&a+b "
                         "T%C3%BCr+zu%26a%2Bb%22 T%25C3%25BCr%2Bzu%2526a%252Bb%2522 "
                         "T=C3=BCr zu&a+b\" T\\xc3\\xbcr zu&a+b\" Tu\u0308r\u00AD zu&a+b\" " +
                             text::base64Encode("T\u00fcr zu&a+b") + " T \u00fc r  z u & a + b "));
}
BENCHMARK(SecretMaskNearMisses) TOVIN_SCALE;

// Every character could begin an escape, and a blank may stand between any two of the value's.
void SecretMaskEscapesAndBlanks(benchmark::State& state) {
    maskRun(state, maskRepeated(state.range(0), "%25&amp;\\\\+&#84;=3D\\303 T") +
                       maskRepeated(state.range(0), "          \n"));
}
BENCHMARK(SecretMaskEscapesAndBlanks) TOVIN_SCALE;

// The value's beginning up to an escape's first character, a long run of blanks that it may go
// on over, then bytes that each may begin a spelling: every try after the run once had to clear
// what the first one learnt.
void SecretMaskBeginningThenBlanks(benchmark::State& state) {
    const auto half = static_cast<std::size_t>(state.range(0)) / 2;
    std::string text = "T\u00fcr zu&a+";
    text += std::string(half, ' ');
    text += maskRepeated(static_cast<std::int64_t>(half / 8), "%&\\+=T54");
    maskRun(state, text);
}
BENCHMARK(SecretMaskBeginningThenBlanks)
    ->Apply(tovin::scale::sizes<64 << 10, 128 << 10, 256 << 10, 512 << 10>);

// A file's dump: `xxd` and `od -c` lines, near misses of the value in both.
void SecretMaskDumps(benchmark::State& state) {
    maskRun(state, maskRepeated(state.range(0),
                                "00000000: 54c3 bc72 207a 7526 612b 6222 38    T..r zu&a+b\"8\n"
                                "0000000   T 303 274   r       z   u   &   a   +   b   \"   8\n"));
}
BENCHMARK(SecretMaskDumps) TOVIN_SCALE;

// The value's bytes in hexadecimal as a dump begins them, then a long run of blanks, over and
// over: the search may look for the dump's next line at the first blank, never at every one.
void SecretMaskHexThenBlanks(benchmark::State& state) {
    const auto quarter = static_cast<std::size_t>(state.range(0)) / 4;
    maskRun(state, maskRepeated(4, "00000000: 54c3 bc72  " + std::string(quarter, ' ') + "\n"));
}
BENCHMARK(SecretMaskHexThenBlanks)
    ->Apply(tovin::scale::sizes<64 << 10, 128 << 10, 256 << 10, 512 << 10>);

// A long task's conversation as the planner sends it at every turn: page listings, files read,
// JSON replies and the model's own turns, `state.range(0)` KB in all.
std::vector<AgentMessage> maskConversation(std::size_t kilobytes) {
    std::vector<AgentMessage> messages = {
        AgentMessage::system(
            maskRepeated(40, "You are Tovin. Use the tools; one step at a time. ")),
        AgentMessage::user("Pay my Voltia bill and tell me what it was."),
    };
    std::size_t size = 0;
    for (int turn = 0; size < kilobytes * 1024; ++turn) {
        const std::string id = "c" + std::to_string(turn);
        messages.push_back(AgentMessage::assistant(
            "Looking at the page.", {ToolCall{id, "click", R"({"element":12,"look":"a1b2"})"}}));
        std::string result =
            "Address: https://voltia.example/account?session=abc%20def&tab=bills\n"
            "Title: Your account\n" +
            maskRepeated(60,
                         "[12] link \"September statement: 42,10 EUR, due 30/09\" (800, 412)\n") +
            R"({"id":7,"items":[{"name":"Standing charge","amount":"12.40"}],"note":"\u00e9t\u00e9"})";
        size += result.size();
        messages.push_back(AgentMessage::tool(id, std::move(result)));
    }
    return messages;
}

void SecretMaskConversation(benchmark::State& state) {
    const std::vector<AgentMessage> messages =
        maskConversation(static_cast<std::size_t>(state.range(0)));
    TaskSecrets::of(Uuid::random())->add("anna.rossi@mail.example");
    TaskSecrets::of(Uuid::random())->add(maskValue());
    for (auto _ : state) {
        benchmark::DoNotOptimize(TaskSecrets::redacted(messages));
    }
    TaskSecrets::forgetRun();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024);
}
BENCHMARK(SecretMaskConversation)->Apply(tovin::scale::sizes<256, 2048>);

// What the turn costs without masking: the copy of the messages it makes anyway.
void SecretMaskConversationCopyOnly(benchmark::State& state) {
    const std::vector<AgentMessage> messages =
        maskConversation(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<AgentMessage> copy = messages;
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024);
}
BENCHMARK(SecretMaskConversationCopyOnly)->Apply(tovin::scale::sizes<256, 2048>);

// A turn of 2 MiB (a page's listing, a command's dump and escaped output, JSON) masked with
// `state.range(0)` values of the run, each a sign-in's password or user name.
void SecretMaskManyValues(benchmark::State& state) {
    std::vector<std::string> values;
    for (std::int64_t n = 0; n < state.range(0); ++n) {
        values.push_back(n % 2 == 0 ? "Pw-" + std::to_string(1000 + n) + "-K\u00f6nig%+"
                                    : "user" + std::to_string(n) + "@mail.example");
    }
    const SecretMasker masker(values);
    // The tests' short run only has to finish.
    const std::int64_t pieces = std::getenv("TOVIN_SCALE_SHORT") != nullptr ? 64 : 3800;
    const std::string text = maskRepeated(
        pieces,
        "[12] link \"September statement: 42,10 EUR, due 30/09\" (800, 412)\n"
        "0000000 126 303 266 061 164 151 141 040 107 145 150 145 151 155 046 053\n"
        "00000000: 5370 6172 2d31 3233 34c3 b66e 6967  Spar-1234..nig\n"
        "Stra\u00dfe \\x4b\\xc3 %4B%C3 M-CM-6 \"\"quoted\"\" "
        "{\"note\":\"\\u00e9t\\u00e9\"} =C3=B6 Grö\u00dfe \u001b[01;31mred\u001b[m\n"
        "Page 3 of 12. The bill was paid on 2026-09-30 by direct debit from your account.\n"
        "Ta\u00dfe 0x41, 0x42, 0x43, 0x44, 0x45, 0x46 ab:cd:ef:01:23:45 Vo\\ lt\\&a\n"
        "The quick brown fox jumps over the lazy dog; 1234567890 times. M-^? \n");
    for (auto _ : state) {
        benchmark::DoNotOptimize(masker.mask(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(SecretMaskManyValues)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
