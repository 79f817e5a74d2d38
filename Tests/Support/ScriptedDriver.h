#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"

namespace tovin::test {

// A DriverLink that answers from a table and records every call, for code that drives a helper.
// Each tool's answers are used in the order given and the last one repeats; a tool without
// answers fails with DriverError::failed(tool + " failed"). After `close()` every request fails
// with DriverError::closed, as with a real connection. A stopped token throws Cancelled. Safe to
// use from several threads.
class ScriptedDriver : public DriverLink {
  public:
    struct Call {
        std::string tool;
        std::string arguments;
        bool operator==(const Call&) const = default;
    };

    ScriptedDriver& reply(const std::string& tool, DriverReply reply);
    // Drops the tool's answers not yet used: from now on it answers `reply`.
    ScriptedDriver& replyFromNowOn(const std::string& tool, DriverReply reply);
    ScriptedDriver& fail(const std::string& tool, DriverError error);
    ScriptedDriver& tools(std::vector<DriverTool> tools);

    std::vector<Call> calls() const;
    bool started() const;
    bool closed() const;

    void start(std::stop_token stop) override;
    DriverReply call(const std::string& tool, std::string_view arguments,
                     std::stop_token stop) override;
    std::vector<DriverTool> listTools(std::stop_token stop) override;
    void close() override;

  private:
    using Answer = std::variant<DriverReply, DriverError>;

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Answer>> answers_;
    std::vector<DriverTool> tools_;
    std::vector<Call> calls_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace tovin::test
