#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Agent/AppConnection.h"

namespace tovin {

class DriverLink;

// A connector that is a local MCP server program: the connection over its standard streams, made
// and started by the connector hub, seen as an app. Copies share the one program; closing any copy
// ends it.
//
// Threads: any; several calls may be in flight at once (the link matches replies to requests).
// Errors: a reply the program marks as an error is AppError::failed with its first 300 characters;
// the link's own failures (DriverError, Cancelled) pass on unchanged.
class CommandApp final : public AppConnection {
  public:
    static constexpr std::size_t errorTextKept = 300;

    // `connection` has already answered the handshake.
    explicit CommandApp(std::shared_ptr<DriverLink> connection);

    std::vector<AppToolInfo> listTools(std::stop_token stop) override;
    // The reply's text items, else its structured content as JSON text ("{}" when it has
    // neither). Images are dropped.
    std::string call(const std::string& tool, const std::string& arguments,
                     std::stop_token stop) override;
    void close() noexcept override;

  private:
    std::shared_ptr<DriverLink> connection_;
};

}  // namespace tovin
