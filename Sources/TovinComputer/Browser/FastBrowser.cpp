#include "TovinComputer/Browser/FastBrowser.h"

#include "TovinComputer/Browser/ChromeBridge.h"

#include <openssl/evp.h>
#include <algorithm>

#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"
#include "TovinLazy/crypto.h"

namespace tovin {

// Generated from Browser/Scripts at build time, in the order the CMake file lists them.
std::span<const std::string_view> browserScriptTexts();

namespace {

using namespace std::chrono_literals;

enum class PageScript { reading, settling, freshness, act, pick };

std::string pageScript(PageScript which) {
    return std::string(browserScriptTexts()[static_cast<std::size_t>(which)]);
}

// The script text followed by its argument list.
std::string pageScriptCall(PageScript which, const std::string& argument) {
    return pageScript(which) + "(" + argument + ")";
}

std::string pageSha256Hex(std::string_view text);

// The reading script's call with `argument`. The script is compiled once per document and kept
// with the page's state (under a key of its text, so another build's is never used): compiling it
// afresh cost more than most readings.
std::string pageReadingCall(const std::string& argument) {
    static const std::string key = pageSha256Hex(pageScript(PageScript::reading)).substr(0, 16);
    return "(() => { const c = window.__tovinFast; if (c && c.doc === document && c.readerKey === "
           "'" +
           key + "') return c.reader(" + argument + "); const read = (" +
           pageScript(PageScript::reading) + "); const value = read(" + argument +
           "); const d = window.__tovinFast; if (d && d.doc === document) { d.reader = read; "
           "d.readerKey = '" +
           key + "'; } return value; })()";
}

// The first line of a page read only in part.
constexpr std::string_view kPageTooLarge =
    "The page is too large to read whole: only what could be read within 10 seconds is shown.";

std::string devToolsParams(const Json& params) {
    try {
        return params.dump();
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(error.what());
    }
}

// JSON text of a value; "{}" when it cannot be written.
std::string fastBrowserJsonText(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::string pageSha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (const char* failure = tovin_lazy_crypto_load()) {
        throw BrowseError(BrowseError::Kind::noBrowser,
                          std::string("The page can't be read: ") + failure);
    }
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hexDigits[digest[i] >> 4];
        out += hexDigits[digest[i] & 0xf];
    }
    return out;
}

std::string pageText(const Json& object, const char* key) {
    if (auto it = object.find(key); it != object.end() && it->is_string()) {
        return it->get<std::string>();
    }
    return {};
}

std::optional<std::string> pageOptionalText(const Json& object, const char* key) {
    if (auto it = object.find(key); it != object.end() && it->is_string()) {
        return it->get<std::string>();
    }
    return std::nullopt;
}

bool pageFlag(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A decimal integer with an optional sign, as node-number keys are written.
std::optional<std::int64_t> pageNodeKey(const std::string& key) {
    std::size_t start = (!key.empty() && (key[0] == '+' || key[0] == '-')) ? 1 : 0;
    if (start == key.size() || key.size() - start > 18) {
        return std::nullopt;
    }
    for (std::size_t i = start; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return std::nullopt;
        }
    }
    return std::stoll(key);
}

struct PressKeyCode {
    std::string_view name;
    std::string_view key;
    std::string_view code;
    int windowsCode;
};

constexpr std::array<PressKeyCode, 17> pressKeyCodes{{
    {"esc", "Escape", "Escape", 27},
    {"tab", "Tab", "Tab", 9},
    {"enter", "Enter", "Enter", 13},
    {"space", " ", "Space", 32},
    {"backspace", "Backspace", "Backspace", 8},
    {"arrowup", "ArrowUp", "ArrowUp", 38},
    {"up", "ArrowUp", "ArrowUp", 38},
    {"arrowdown", "ArrowDown", "ArrowDown", 40},
    {"down", "ArrowDown", "ArrowDown", 40},
    {"arrowleft", "ArrowLeft", "ArrowLeft", 37},
    {"left", "ArrowLeft", "ArrowLeft", 37},
    {"arrowright", "ArrowRight", "ArrowRight", 39},
    {"right", "ArrowRight", "ArrowRight", 39},
    {"page_up", "PageUp", "PageUp", 33},
    {"page_down", "PageDown", "PageDown", 34},
    {"home", "Home", "Home", 36},
    {"end", "End", "End", 35},
}};

bool isStaleError(const BrowseError& error) {
    return error.kind() == BrowseError::Kind::stale;
}

}  // namespace

FastBrowser::FastBrowser(std::shared_ptr<DevToolsTransport> connection, std::string session,
                         Clock& clock)
    : connection_(std::move(connection)), session_(std::move(session)), clock_(clock) {}

std::unique_ptr<FastBrowser> FastBrowser::attach(const std::string& endpoint,
                                                 const std::optional<std::string>& target,
                                                 std::stop_token stop, Clock& clock) {
    auto connection = DevToolsConnection::make(endpoint);
    try {
        connection->start();
        Json targets = tryParseJson(connection->call("Target.getTargets", "{}", std::nullopt,
                                                     commandTimeout, stop))
                           .value_or(Json());
        std::vector<Json> pages;
        if (targets.is_object()) {
            if (auto infos = targets.find("targetInfos");
                infos != targets.end() && infos->is_array()) {
                for (const auto& info : *infos) {
                    if (!info.is_object() || pageText(info, "type") != "page" ||
                        pageText(info, "url").starts_with("devtools://")) {
                        continue;
                    }
                    pages.push_back(info);
                }
            }
        }
        if (pages.empty()) {
            throw BrowseError(BrowseError::Kind::noBrowser, "The browser shows no page");
        }
        const Json* chosen = &pages.front();
        if (target) {
            for (const auto& page : pages) {
                if (pageOptionalText(page, "targetId") == target) {
                    chosen = &page;
                    break;
                }
            }
        }
        auto targetId = pageOptionalText(*chosen, "targetId");
        if (!targetId) {
            throw BrowseError(BrowseError::Kind::noBrowser, "The browser's page has no id");
        }
        Json attached =
            tryParseJson(connection->call("Target.attachToTarget",
                                          Json{{"targetId", *targetId}, {"flatten", true}}.dump(),
                                          std::nullopt, commandTimeout, stop))
                .value_or(Json());
        auto session =
            attached.is_object() ? pageOptionalText(attached, "sessionId") : std::nullopt;
        if (!session) {
            throw BrowseError(BrowseError::Kind::noBrowser, "The browser gave no page session");
        }
        auto engine = std::make_unique<FastBrowser>(connection, *session, clock);
        engine->keepRendering(stop);
        return engine;
    } catch (...) {
        connection->close();
        throw;
    }
}

Json FastBrowser::call(const std::string& method, const Json& params, std::stop_token stop,
                       Clock::Duration timeout) {
    std::string reply = connection_->call(method, devToolsParams(params), session_, timeout, stop);
    Json result = parseJson(reply);
    return result.is_object() ? result : Json::object();
}

std::optional<Json> FastBrowser::evaluate(const std::string& expression, std::stop_token stop,
                                          Clock::Duration timeout) {
    Json reply;
    try {
        reply = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                     stop, timeout);
    } catch (const DevToolsFailure& failure) {
        // The browser refuses an evaluation while the page navigates ("Inspected target
        // navigated or closed"): the page changed under the script, which is what stale means.
        if (failure.kind() == DevToolsFailure::Kind::failed) {
            throw BrowseError(BrowseError::Kind::stale, failure.what());
        }
        throw;
    }
    if (reply.contains("exceptionDetails")) {
        throw BrowseError(BrowseError::Kind::stale, "The page script failed");
    }
    auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) {
        return std::nullopt;
    }
    auto value = result->find("value");
    if (value == result->end()) {
        return std::nullopt;
    }
    return *value;
}

void FastBrowser::keepRendering(std::stop_token stop) {
    try {
        call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, stop);
    } catch (const std::exception&) {
    }
}

std::unique_ptr<FastBrowser> FastBrowser::inChrome(std::shared_ptr<ChromeBridge> bridge,
                                                   std::stop_token stop, Clock& clock) {
    const std::int64_t tab = bridge->openTab(std::nullopt, stop);
    auto engine = std::make_unique<FastBrowser>(std::move(bridge), std::to_string(tab), clock);
    engine->keepRendering(stop);
    return engine;
}

void FastBrowser::bringForward(std::stop_token stop) {
    auto* bridge = dynamic_cast<ChromeBridge*>(connection_.get());
    if (bridge == nullptr) {
        return;
    }
    if (const auto tab = ChromeBridge::tabOf(session_)) {
        bridge->focus(*tab, stop);
    }
}

void FastBrowser::close() {
    try {
        connection_->close(session_);
    } catch (const std::exception&) {
    }
}

bool FastBrowser::isClosed() {
    return !connection_->isOpen(session_);
}

std::optional<Bytes> FastBrowser::screenshot(std::stop_token stop) {
    try {
        Json reply = call("Page.captureScreenshot", {{"format", "jpeg"}, {"quality", 60}}, stop);
        auto data = pageOptionalText(reply, "data");
        if (!data) {
            return std::nullopt;
        }
        return text::base64Decode(*data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Bytes> FastBrowser::picture(int width, std::stop_token stop) {
    try {
        const Json metrics = call("Page.getLayoutMetrics", Json::object(), stop);
        const auto viewport = metrics.find("cssVisualViewport");
        Json params{{"format", "jpeg"}, {"quality", 70}, {"optimizeForSpeed", true}};
        if (viewport != metrics.end() && viewport->is_object()) {
            const double shown = viewport->value("clientWidth", 0.0);
            const double high = viewport->value("clientHeight", 0.0);
            if (shown > width && high > 0) {
                params["clip"] = {{"x", viewport->value("pageX", 0.0)},
                                  {"y", viewport->value("pageY", 0.0)},
                                  {"width", shown},
                                  {"height", high},
                                  {"scale", width / shown}};
            }
        }
        const Json reply = call("Page.captureScreenshot", params, stop);
        auto data = pageOptionalText(reply, "data");
        if (!data) {
            return std::nullopt;
        }
        return text::base64Decode(*data);
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void FastBrowser::pause(Clock::Duration duration, std::stop_token stop) {
    if (!clock_.sleepFor(duration, stop)) {
        throw Cancelled();
    }
}

// ---- Reading -----------------------------------------------------------------------------------

BrowsePage FastBrowser::observe(std::stop_token stop) {
    std::optional<BrowseControl> settle;
    {
        std::lock_guard lock(mutex_);
        settle.swap(lastInput_);
    }
    const std::string reading = pageReadingCall("false");
    const Clock::TimePoint deadline = clock_.now() + readBudget;
    const auto left = [&] {
        return std::max<Clock::Duration>(deadline - clock_.now(), std::chrono::milliseconds(1));
    };
    if (settle) {
        // Settling and reading in one evaluation: the reading starts the moment the page has
        // settled, without a round trip between. A page that navigated away meanwhile refuses
        // the evaluation, and is read afresh below.
        Json argument{{"node", settle->node.value_or(0)},
                      {"kind", std::string(BrowseControl::kindName(settle->kind))}};
        try {
            Json reply =
                call("Runtime.evaluate",
                     {{"expression", "(async () => { await (" +
                                         pageScriptCall(PageScript::settling, argument.dump()) +
                                         "); return (" + reading + "); })()"},
                      {"awaitPromise", true},
                      {"returnByValue", true}},
                     stop, left());
            if (auto result = reply.find("result"); !reply.contains("exceptionDetails") &&
                                                    result != reply.end() && result->is_object()) {
                if (auto value = result->find("value");
                    value != result->end() && value->is_object()) {
                    return page(*value);
                }
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const DevToolsFailure& failure) {
            if (failure.kind() == DevToolsFailure::Kind::timedOut) {
                return tooLarge();
            }
        } catch (const std::exception&) {
        }
    }
    for (int attempt = 1;; ++attempt) {
        try {
            auto value = evaluate(reading, stop, left());
            if (value && value->is_object()) {
                return page(*value);
            }
            throw BrowseError(BrowseError::Kind::stale, "The page gave no reading");
        } catch (const BrowseError& error) {
            if (!isStaleError(error) || attempt == 10) {
                throw;
            }
        } catch (const DevToolsFailure& failure) {
            // Busy laying out more than it can: nothing of it comes in time.
            if (failure.kind() == DevToolsFailure::Kind::timedOut) {
                return tooLarge();
            }
            throw;
        }
        pause(20ms, stop);
    }
}

BrowsePage FastBrowser::tooLarge() {
    return page(Json{{"partial", true},
                     {"actions", Json::array({Json{{"id", "wait"},
                                                   {"kind", "wait"},
                                                   {"label", "Wait for the page to update"}}})}});
}

BrowsePage FastBrowser::page(const Json& result) {
    static const Json empty = Json::object();
    const Json& r = result.is_object() ? result : empty;
    BrowsePage page;
    page.url = pageText(r, "url");
    page.title = pageText(r, "title");
    page.text = pageText(r, "text");
    if (pageFlag(r, "partial")) {
        page.text = std::string(kPageTooLarge) + (page.text.empty() ? "" : "\n") + page.text;
    }
    page.marker = pageText(r, "marker");
    if (auto actions = r.find("actions"); actions != r.end() && actions->is_array()) {
        for (const auto& entry : *actions) {
            if (!entry.is_object()) {
                continue;
            }
            auto id = pageOptionalText(entry, "id");
            auto kind = BrowseControl::kindNamed(pageText(entry, "kind"));
            if (!id || !kind) {
                continue;
            }
            BrowseControl control;
            control.id = *id;
            control.kind = *kind;
            if (auto node = entry.find("node"); node != entry.end() && node->is_number()) {
                control.node = node->is_number_float()
                                   ? static_cast<std::int64_t>(node->get<double>())
                                   : node->get<std::int64_t>();
            }
            control.role = pageText(entry, "role");
            control.label = pageText(entry, "label");
            control.value = pageText(entry, "value");
            if (*kind == BrowseControl::Kind::select) {
                control.option = pageOptionalText(entry, "value");
            }
            control.current = pageOptionalText(entry, "current_value");
            control.checked = pageOptionalText(entry, "checked");
            control.selected = pageOptionalText(entry, "selected");
            control.expanded = pageOptionalText(entry, "expanded");
            if (auto delta = entry.find("delta"); delta != entry.end() && delta->is_number()) {
                control.delta = delta->get<double>();
            }
            page.controls.push_back(std::move(control));
        }
    }
    if (auto fields = r.find("fields"); fields != r.end() && fields->is_array()) {
        for (const auto& entry : *fields) {
            if (!entry.is_object()) {
                continue;
            }
            page.fields.push_back(FormField{.label = pageText(entry, "label"),
                                            .isFilled = pageFlag(entry, "filled"),
                                            .isSecure = pageFlag(entry, "secure"),
                                            .isMultiLine = pageFlag(entry, "multiline")});
        }
    }
    if (auto guards = r.find("guards"); guards != r.end() && guards->is_object()) {
        bool allText = true;
        for (const auto& [key, value] : guards->items()) {
            allText = allText && value.is_string();
        }
        if (allText) {
            for (const auto& [key, value] : guards->items()) {
                if (auto node = pageNodeKey(key)) {
                    page.guards[*node] = value.get<std::string>();
                }
            }
        }
    }
    if (auto said = pageOptionalText(r, "said"); said && !said->empty()) {
        page.dialog = std::move(said);
    }
    page.inComposer = pageFlag(r, "composer");

    Json controlTexts = Json::array();
    for (const auto& control : page.controls) {
        controlTexts.push_back(control.id + "|" +
                               std::string(BrowseControl::kindName(control.kind)) + "|" +
                               control.label + "|" + control.value + "|" +
                               control.checked.value_or("") + "|" + control.expanded.value_or(""));
    }
    double scroll = 0;
    if (auto it = r.find("scrollY"); it != r.end() && it->is_number()) {
        scroll = it->get<double>();
    }
    Json print{
        {"url", page.url}, {"text", page.text}, {"controls", controlTexts}, {"scroll", scroll}};
    page.fingerprint = pageSha256Hex(fastBrowserJsonText(print));
    return page;
}

// An expression that is true while the page is as `page` recorded it: for a click or a select,
// the element's own guard, else the marker of the whole page.
std::string FastBrowser::freshness(const BrowsePage& page, const BrowseControl* control) {
    const bool perElement = control && control->node &&
                            (control->kind == BrowseControl::Kind::click ||
                             control->kind == BrowseControl::Kind::select);
    if (!perElement) {
        // A freshness reading leaves the dialog message for the next observation.
        return "(() => { const s=" + pageReadingCall("true") +
               "; return !!s && s.marker === " + fastBrowserJsonText(Json(page.marker)) + " })()";
    }
    Json recorded = nullptr;
    if (auto it = page.guards.find(*control->node); it != page.guards.end()) {
        recorded = it->second;
    }
    return "(" + pageScriptCall(PageScript::freshness, std::to_string(*control->node)) +
           " === " + fastBrowserJsonText(recorded) + ")";
}

bool FastBrowser::isFresh(const BrowsePage& page, const BrowseControl* control,
                          std::stop_token stop) {
    auto value = evaluate(freshness(page, control), stop);
    return value && value->is_boolean() && value->get<bool>();
}

// ---- Actions -----------------------------------------------------------------------------------

std::vector<DevToolsTransport::Command> FastBrowser::clickAt(double x, double y) {
    std::vector<DevToolsTransport::Command> commands;
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        commands.push_back(
            {"Input.dispatchMouseEvent",
             devToolsParams(
                 {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}})});
    }
    return commands;
}

void FastBrowser::callInOrder(const std::vector<DevToolsTransport::Command>& commands,
                              std::stop_token stop) {
    connection_->callInOrder(commands, session_, commandTimeout, stop);
}

void FastBrowser::perform(const BrowseControl& control, const BrowsePage& page,
                          const std::optional<std::string>& text, std::stop_token stop) {
    using Kind = BrowseControl::Kind;
    const bool onElement =
        control.kind == Kind::click || control.kind == Kind::fill || control.kind == Kind::select;
    // An action on an element checks freshness in the same evaluation that finds the element.
    if (!(onElement && control.node) && !isFresh(page, &control, stop)) {
        throw BrowseError(BrowseError::Kind::stale, "The page changed since it was read");
    }
    switch (control.kind) {
        case Kind::click:
        case Kind::fill:
        case Kind::select: {
            const bool select = control.kind == Kind::select;
            if (!control.node) {
                throw BrowseError(BrowseError::Kind::stale, "The control names no element");
            }
            Json argument{{"node", *control.node},
                          {"kind", std::string(BrowseControl::kindName(control.kind))},
                          {"value", control.option.value_or("")}};
            std::optional<Json> point;
            try {
                point = evaluate("(" + freshness(page, &control) + " ? " +
                                     pageScriptCall(PageScript::act, devToolsParams(argument)) +
                                     " : {stale: true})",
                                 stop);
            } catch (const BrowseError& error) {
                if (isStaleError(error) && select) {
                    throw BrowseError(BrowseError::Kind::unconfirmed, "The choice was not made");
                }
                throw;
            }
            if (point && point->is_object() && point->contains("stale")) {
                throw BrowseError(BrowseError::Kind::stale, "The page changed since it was read");
            }
            if (!point || !point->is_object() || !point->contains("x") || !point->contains("y") ||
                !(*point)["x"].is_number() || !(*point)["y"].is_number()) {
                if (select) {
                    throw BrowseError(BrowseError::Kind::unconfirmed, "The choice was not made");
                }
                throw BrowseError(BrowseError::Kind::stale, "The element cannot be acted on");
            }
            if (select) {
                break;
            }
            // The input events go out together: the browser takes them in order.
            std::vector<DevToolsTransport::Command> input =
                clickAt((*point)["x"].get<double>(), (*point)["y"].get<double>());
            if (control.kind == Kind::fill) {
                // Modifier 4 is the platform's command key; Chromium on Linux honours the selectAll
                // command with it, so the field's whole content is replaced.
                Json keyA{{"key", "a"}, {"code", "KeyA"}, {"modifiers", 4}};
                Json down = keyA;
                down["type"] = "keyDown";
                down["commands"] = Json::array({"selectAll"});
                input.push_back({"Input.dispatchKeyEvent", devToolsParams(down)});
                Json up = keyA;
                up["type"] = "keyUp";
                input.push_back({"Input.dispatchKeyEvent", devToolsParams(up)});
                input.push_back(
                    {"Input.insertText", devToolsParams({{"text", text.value_or("")}})});
            }
            callInOrder(input, stop);
            break;
        }
        case Kind::scroll:
            call("Input.dispatchMouseEvent",
                 {{"type", "mouseWheel"},
                  {"x", 400},
                  {"y", 400},
                  {"deltaX", 0},
                  {"deltaY", control.delta.value_or(560)}},
                 stop);
            break;
        case Kind::wait:
            pause(100ms, stop);
            return;
        case Kind::key: {
            const bool enter = control.value == "Enter";
            Json members = enter ? Json{{"key", "Enter"},
                                        {"code", "Enter"},
                                        {"windowsVirtualKeyCode", 13},
                                        {"nativeVirtualKeyCode", 36}}
                                 : Json{{"key", "Escape"},
                                        {"code", "Escape"},
                                        {"windowsVirtualKeyCode", 27},
                                        {"nativeVirtualKeyCode", 53}};
            Json down = members;
            down["type"] = "rawKeyDown";
            call("Input.dispatchKeyEvent", down, stop);
            if (enter) {
                Json typed = members;
                typed["type"] = "char";
                typed["text"] = "\r";
                call("Input.dispatchKeyEvent", typed, stop);
            }
            Json up = members;
            up["type"] = "keyUp";
            call("Input.dispatchKeyEvent", up, stop);
            break;
        }
        case Kind::back:
            // Waits until the page leaves (or, for a step within the document, until it says
            // so), at most 150 ms when there is nothing to go back to; leaving ends the evaluation
            // with the page's context, which is as good.
            try {
                call("Runtime.evaluate",
                     {{"expression",
                       "new Promise((done) => { addEventListener('pagehide', () => done(true), "
                       "{once: true}); addEventListener('popstate', () => done(true), {once: "
                       "true}); setTimeout(() => done(false), 150); history.back(); })"},
                      {"awaitPromise", true},
                      {"returnByValue", true}},
                     stop);
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception&) {
            }
            waitForLoad(clock_.now() + 10s, stop);
            break;
    }
    std::lock_guard lock(mutex_);
    lastInput_ = control;
}

void FastBrowser::waitForLoad(Clock::TimePoint deadline, std::stop_token stop) {
    while (clock_.now() < deadline) {
        try {
            auto state = evaluate("document.readyState", stop);
            if (state && state->is_string() && state->get<std::string>() == "complete") {
                return;
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
        }
        pause(50ms, stop);
    }
}

void FastBrowser::navigate(const Url& url, std::stop_token stop) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        throw BrowseError(BrowseError::Kind::noBrowser, "Only web addresses can be opened");
    }
    {
        std::lock_guard lock(mutex_);
        lastInput_.reset();
    }
    call("Page.navigate", {{"url", url.string()}}, stop);
    waitForLoad(clock_.now() + 15s, stop);
}

bool FastBrowser::presses(std::string_view name) {
    return std::any_of(pressKeyCodes.begin(), pressKeyCodes.end(),
                       [name](const PressKeyCode& entry) { return entry.name == name; });
}

void FastBrowser::press(const std::string& name, std::stop_token stop) {
    const PressKeyCode* found = nullptr;
    for (const auto& entry : pressKeyCodes) {
        if (entry.name == name) {
            found = &entry;
            break;
        }
    }
    if (!found) {
        throw BrowseError(BrowseError::Kind::noBrowser, "Unknown key: " + name);
    }
    Json members{
        {"key", found->key}, {"code", found->code}, {"windowsVirtualKeyCode", found->windowsCode}};
    Json down = members;
    down["type"] = "rawKeyDown";
    call("Input.dispatchKeyEvent", down, stop);
    std::optional<std::string> typed;
    if (found->key == "Enter") {
        typed = "\r";
    } else if (found->key == " ") {
        typed = " ";
    }
    if (typed) {
        Json character = members;
        character["type"] = "char";
        character["text"] = *typed;
        call("Input.dispatchKeyEvent", character, stop);
    }
    Json up = members;
    up["type"] = "keyUp";
    call("Input.dispatchKeyEvent", up, stop);
}

bool FastBrowser::pick(const std::string& option, const std::string& list, std::stop_token stop) {
    Json argument{{"list", list}, {"option", option}};
    auto value = evaluate(pageScriptCall(PageScript::pick, devToolsParams(argument)), stop);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace tovin
