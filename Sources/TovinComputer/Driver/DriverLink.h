#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinComputer/Driver/DriverReply.h"

namespace tovin {

// A conversation with one MCP server: the computer-use driver, a connector's local server. The
// real one is DriverConnection; tests use a scripted one.
//
// Order of use: `start` once, then any number of `call` and `listTools` (they may overlap, from
// any threads), then `close`. Waits take the caller's stop token: a stop throws Cancelled and
// leaves the link usable. There are no time limits here; callers that need one impose it.
class DriverLink {
  public:
    virtual ~DriverLink() = default;

    // The handshake. Throws DriverError::closed when the server ended before it answered.
    virtual void start(std::stop_token stop) = 0;
    // One tool call; `arguments` is the JSON text of the argument object (anything that is not
    // an object or an array counts as {}). An error reply throws DriverError::failed; a tool's
    // own failure comes back with `isError`.
    virtual DriverReply call(const std::string& tool, std::string_view arguments,
                             std::stop_token stop) = 0;
    // The tools of the server's first page. Throws DriverError::failed("bad tool list").
    virtual std::vector<DriverTool> listTools(std::stop_token stop) = 0;
    // Ends the link; waiting and later requests fail with DriverError::closed. Idempotent.
    virtual void close() = 0;
};

}  // namespace tovin
