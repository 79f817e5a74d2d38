// Property: the tools and results read from the driver's lines carry JSON schemas and structured
// content.
// The computer-use driver's side of its link: the JSON-RPC lines of a child program's output
// (replies matched to requests by id, the server's own requests, notifications, log text), read by
// the driver connection, and the tool list and tool results unpacked from them. The fuzzer's bytes
// are the child's output, one block per request (the handshake first), blocks parted by \x01; the
// child is a small shell script that writes each block when the request comes, then an answer to
// it (after a line feed: a block may end in the middle of a line).

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Process/ProcessError.h"

namespace {

using namespace tovin;

// Writes block k (a file named k in the folder given) for the k-th request, then an answer to
// the request's id; ends when the blocks are used up. Lines without a method are answers to the
// server's own requests.
constexpr const char* kDriverPeer = R"(k=0
while IFS= read -r request; do
  case $request in
    *'"method"'*) ;;
    *) continue ;;
  esac
  k=$((k + 1))
  [ -f "$1/$k" ] || exit 0
  cat "$1/$k"
  id=${request#*\"id\":}
  id=${id%%[!0-9]*}
  printf '\n{"jsonrpc":"2.0","id":%s,"result":{}}\n' "${id:-0}"
done
)";

const std::filesystem::path& driverBlockFolder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/tovin-driver-fuzz.XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(name);
    }();
    return folder;
}

void driverWriteBlocks(std::string_view rest) {
    const std::filesystem::path& folder = driverBlockFolder();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove(entry.path());
    }
    int number = 1;
    for (std::size_t start = 0;; ++number) {
        const std::size_t end = rest.find('\x01', start);
        std::ofstream(folder / std::to_string(number), std::ios::binary)
            << rest.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    driverWriteBlocks(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto link = DriverConnection::launch(
        "/bin/sh", {"-c", kDriverPeer, "driver", driverBlockFolder().string()}, {});
    try {
        link->start({});
        for (const DriverTool& tool : link->listTools({})) {
            TOVIN_FUZZ_CHECK(tryParseJson(tool.schema).has_value());
        }
        const DriverReply reply =
            link->call("click", DriverConnection::arguments({{"x", 10}, {"y", 20}}), {});
        // What the reply holds is handed on as JSON text the app reads again.
        TOVIN_FUZZ_CHECK(tryParseJson(reply.structured).has_value());
        (void)reply.object();
    } catch (const DriverError&) {
        // Closed, a bad reply, a bad tool list or the tool's own failure: the documented ones.
    } catch (const ProcessError&) {
        // A write to a program that stopped reading (the connector tells a lost link by it).
    }
    link->close();
    return 0;
}
