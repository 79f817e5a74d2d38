#include "TovinCore/Trace/Trace.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <system_error>
#include <variant>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace fs = std::filesystem;

bool Trace::isOn() {
    return TraceLog::current().isOn();
}

void Trace::set(bool on) {
    TraceLog::current().set(on);
}

void Trace::event(std::string_view kind, const Json& fields, std::optional<Uuid> task) {
    TraceLog::current().event(kind, fields, task);
}

void Trace::http(const HttpRequest& request, int status, std::string_view reply,
                 Clock::TimePoint since) {
    TraceLog::current().http(request, status, reply, since);
}

std::int64_t Trace::milliseconds(Clock::TimePoint since) {
    return TraceLog::current().milliseconds(since);
}

Clock::TimePoint Trace::now() {
    return TraceLog::current().now();
}

void Trace::count(std::string_view key) {
    TraceLog::current().count(key);
}

bool Trace::isRelease() {
    return TraceLog::current().isRelease();
}

fs::path Trace::folder() {
    return TraceLog::current().folder();
}

fs::path Trace::flag() {
    return TraceLog::current().flag();
}

fs::path Trace::file() {
    return TraceLog::current().file();
}

Json Trace::json(std::string_view bytes) {
    // Only a whole object or array counts as JSON here, as the platform's reader takes it by
    // default; a bare "3" stays the text "3".
    if (std::optional<Json> parsed = tryParseJson(bytes);
        parsed && parsed->is_structured() && codec::allNumbersFinite(*parsed)) {
        return std::move(*parsed);
    }
    return text::repairUtf8(bytes);
}

Json Trace::describe(const AgentMessage& message) {
    struct Describe {
        Json operator()(const AgentMessage::System& system) const {
            return {{"role", "system"}, {"content", system.text}};
        }
        Json operator()(const AgentMessage::User& user) const {
            return {{"role", "user"}, {"content", user.text}};
        }
        Json operator()(const AgentMessage::Assistant& assistant) const {
            Json fields = {{"role", "assistant"}};
            fields["content"] = assistant.text ? Json(*assistant.text) : Json(nullptr);
            if (!assistant.calls.empty()) {
                Json calls = Json::array();
                for (const ToolCall& call : assistant.calls) {
                    calls.push_back(
                        {{"id", call.id}, {"name", call.name}, {"arguments", call.arguments}});
                }
                fields["calls"] = std::move(calls);
            }
            if (assistant.reasoning) {
                fields["reasoning"] = *assistant.reasoning;
            }
            return fields;
        }
        Json operator()(const AgentMessage::Tool& tool) const {
            return {{"role", "tool"}, {"id", tool.id}, {"content", tool.content}};
        }
    };
    return std::visit(Describe{}, message.value());
}

void Trace::prune(const fs::path& folder, std::chrono::system_clock::time_point now) {
    // Three calendar days back in the person's own calendar, so a day with a clock change still
    // counts as one day.
    std::chrono::system_clock::time_point cutoff = now;
    const std::time_t nowSeconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (::localtime_r(&nowSeconds, &local) != nullptr) {
        local.tm_mday -= 3;
        local.tm_isdst = -1;
        const std::time_t back = std::mktime(&local);
        if (back != static_cast<std::time_t>(-1)) {
            cutoff = std::chrono::system_clock::from_time_t(back);
        }
    }
    const std::string cutoffKey = day(cutoff);

    constexpr std::string_view prefix = "trace-";
    constexpr std::string_view suffix = ".jsonl";
    std::vector<fs::path> old;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix)) {
            continue;
        }
        const std::string date =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (date != cutoffKey && date < cutoffKey) {
            old.push_back(it->path());
        }
    }
    for (const fs::path& path : old) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

namespace {

std::tm utcFields(std::chrono::system_clock::time_point time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    return fields;
}

}  // namespace

std::string Trace::day(std::chrono::system_clock::time_point time) {
    const std::tm fields = utcFields(time);
    return fmt::format("{:04}-{:02}-{:02}", fields.tm_year + 1900, fields.tm_mon + 1,
                       fields.tm_mday);
}

std::string Trace::timeOfDay(std::chrono::system_clock::time_point time) {
    const std::tm fields = utcFields(time);
    const auto sinceSecond = time - std::chrono::floor<std::chrono::seconds>(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
    return fmt::format("{:02}:{:02}:{:02}.{:03}", fields.tm_hour, fields.tm_min, fields.tm_sec,
                       millis);
}

}  // namespace tovin
