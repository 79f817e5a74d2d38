#include <nlohmann/json.hpp>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/TurnState.h"
#include "TovinDaemon/Web/PageCache.h"
#include "TovinDaemon/Web/PageReader.h"
#include "TovinDaemon/Web/WebSearch.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

std::string lookUpText(const nlohmann::json& arguments, const char* key) {
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_string() ? found->get<std::string>()
                                                          : std::string();
}

}  // namespace

std::string ToolPlanner::lookUpReason(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const WebLookup::Failure*>(&error)) {
        switch (failure->kind()) {
            case WebLookup::Failure::Kind::status:
                return "the site answered " + std::to_string(failure->status());
            case WebLookup::Failure::Kind::notText:
                return "not a page (" + failure->type() + ")";
            case WebLookup::Failure::Kind::notAllowed:
                return "not a public web address";
            case WebLookup::Failure::Kind::noAnswer:
                return "no results came back";
        }
    }
    return "the site didn't answer";
}

WebLookup::Page ToolPlanner::read(const std::string& address, std::string_view lookingFor,
                                  const WebSearch& search, std::stop_token stop) {
    try {
        return WebLookup::fetch(search.web(), address, pageRead, stop);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const std::exception_ptr first = std::current_exception();
        bool refused = false;
        try {
            std::rethrow_exception(first);
        } catch (const WebLookup::Failure& failure) {
            refused = failure.kind() == WebLookup::Failure::Kind::notAllowed;
        } catch (...) {
        }
        if (refused || search.provider() != WebSearchProvider::parallel) {
            throw;
        }
        try {
            WebLookup::Page page = search.read(address, lookingFor, stop);
            Trace::event("web.fetch", nlohmann::json{{"provider", "parallel"}}, TaskScope::id());
            return page;
        } catch (...) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
        }
        std::rethrow_exception(first);
    }
}

std::string ToolPlanner::lookUp(const ToolCall& call, std::optional<std::int64_t> context,
                                PageCache* pages, std::string_view request, const WebSearch* search,
                                std::stop_token stop) {
    const Clock::TimePoint since = Trace::now();
    struct TimeTool {
        const ToolCall& call;
        Clock::TimePoint since;
        ~TimeTool() {
            Trace::event(
                "time.tool",
                [&] {
                    return nlohmann::json{{"tool", call.name}, {"ms", Trace::milliseconds(since)}};
                },
                TaskScope::id());
        }
    } timed{call, since};

    nlohmann::json arguments = tryParseJson(call.arguments).value_or(nlohmann::json());
    if (!arguments.is_object()) {
        arguments = nlohmann::json::object();
    }
    if (call.name == "web_search") {
        const std::string query = text::trimWhitespaceAndNewlines(lookUpText(arguments, "query"));
        if (query.empty()) {
            return "web_search needs a query.";
        }
        Narration::say(TaskEvent::status("Searching the web"));
        WebSearch::Found found;
        try {
            if (!search) {
                throw WebLookup::Failure::forNoAnswer();
            }
            found = search->search(query, request, stop);
        } catch (const std::exception& error) {
            // A failure after a stop is the stop itself, whatever the layer below made of it.
            if (stop.stop_requested() || dynamic_cast<const Cancelled*>(&error)) {
                throw Cancelled();
            }
            return ToolPrompts::webFailed(query, std::nullopt, lookUpReason(error));
        }
        Trace::event(
            "web.search",
            [&] {
                return nlohmann::json{{"provider", std::string(WebSearchProviders::id(found.by))},
                                      {"results", found.results.size()}};
            },
            TaskScope::id());
        narrateFinishedStep("Searched the web", "magnifyingglass", query);
        std::vector<ToolPrompts::WebResult> results;
        for (const WebLookup::Result& result : found.results) {
            results.push_back({result.title, result.url, result.snippet});
        }
        return ToolPrompts::webResults(query, results);
    }

    const std::string address = text::trimWhitespaceAndNewlines(lookUpText(arguments, "url"));
    std::string lookingFor = lookUpText(arguments, "looking_for");
    if (lookingFor.empty()) {
        lookingFor = std::string(request);
    }
    std::optional<WebLookup::Page> page = pages ? pages->page(address) : std::nullopt;
    if (!page) {
        Narration::say(TaskEvent::status("Reading a web page"));
        try {
            if (!search) {
                throw WebLookup::Failure::forNoAnswer();
            }
            page = read(address, lookingFor, *search, stop);
        } catch (const std::exception& error) {
            // A failure after a stop is the stop itself, whatever the layer below made of it.
            if (stop.stop_requested() || dynamic_cast<const Cancelled*>(&error)) {
                throw Cancelled();
            }
            return ToolPrompts::webFailed(std::nullopt, address, lookUpReason(error));
        }
        if (pages) {
            pages->keep(*page, address);
        }
        narrateFinishedStep("Read a web page", "doc.text.magnifyingglass", page->url);
    }
    std::optional<int> size;
    if (context) {
        size = static_cast<int>(std::min<std::int64_t>(*context, 1'000'000'000));
    }
    const PageReader::Excerpt excerpt =
        PageReader::excerpt(page->text, lookingFor, WebLookup::pageLimitFor(size));
    return ToolPrompts::webPage(page->url, page->title, excerpt.text,
                                static_cast<int>(excerpt.shown), static_cast<int>(excerpt.total));
}

void narrateFinishedStep(std::string text, std::string icon, std::optional<std::string> detail) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = Date::now();
    step.sender = TaskStep::Sender::assistant;
    step.icon = std::move(icon);
    step.detail = std::move(detail);
    Narration::say(TaskEvent::step(std::move(step)));
}

}  // namespace tovin
