#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The MCP client over a child program's standard streams: JSON-RPC 2.0, one JSON object per line.
// It starts the program, performs the handshake, matches replies to requests by id and unpacks
// tool results. It knows nothing of particular tools.
//
// Only a line with "result" or "error" and an integer id completes a waiting request. A line
// with "method" and an id is the server's own request: "ping" is answered with an empty result,
// anything else with error -32601, so a server request whose id collides with one of ours never
// ends our call. Other lines (notifications, log text) are dropped. A line longer than 64 MiB
// closes the connection; a reply nested more than 512 levels deep fails its call with "bad reply".
//
// Ownership and threads: made by `launch` and held in a shared_ptr; its reader thread holds it
// weakly. State and writes are each behind a mutex, so any thread may call anything, and requests
// may overlap. Closed is final: the owner's `close()`, the end of the child's output or a read
// failure reach it; then every waiting and later request fails with DriverError::closed. The
// destructor closes the pipes and joins the reader, signalling nothing: the child is left to end
// on its own (a server ends when its input closes) and to the process-wide reaper.
class DriverConnection final : public DriverLink,
                               public std::enable_shared_from_this<DriverConnection> {
  public:
    // Starts `executable` with `arguments`. An empty `environment` leaves the child the app's
    // own; otherwise its entries are set over the app's. Standard error goes to the null device.
    // Throws DriverError::notInstalled when `executable` is not an executable file, ProcessError
    // when it cannot be started.
    static std::shared_ptr<DriverConnection> launch(
        const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment);
    // The computer-use driver, with the arguments "mcp", "--direct", "--grant", "existing-profile".
    static std::shared_ptr<DriverConnection> launch(const std::filesystem::path& executable);

    // Our computer-use driver, "tovin-driver" among the app's helper programs.
    static std::filesystem::path defaultExecutable();

    // The JSON text of a map of tool arguments, for `call`; "{}" when it cannot be written as
    // JSON (a number that is not finite).
    static std::string arguments(const Json& values);

    ~DriverConnection() override;
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;

    void start(std::stop_token stop) override;
    DriverReply call(const std::string& tool, std::string_view arguments,
                     std::stop_token stop) override;
    std::vector<DriverTool> listTools(std::stop_token stop) override;
    // Fails every waiting request with DriverError::closed, asks a still running child to
    // terminate (SIGTERM, no wait, no kill) and stops reading.
    void close() override;

  private:
    struct State;
    struct Reader;
    explicit DriverConnection(std::unique_ptr<State> state);

    Json request(const std::string& method, const Json& params, std::stop_token stop);
    void send(const Json& message);
    void receive(std::string_view line);
    static void readLines(std::weak_ptr<DriverConnection> connection,
                          std::shared_ptr<Reader> reader);

    std::unique_ptr<State> state_;
};

}  // namespace tovin
