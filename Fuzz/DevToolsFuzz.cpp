// Property: whatever the browser sends, a command ends with its reply (JSON) or a failure other
// than a time-out.
// A browser's DevTools messages. The connection over the pipe reads NUL-ended messages, matches
// replies to commands by id, passes events over and refuses values nested too deep; the page
// engine reads what its commands give back (page readings, freshness checks, the results of
// actions and screenshots). The first byte chooses which; the rest is the browser's side, one
// block per command, blocks parted by \x01.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "FuzzSupport.h"
#include "Tests/Support/JumpingClock.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

std::vector<std::string> devToolsBlocks(std::string_view rest) {
    std::vector<std::string> blocks;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\x01', start);
        blocks.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return blocks;
        }
        start = end + 1;
    }
}

// The connection over a pipe pair, the browser's side scripted.
void devToolsOverPipe(std::string_view rest) {
    int toApp[2];
    int toBrowser[2];
    if (::pipe2(toApp, O_CLOEXEC) != 0 || ::pipe2(toBrowser, O_CLOEXEC) != 0) {
        std::abort();
    }
    const std::vector<std::string> blocks = devToolsBlocks(rest);
    const auto connection =
        DevToolsConnection::overPipe(UniqueFd(toApp[0]), UniqueFd(toBrowser[1]));
    fuzz::FuzzPeer browser(toBrowser[0], toApp[1], '\0', blocks, [](std::int64_t id) {
        // After a NUL: a block may end in the middle of a message.
        return std::string(1, '\0') + R"({"id":)" + std::to_string(id) + R"(,"result":{}})" +
               std::string(1, '\0');
    });
    connection->start();
    for (std::size_t command = 0; command <= blocks.size(); ++command) {
        try {
            const std::string result = connection->call(
                "Runtime.evaluate", R"({"expression":"document.title","returnByValue":true})",
                std::nullopt, std::chrono::seconds(60), {});
            // The result is handed on as JSON text the reader takes again.
            TOVIN_FUZZ_CHECK(tryParseJson(result).has_value());
        } catch (const DevToolsFailure& failure) {
            // Every command is answered (the script's answer, or the peer's after it).
            TOVIN_FUZZ_CHECK(failure.kind() != DevToolsFailure::Kind::timedOut);
            if (failure.kind() == DevToolsFailure::Kind::closed) {
                break;
            }
        }
    }
    connection->close();
}

// What a transport gives back, in order: a block that begins "!" fails ("!t" timed out, "!c"
// closed, otherwise the browser's error with the rest as its message).
class ScriptedTransport final : public DevToolsTransport {
  public:
    explicit ScriptedTransport(std::vector<std::string> replies) : replies_(std::move(replies)) {}

    std::string call(const std::string& method, std::string_view, const std::optional<std::string>&,
                     Clock::Duration, std::stop_token) override {
        if (next_ == replies_.size()) {
            throw Failure(DevToolsFailure::Kind::closed, "", "closed");
        }
        const std::string& reply = replies_[next_++];
        if (reply.starts_with("!t")) {
            throw Failure(DevToolsFailure::Kind::timedOut, method, "timed out");
        }
        if (reply.starts_with("!c")) {
            throw Failure(DevToolsFailure::Kind::closed, "", "closed");
        }
        if (reply.starts_with("!")) {
            throw Failure(DevToolsFailure::Kind::failed, reply.substr(1), "failed");
        }
        return reply;
    }
    bool isOpen(const std::optional<std::string>&) override { return next_ < replies_.size(); }
    void close(const std::optional<std::string>&) override {}

  private:
    struct Failure : DevToolsFailure {
        Failure(Kind kind, std::string text, const std::string& description)
            : DevToolsFailure(kind, std::move(text), description) {}
    };
    std::vector<std::string> replies_;
    std::size_t next_ = 0;
};

// The page engine on a scripted transport: a reading, a freshness check and an action on what it
// read, a screenshot.
void devToolsPageEngine(std::uint8_t choice, std::string_view rest) {
    test::JumpingClock clock;
    FastBrowser engine(std::make_shared<ScriptedTransport>(devToolsBlocks(rest)), "S1", clock);
    try {
        const BrowsePage page = engine.observe({});
        const BrowseControl* control =
            page.controls.empty() ? nullptr : &page.controls[choice % page.controls.size()];
        (void)engine.isFresh(page, control, {});
        if (control != nullptr) {
            engine.perform(*control, page,
                           choice & 0x40 ? std::optional<std::string>("typed") : std::nullopt, {});
        }
    } catch (const BrowseError&) {
    } catch (const DevToolsFailure&) {
    } catch (const DecodingError&) {
        // A result that is not JSON.
    }
    (void)engine.screenshot({});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A browser gone mid-write is an error on the pipe, not a signal that ends the run.
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    if (choice & 1) {
        devToolsPageEngine(choice, input.rest());
    } else {
        devToolsOverPipe(input.rest());
    }
    return 0;
}
