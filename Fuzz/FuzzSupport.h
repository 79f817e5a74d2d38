#pragma once

// What the fuzz targets share: the fuzzer's bytes read as a few choices and texts, the check that
// ends a run as a finding, and the check that a reader costs its input's length.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property the reader must keep: when it does not, the run ends as a crash, which libFuzzer
// reports with the input that caused it.
#define TOVIN_FUZZ_CHECK(condition)                                                            \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace tovin::fuzz {

// The fuzzer's input, taken from the front: a choice byte or two, then texts.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, or 0 once none is left.
    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    // The text up to the next NUL byte (which is passed over), or all that is left.
    std::string_view text() {
        const std::size_t end = rest_.find('\0');
        const std::string_view taken = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return taken;
    }

    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

// The processor time this thread has used, in seconds: what a busy machine's other work does not
// add to.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A reader's budget of time per byte: `read` runs over `unit` repeated to about `bytes` (16 KB, or
// TOVIN_FUZZ_LINEAR_BYTES; the long runs of scripts/fuzz.sh take more) and over an eighth of that,
// and the longer text may cost at most four times the shorter one's time per byte, and ten
// milliseconds for the clock's steps. A reader that costs its length once stays well inside it
// whatever sanitizers or other work slow the machine (both runs slow alike); one that reads its
// text again at every piece, tag or line takes eight times the time per byte at eight times the
// size, and is a finding. Only some inputs are timed (one in every `bytes` / 1 KB, or
// TOVIN_FUZZ_LINEAR_ONE_IN, chosen by their bytes, so that the check costs a run about the same at
// any size and a run over the seeds times the same ones every time); the shorter text is read
// twice and the faster run counts, and so is the longer one where its first run was over budget,
// so that what a reader sets up once, or memory met for the first time, is not taken for its cost.
// What `read` throws is its own harness's business and is passed over here.
template <class Read>
void checkLinearTime(std::string_view unit, Read read) {
    const auto asked = [](const char* name, long fallback, long least) {
        const char* value = std::getenv(name);
        const long number = value != nullptr ? std::atol(value) : 0;
        return static_cast<std::size_t>(number >= least ? number : fallback);
    };
    static const std::size_t bytes = asked("TOVIN_FUZZ_LINEAR_BYTES", 16 << 10, 8 << 10);
    static const std::size_t oneIn = asked("TOVIN_FUZZ_LINEAR_ONE_IN", long(bytes >> 10), 1);
    if (unit.empty() || unit.size() > bytes / 8) {
        return;
    }
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : unit) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    if (hash % oneIn != 0) {
        return;
    }
    std::string shorter;
    while (shorter.size() < bytes / 8) {
        shorter += unit;
    }
    std::string longer;
    for (int i = 0; i < 8; ++i) {
        longer += shorter;
    }
    const auto timed = [&](const std::string& text) {
        const double started = threadSeconds();
        try {
            read(text);
        } catch (...) {
        }
        return threadSeconds() - started;
    };
    // A busy moment of the machine (other work faulting memory in, say) can slow one run: only a
    // cost that stays over budget in three tries is a finding. The longer text is read a second
    // time only when the first was over budget, and no try starts once the check has taken
    // fifteen seconds of the wall clock: on a busy machine a slow reader's tries would otherwise
    // run into libFuzzer's limit for one input (thirty seconds), a false finding of a hang. A
    // check cut short that way is a finding only when the cost per byte grew nearly as a reader
    // that reads its text again at every piece makes it grow (eight times at eight times the
    // size): six times or more.
    const auto began = std::chrono::steady_clock::now();
    const auto within = [&](double spent, double perByte, double times) {
        return spent <= times * perByte * static_cast<double>(longer.size()) + 0.01;
    };
    double perByte = 0;
    double spent = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && std::chrono::steady_clock::now() - began > std::chrono::seconds(15)) {
            if (within(spent, perByte, 6)) {
                return;
            }
            break;
        }
        perByte = std::min(timed(shorter), timed(shorter)) / static_cast<double>(shorter.size());
        spent = timed(longer);
        if (within(spent, perByte, 4)) {
            return;
        }
        spent = std::min(spent, timed(longer));
        if (within(spent, perByte, 4)) {
            return;
        }
    }
    std::fprintf(stderr,
                 "check failed: %zu bytes took %.1f ms, %.0f ns a byte, where %zu took %.0f ns a "
                 "byte\n",
                 longer.size(), spent * 1e3, spent * 1e9 / static_cast<double>(longer.size()),
                 shorter.size(), perByte * 1e9);
    std::abort();
}

}  // namespace tovin::fuzz
