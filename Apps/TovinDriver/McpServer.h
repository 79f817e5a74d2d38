#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovin::driver {

// What one tool call gives back: text and PNG image items, an optional structured value and
// whether the tool reports a failure.
struct ToolResult {
    std::vector<std::string> texts;
    std::vector<std::string> pngs;  // raw PNG bytes, Base64-encoded on the wire
    nlohmann::json structured;      // null: no "structuredContent"
    bool isError = false;
};

// A failure a tool reports to its caller as an "isError" result with `what()` as its text.
class ToolFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure the caller is meant to act on: besides the text, the result's structured content is
// {"refusal": {"code", "message", "hint"}}.
class ToolRefusal : public ToolFailure {
  public:
    ToolRefusal(std::string code, const std::string& message, std::string hint)
        : ToolFailure(message), code_(std::move(code)), hint_(std::move(hint)) {}
    const std::string& code() const { return code_; }
    const std::string& hint() const { return hint_; }

  private:
    std::string code_;
    std::string hint_;
};

struct Tool {
    std::string name;
    std::string description;
    nlohmann::json inputSchema;
    bool readOnly = false;
    std::function<ToolResult(const nlohmann::json& arguments)> run;
};

// The tools the server offers, in the order tools/list gives them. Each group of tools adds
// itself with one call; the server needs nothing else to offer them.
class ToolTable {
  public:
    void add(Tool tool);
    const Tool* find(const std::string& name) const;
    const std::vector<Tool>& tools() const { return tools_; }

  private:
    std::vector<Tool> tools_;
};

// An MCP server over line-delimited JSON-RPC 2.0. Requests are served one at a time, in arrival
// order; only replies are written to `out`.
class McpServer {
  public:
    explicit McpServer(const ToolTable& tools) : tools_(tools) {}

    // Serves until `in` ends.
    void serve(std::istream& in, std::ostream& out);
    // The reply to one line, or an empty text when the line needs none (a notification, a blank
    // line, a reply to us).
    std::string handle(std::string_view line);

  private:
    nlohmann::json dispatch(const std::string& method, const nlohmann::json& params);
    nlohmann::json callTool(const nlohmann::json& params);

    const ToolTable& tools_;
};

// Thrown inside dispatch to answer with a JSON-RPC error.
struct RpcError {
    int code;
    std::string message;
};

}  // namespace tovin::driver
