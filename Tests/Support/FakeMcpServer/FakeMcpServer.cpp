// A small MCP server over standard input and output for the driver-connection tests. Its
// arguments pick how it misbehaves; the tool named in each "tools/call" picks the reply:
//
//   --exit-at-once          exits before reading anything
//   --init-error            answers "initialize" with an error object
//   --bad-list              answers "tools/list" without a tool array
//   --hold N                keeps tool replies back until N wait (or input is idle for a moment),
//                           then sends them newest first
//   --close-input           closes its standard input on "initialize", answers it, and lives on
//                           until its output is closed
//   --silent                reads everything and answers nothing, not even "initialize"
//
//   echo          the arguments back, as structured content and as text
//   seen          the ids of every request received so far
//   stringFirst   a reply under the id written as a string ("wrong"), then the real one ("right")
//   noisy         a notification, log text, an array, a reply to an unknown id and an object
//                 with the id but neither result nor error, then the real reply ("right")
//   ping          asks the client "ping" and an unknown method under the call's own id, then
//                 replies with the client's two answers
//   odd           text, good and bad images and other items, marked as an error
//   structuredArray, structuredText, scalarResult, errorNotObject   odd result shapes
//   fail, failQuietly   an error reply with and without a message
//   env           its environment as structured content
//   silence       no reply at all
//   die           exits at once with status 3
//   deep          structured content nested 100,000 arrays deep
//   huge          one reply line of 65 MiB
//
// Scripted mode, when FAKE_MCP_SCRIPT names a JSON file: an object from tool name to a list of
// tool results, used in order with the last one repeating; a result {"exit": true} ends the
// program in the middle of the call, {"silence": true} never answers it, and a tool the script
// lacks gets an error reply. When FAKE_MCP_LOG names a file, every call is appended to it as one
// line {"tool": ..., "arguments": ...}.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Json = nlohmann::json;

struct Options {
    bool initError = false;
    bool badList = false;
    bool closeInput = false;
    bool silent = false;
    std::size_t hold = 0;
};

std::string pendingInput;
bool inputEnded = false;
std::vector<Json> seenIds;
std::vector<std::string> heldReplies;

void writeBytes(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::exit(0);
        }
        done += static_cast<std::size_t>(n);
    }
}

void writeLine(const std::string& line) {
    writeBytes(line + "\n");
}

void writeJson(const Json& message) {
    writeLine(message.dump());
}

// The next input line; nothing at the end of input, or when `idleMs` passed without a line.
std::optional<std::string> readLine(int idleMs = -1) {
    while (true) {
        const std::size_t end = pendingInput.find('\n');
        if (end != std::string::npos) {
            std::string line = pendingInput.substr(0, end);
            pendingInput.erase(0, end + 1);
            return line;
        }
        if (inputEnded) {
            return std::nullopt;
        }
        pollfd polled{STDIN_FILENO, POLLIN, 0};
        if (::poll(&polled, 1, idleMs) == 0) {
            return std::nullopt;
        }
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            inputEnded = true;
        } else {
            pendingInput.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

Json result(const Json& id, Json value) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}};
}

Json textResult(const std::string& text) {
    return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
}

void flushHeld() {
    for (auto it = heldReplies.rbegin(); it != heldReplies.rend(); ++it) {
        writeLine(*it);
    }
    heldReplies.clear();
}

void reply(const Options& options, const Json& message) {
    if (options.hold == 0) {
        writeJson(message);
        return;
    }
    heldReplies.push_back(message.dump());
    if (heldReplies.size() >= options.hold) {
        flushHeld();
    }
}

std::optional<Json> script;
std::map<std::string, std::size_t> scriptUsed;

// Answers a call from the script file; false when no script is in use.
bool answerFromScript(const Options& options, const Json& id, const std::string& name,
                      const Json& arguments) {
    if (const char* log = std::getenv("FAKE_MCP_LOG")) {
        std::ofstream(log, std::ios::app)
            << Json{{"tool", name}, {"arguments", arguments}}.dump() << "\n";
    }
    if (!script) {
        const char* path = std::getenv("FAKE_MCP_SCRIPT");
        if (!path) {
            return false;
        }
        std::ifstream in(path);
        script = Json::parse(in, nullptr, false);
    }
    if (!script->is_object() || !script->contains(name) || !(*script)[name].is_array() ||
        (*script)[name].empty()) {
        reply(options, {{"jsonrpc", "2.0"},
                        {"id", id},
                        {"error", {{"code", -32602}, {"message", "unscripted tool " + name}}}});
        return true;
    }
    const Json& answers = (*script)[name];
    const std::size_t used = scriptUsed[name]++;
    const Json& answer = answers[std::min(used, answers.size() - 1)];
    if (answer.value("exit", false)) {
        std::exit(4);
    }
    if (!answer.value("silence", false)) {
        reply(options, result(id, answer));
    }
    return true;
}

void answerToolCall(const Options& options, const Json& id, const Json& params) {
    const std::string name = params.value("name", "");
    const Json arguments = params.contains("arguments") ? params["arguments"] : Json();
    if (answerFromScript(options, id, name, arguments)) {
        return;
    }
    if (name == "echo") {
        Json value = textResult(arguments.dump());
        value["structuredContent"] = {{"arguments", arguments}};
        reply(options, result(id, value));
    } else if (name == "seen") {
        reply(options, result(id, {{"structuredContent", {{"ids", seenIds}}}}));
    } else if (name == "stringFirst") {
        writeJson(result(id.dump(), textResult("wrong")));
        writeJson(result(id, textResult("right")));
    } else if (name == "noisy") {
        writeJson({{"jsonrpc", "2.0"},
                   {"method", "notifications/message"},
                   {"params", {{"level", "info"}}}});
        writeLine("log: starting something");
        writeLine("[1,2,3]");
        writeJson(result(999999, textResult("unknown id")));
        writeJson({{"jsonrpc", "2.0"}, {"id", id}});
        writeLine("");
        writeJson(result(id, textResult("right")));
    } else if (name == "ping") {
        writeJson({{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}});
        writeJson({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "sampling/createMessage"},
                   {"params", Json::object()}});
        Json answers = Json::array();
        while (answers.size() < 2) {
            auto line = readLine();
            if (!line) {
                std::exit(0);
            }
            answers.push_back(Json::parse(*line));
        }
        writeJson(result(id, {{"structuredContent", {{"answers", answers}}}}));
    } else if (name == "odd") {
        Json content = Json::array({
            {{"type", "text"}, {"text", "first"}},
            {{"type", "image"}, {"data", "aGk="}, {"mimeType", "image/png"}},
            {{"type", "image"}, {"data", "not base64!"}},
            {{"type", "text"}, {"text", 5}},
            {{"type", "audio"}, {"data", "aGk="}},
            {{"type", "image"}, {"data", "Ynll"}},
            {{"type", "text"}, {"text", "second"}},
        });
        reply(options, result(id, {{"content", content}, {"isError", true}}));
    } else if (name == "structuredArray") {
        reply(options, result(id, {{"structuredContent", Json::array({1, 2})}}));
    } else if (name == "structuredText") {
        reply(options, result(id, {{"structuredContent", "x"}, {"isError", "yes"}}));
    } else if (name == "scalarResult") {
        reply(options, result(id, 5));
    } else if (name == "errorNotObject") {
        Json message = result(id, textResult("kept"));
        message["error"] = "not an object";
        reply(options, message);
    } else if (name == "fail") {
        reply(options,
              {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", "boom"}}}});
    } else if (name == "failQuietly") {
        reply(options, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}}}});
    } else if (name == "env") {
        Json environment = Json::object();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const std::size_t equals = text.find('=');
            environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        reply(options, result(id, {{"structuredContent", environment}}));
    } else if (name == "silence") {
        // no reply
    } else if (name == "die") {
        std::exit(3);
    } else if (name == "deep") {
        writeLine(
            R"({"jsonrpc":"2.0","id":)" + id.dump() +
            R"(,"result":{"content":[{"type":"text","text":"deep"}],"structuredContent":{"a":)" +
            std::string(100000, '[') + std::string(100000, ']') + "}}}");
    } else if (name == "huge") {
        // Written in pieces: one 65 MiB text is slow to build and to check in sanitized builds.
        writeBytes(R"({"jsonrpc":"2.0","id":)" + id.dump() +
                   R"(,"result":{"content":[{"type":"text","text":")");
        const std::string piece(1u << 20, 'a');
        for (int i = 0; i < 65; ++i) {
            writeBytes(piece);
        }
        writeLine(R"("}]}})");
    } else {
        reply(options, {{"jsonrpc", "2.0"},
                        {"id", id},
                        {"error", {{"code", -32602}, {"message", "unknown tool " + name}}}});
    }
}

Json toolList() {
    return Json::array({
        {{"name", "full"},
         {"description", "A full tool"},
         {"inputSchema", {{"type", "object"}, {"properties", {{"a", {{"type", "string"}}}}}}},
         {"annotations", {{"readOnlyHint", true}}}},
        {{"description", "a tool without a name"}},
        {{"name", "bare"}},
        {{"name", "hinted"}, {"annotations", {{"readOnlyHint", "yes"}}}, {"inputSchema", "none"}},
    });
}

void waitForOutputToClose() {
    pollfd polled{STDOUT_FILENO, 0, 0};
    while (::poll(&polled, 1, -1) >= 0 && (polled.revents & (POLLERR | POLLHUP)) == 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--exit-at-once") {
            return 0;
        } else if (argument == "--init-error") {
            options.initError = true;
        } else if (argument == "--bad-list") {
            options.badList = true;
        } else if (argument == "--close-input") {
            options.closeInput = true;
        } else if (argument == "--silent") {
            options.silent = true;
        } else if (argument == "--hold" && i + 1 < argc) {
            options.hold = static_cast<std::size_t>(std::atoi(argv[++i]));
        }
    }
    while (true) {
        std::optional<std::string> line =
            readLine(options.hold > 0 && !heldReplies.empty() ? 30 : -1);
        if (!line) {
            if (inputEnded) {
                flushHeld();
                return 0;
            }
            flushHeld();  // idle: let the replies out
            continue;
        }
        const Json message = Json::parse(*line, nullptr, false);
        if (options.silent || !message.is_object() || !message.contains("method")) {
            continue;
        }
        const std::string method = message["method"].get<std::string>();
        if (!message.contains("id")) {
            continue;
        }
        const Json id = message["id"];
        seenIds.push_back(id);
        if (method == "initialize") {
            if (options.closeInput) {
                ::close(STDIN_FILENO);  // before the answer: every later write of the client fails
                writeJson(result(id, Json::object()));
                waitForOutputToClose();
                return 0;
            }
            if (options.initError) {
                writeJson({{"jsonrpc", "2.0"},
                           {"id", id},
                           {"error", {{"code", -32603}, {"message", "not today"}}}});
            } else {
                writeJson(result(id, {{"protocolVersion", "2025-06-18"},
                                      {"capabilities", {{"tools", Json::object()}}},
                                      {"serverInfo", {{"name", "fake"}, {"version", "1"}}}}));
            }
        } else if (method == "tools/list") {
            writeJson(result(id, options.badList ? Json::object() : Json{{"tools", toolList()}}));
        } else if (method == "tools/call") {
            answerToolCall(options, id, message.value("params", Json::object()));
        } else {
            writeJson(
                {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "no"}}}});
        }
    }
}
