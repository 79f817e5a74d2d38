// Property: whatever the bridge sends, a request ends with its reply (JSON) or a failure other than
// a time-out.
// The app's end of the link to the person's Chrome: the bridge program's lines (replies matched to
// requests by id, tab events, errors), read over its socket. The fuzzer's bytes are the bridge's
// side, one block per request (the handshake first), blocks parted by \x01.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "FuzzSupport.h"
#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

std::vector<std::string> bridgeBlocks(std::string_view rest) {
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

const std::filesystem::path& bridgeSocketPath() {
    static const std::filesystem::path path = [] {
        char folder[] = "/tmp/tovin-bridge-fuzz.XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(folder) / "chrome.sock";
    }();
    return path;
}

int bridgeListen() {
    const std::string path = bridgeSocketPath().string();
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::abort();
    }
    return listener;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> blocks =
        bridgeBlocks(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto peer = fuzz::FuzzPeer::accepting(bridgeListen(), '\n', blocks, [](std::int64_t id) {
        // After a line feed: a block may end in the middle of a line.
        return "\n"
               R"({"id":)" +
               std::to_string(id) + R"(,"result":{}})" + "\n";
    });
    std::shared_ptr<ChromeBridge> bridge;
    try {
        bridge = ChromeBridge::connect(bridgeSocketPath());
    } catch (const ChromeBridge::Failure& failure) {
        TOVIN_FUZZ_CHECK(failure.which() == ChromeBridge::Failure::Case::notRunning);
    }
    if (bridge) {
        try {
            const std::int64_t tab = bridge->openTab(std::nullopt);
            bridge->focus(tab);
            const std::string result =
                bridge->call("Runtime.evaluate", R"({"expression":"1"})", std::to_string(tab),
                             std::chrono::seconds(60), {});
            TOVIN_FUZZ_CHECK(tryParseJson(result).has_value());
            bridge->close(std::to_string(tab));
        } catch (const ChromeBridge::Failure& failure) {
            // Every request is answered: the script's answer, or the peer's after it.
            TOVIN_FUZZ_CHECK(failure.which() != ChromeBridge::Failure::Case::timedOut);
        }
        bridge->shutdown();
    }
    return 0;
}
