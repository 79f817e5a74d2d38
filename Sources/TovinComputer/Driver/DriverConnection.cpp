#include "TovinComputer/Driver/DriverConnection.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

constexpr std::size_t kDriverLineLimit = 64u << 20;

Json initializeParams() {
    return {{"protocolVersion", "2025-06-18"},
            {"capabilities", Json::object()},
            {"clientInfo", {{"name", "Tovin"}, {"version", "1"}}}};
}

bool isArrayOfObjects(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& item : value) {
        if (!item.is_object()) {
            return false;
        }
    }
    return true;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

// The reader's own descriptors: shared with the thread, so that a connection destroyed on the
// reader thread itself never closes them under it.
struct DriverConnection::Reader {
    UniqueFd output;
    UniqueFd wake;  // an eventfd; readable once reading must stop
    std::atomic<bool> stopped = false;

    void stop() {
        stopped = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake.get(), &one, sizeof one);
    }
};

struct DriverConnection::State {
    std::unique_ptr<ChildProcess> process;
    UniqueFd input;
    std::shared_ptr<Reader> reader = std::make_shared<Reader>();
    std::thread readerThread;

    std::mutex mutex;  // guards the three below
    std::map<std::int64_t, OneShot<Json>::Resumer> pending;
    std::int64_t nextID = 1;
    bool isClosed = false;

    std::mutex writeMutex;  // one message at a time on the child's input
};

std::shared_ptr<DriverConnection> DriverConnection::launch(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(executable, error) ||
        ::access(executable.c_str(), X_OK) != 0) {
        throw DriverError::notInstalled();
    }
    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    if (!environment.empty()) {
        options.environmentMode = ChildProcess::EnvironmentMode::merged;
        options.environment = environment;
    }
    options.input = ChildProcess::Stream::pipe();
    options.output = ChildProcess::Stream::pipe();
    options.error = ChildProcess::Stream::null();

    auto state = std::make_unique<State>();
    state->process = std::make_unique<ChildProcess>(std::move(options));
    state->input = state->process->takeInput();
    state->reader->output = state->process->takeOutput();
    state->reader->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->reader->wake) {
        throw ProcessError("Couldn’t make an event descriptor",
                           std::error_code(errno, std::system_category()));
    }
    return std::shared_ptr<DriverConnection>(new DriverConnection(std::move(state)));
}

std::shared_ptr<DriverConnection> DriverConnection::launch(
    const std::filesystem::path& executable) {
    return launch(executable, {"mcp", "--direct", "--grant", "existing-profile"}, {});
}

std::filesystem::path DriverConnection::defaultExecutable() {
    static const std::filesystem::path path = AppPaths::helper("tovin-driver");
    return path;
}

std::string DriverConnection::arguments(const Json& values) {
    try {
        return dumpJson(values);
    } catch (const EncodingError&) {
        return "{}";
    }
}

DriverConnection::DriverConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

DriverConnection::~DriverConnection() {
    state_->reader->stop();
    if (state_->readerThread.joinable()) {
        if (state_->readerThread.get_id() == std::this_thread::get_id()) {
            state_->readerThread.detach();  // the reader dropped the last reference; it stops next
        } else {
            state_->readerThread.join();
        }
    }
    state_->input.reset();
    state_->process->release();
}

void DriverConnection::start(std::stop_token stop) {
    if (state_->readerThread.joinable()) {
        throw std::logic_error("DriverConnection: started twice");
    }
    state_->readerThread = std::thread(readLines, weak_from_this(), state_->reader);
    request("initialize", initializeParams(), stop);  // the reply is not inspected
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
}

Json DriverConnection::request(const std::string& method, const Json& params,
                               std::stop_token stop) {
    auto [waiter, resumer] = OneShot<Json>::make();
    std::int64_t id;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isClosed) {
            throw DriverError::closed();
        }
        id = state_->nextID++;
        state_->pending.emplace(id, std::move(resumer));
    }
    const auto forget = [&] {
        std::lock_guard lock(state_->mutex);
        state_->pending.erase(id);
    };
    try {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    } catch (...) {
        forget();
        throw;
    }
    try {
        return waiter.wait(stop);
    } catch (const Cancelled&) {
        forget();
        throw;
    }
}

void DriverConnection::send(const Json& message) {
    const std::string line = dumpJson(message) + "\n";
    std::lock_guard lock(state_->writeMutex);
    writeAll(state_->input.get(), line);
}

void DriverConnection::receive(std::string_view line) {
    // Values deeper than the codec's bound are left out (working on them again recurses), and a
    // reply that had any fails with "bad reply".
    bool tooDeep = false;
    Json message = codec::parseJsonShallow(line, tooDeep).value_or(Json());
    if (!message.is_object()) {
        return;
    }
    const Json* id = member(message, "id");
    if (message.contains("method")) {
        if (id == nullptr || id->is_null()) {
            return;  // a notification
        }
        const Json* method = member(message, "method");
        Json answer = {{"jsonrpc", "2.0"}, {"id", *id}};
        if (method->is_string() && *method == "ping") {
            answer["result"] = Json::object();
        } else {
            answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
        }
        try {
            send(answer);
        } catch (const Error&) {
            // The child is going away; the reader sees the end of its output next.
        }
        return;
    }
    if (!message.contains("result") && !message.contains("error")) {
        return;
    }
    if (id == nullptr || !id->is_number_integer() ||
        (id->is_number_unsigned() &&
         id->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return;
    }
    OneShot<Json>::Resumer resumer;
    {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->pending.find(id->get<std::int64_t>());
        if (found == state_->pending.end()) {
            return;
        }
        resumer = std::move(found->second);
        state_->pending.erase(found);
    }
    if (tooDeep) {
        // What was kept is not what the server sent: no answer beats a wrong one.
        resumer.fail(std::make_exception_ptr(DriverError::failed("bad reply")));
        return;
    }
    resumer.resume(std::move(message));
}

void DriverConnection::readLines(std::weak_ptr<DriverConnection> connection,
                                 std::shared_ptr<Reader> reader) {
    std::string buffer;
    std::vector<char> chunk(64 * 1024);
    pollfd polled[2] = {{reader->output.get(), POLLIN, 0}, {reader->wake.get(), POLLIN, 0}};
    bool ended = false;
    while (!ended && !reader->stopped) {
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (reader->stopped || (polled[1].revents & POLLIN)) {
            return;  // closed or destroyed: nothing more to tell
        }
        const ssize_t count = ::read(reader->output.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Only the new bytes can hold a line end: a long line is never searched twice.
        std::size_t searchFrom = buffer.size();
        buffer.append(chunk.data(), static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\n', searchFrom)) != std::string::npos;
             start = searchFrom = end + 1) {
            std::string_view line(buffer.data() + start, end - start);
            if (line.size() > kDriverLineLimit) {
                ended = true;
                break;
            }
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (auto self = connection.lock()) {
                self->receive(text::isValidUtf8(line) ? std::string(line) : text::repairUtf8(line));
            }
            if (reader->stopped) {
                return;
            }
        }
        buffer.erase(0, start);
        if (buffer.size() > kDriverLineLimit) {
            break;
        }
    }
    if (auto self = connection.lock()) {
        self->close();
    }
}

void DriverConnection::close() {
    std::map<std::int64_t, OneShot<Json>::Resumer> waiting;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isClosed) {
            return;
        }
        state_->isClosed = true;
        waiting.swap(state_->pending);
    }
    for (auto& [id, resumer] : waiting) {
        resumer.fail(std::make_exception_ptr(DriverError::closed()));
    }
    state_->process->signal(SIGTERM);
    state_->reader->stop();
}

DriverReply DriverConnection::call(const std::string& tool, std::string_view arguments,
                                   std::stop_token stop) {
    Json parsed = tryParseJson(arguments).value_or(Json());
    if (!parsed.is_object() && !parsed.is_array()) {
        parsed = Json::object();
    }
    const Json reply =
        request("tools/call", {{"name", tool}, {"arguments", std::move(parsed)}}, stop);
    if (const Json* error = member(reply, "error"); error != nullptr && error->is_object()) {
        const Json* message = member(*error, "message");
        throw DriverError::failed(message != nullptr && message->is_string()
                                      ? message->get<std::string>()
                                      : tool + " failed");
    }
    const Json* found = member(reply, "result");
    const Json result = found != nullptr && found->is_object() ? *found : Json::object();

    DriverReply out;
    if (const Json* structured = member(result, "structuredContent");
        structured != nullptr && (structured->is_object() || structured->is_array())) {
        out.structured = dumpJson(*structured);
    }
    const Json* content = member(result, "content");
    if (content != nullptr && isArrayOfObjects(*content)) {
        bool first = true;
        for (const auto& item : *content) {
            const Json* type = member(item, "type");
            if (type == nullptr || !type->is_string()) {
                continue;
            }
            if (*type == "text") {
                if (const Json* text = member(item, "text"); text != nullptr && text->is_string()) {
                    if (!first) {
                        out.text += '\n';
                    }
                    out.text += text->get<std::string>();
                    first = false;
                }
            } else if (*type == "image") {
                if (const Json* data = member(item, "data"); data != nullptr && data->is_string()) {
                    if (auto bytes = text::base64Decode(data->get<std::string>())) {
                        out.images.push_back(std::move(*bytes));
                    }
                }
            }
        }
    }
    if (const Json* isError = member(result, "isError");
        isError != nullptr && isError->is_boolean()) {
        out.isError = isError->get<bool>();
    }
    return out;
}

std::vector<DriverTool> DriverConnection::listTools(std::stop_token stop) {
    const Json reply = request("tools/list", Json::object(), stop);
    const Json* result = member(reply, "result");
    const Json* tools = result != nullptr ? member(*result, "tools") : nullptr;
    if (tools == nullptr || !isArrayOfObjects(*tools)) {
        throw DriverError::failed("bad tool list");
    }
    std::vector<DriverTool> out;
    for (const auto& tool : *tools) {
        const Json* name = member(tool, "name");
        if (name == nullptr || !name->is_string()) {
            continue;
        }
        DriverTool entry;
        entry.name = name->get<std::string>();
        const Json* description = member(tool, "description");
        entry.description = description != nullptr && description->is_string()
                                ? description->get<std::string>()
                                : entry.name;
        const Json* schema = member(tool, "inputSchema");
        entry.schema = schema != nullptr && (schema->is_object() || schema->is_array())
                           ? dumpJson(*schema)
                           : std::string(R"({"type":"object","properties":{}})");
        if (const Json* annotations = member(tool, "annotations"); annotations != nullptr) {
            if (const Json* hint = member(*annotations, "readOnlyHint");
                hint != nullptr && hint->is_boolean()) {
                entry.readOnly = hint->get<bool>();
            }
        }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace tovin
