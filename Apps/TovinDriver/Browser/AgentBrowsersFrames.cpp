// The frames of a page: read in place in a world of the driver's in each frame (in the page's
// process, or through a flat session of the frame's own target), and acted in by their references.
#include <map>

#include "Browser/AgentBrowsers.h"
#include "Browser/PageOutline.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin::driver {

namespace {

// Frames inside frames are read this deep; a reading enters at most this many frames.
constexpr int kFramesDeep = 3;
constexpr std::size_t kFramesRead = 8;

[[noreturn]] void framesStale() {
    throw ToolRefusal("browser_ref_stale", "The element reference is out of date.",
                      "Take a new snapshot and use one of its references.");
}

std::string framesText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

double framesNumber(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

// The line's extra object, made when it has none.
nlohmann::json& framesExtra(nlohmann::json& line) {
    while (line.size() < 7) {
        line.push_back(line.size() == 4 ? nlohmann::json("") : nlohmann::json(0));
    }
    if (!line[6].is_object()) {
        line[6] = nlohmann::json::object();
    }
    return line[6];
}

}  // namespace

void AgentBrowsers::keepDocument(const std::string& token, const std::string& target) {
    if (token.empty() || documents_.contains(token)) {
        return;
    }
    documents_[token] = target;
    auto& kept = tabDocuments_[target];
    kept.push_back(token);
    while (kept.size() > documentsPerTab) {
        documents_.erase(kept.front());
        frameDocuments_.erase(kept.front());
        kept.pop_front();
    }
}

AgentBrowsers::Tab AgentBrowsers::frameTab(const Tab& parent, const std::string& frameId) {
    Browser& browser = *parent.browser;
    // In the parent's process: a world of the driver's in it, through the parent's session.
    try {
        const nlohmann::json made =
            command(browser, "Page.createIsolatedWorld",
                    {{"frameId", frameId}, {"worldName", "tovin-driver"}}, parent.session);
        if (const auto context = made.find("executionContextId");
            context != made.end() && context->is_number_integer()) {
            browser.worlds[frameId] = context->get<std::int64_t>();
            return Tab{&browser, frameId, parent.session};
        }
    } catch (const DevToolsFailure&) {
        // Not a frame of that process.
    }
    // In a process of its own: the frame's own target, through a flat session of it. The browser
    // knows the frames of a page as targets once the page's session attaches to them on its own.
    auto known = browser.sessions.find(frameId);
    if (known == browser.sessions.end()) {
        try {
            command(browser, "Target.setAutoAttach",
                    {{"autoAttach", true},
                     {"waitForDebuggerOnStart", false},
                     {"flatten", true},
                     {"filter", {{{"type", "iframe"}, {"exclude", false}}}}},
                    parent.session);
        } catch (const DevToolsFailure&) {
            // Attached to as it is, then.
        }
        nlohmann::json attached;
        try {
            attached = command(browser, "Target.attachToTarget",
                               {{"targetId", frameId}, {"flatten", true}});
        } catch (const DevToolsFailure& failure) {
            throw ToolFailure(std::string("The frame can’t be entered: ") + failure.what());
        }
        const std::string id = attached.value("sessionId", "");
        if (id.empty()) {
            throw ToolFailure("The frame can’t be entered.");
        }
        known = browser.sessions.emplace(frameId, id).first;
        try {
            command(browser, "Emulation.setFocusEmulationEnabled", {{"enabled", true}}, id);
        } catch (const DevToolsFailure&) {
        }
    }
    return Tab{&browser, frameId, known->second};
}

AgentBrowsers::Tab AgentBrowsers::frameTab(const FrameDocument& document) {
    const Tab page = tab(document.target);
    // The session it was read through: the page's, or one of a frame's own target still open.
    bool open = document.session == page.session;
    for (const auto& [target, session] : page.browser->sessions) {
        open = open || session == document.session;
    }
    if (!open) {
        framesStale();
    }
    return Tab{page.browser, document.frame, document.session};
}

AgentBrowsers::Tab AgentBrowsers::documentTab(const std::string& token) {
    const auto known = documents_.find(token);
    if (known == documents_.end()) {
        framesStale();
    }
    if (const auto frame = frameDocuments_.find(token); frame != frameDocuments_.end()) {
        return frameTab(frame->second);
    }
    return tab(known->second);
}

nlohmann::json AgentBrowsers::withFrames(const Tab& document, nlohmann::json reading, int depth,
                                         const std::string& page) {
    if (!reading.is_object() || !reading.contains("lines") || !reading["lines"].is_array()) {
        return reading;
    }
    const std::string token = framesText(reading, "token");
    int used = reading.value("elements", 0);
    std::size_t entered = 0;
    // The frames holding card fields, with the origin of each that is not this document's: the
    // site the card's details go to.
    std::map<std::int64_t, std::string> cardFrames;
    std::string ownOrigin;
    if (const auto address = Url::parse(framesText(reading, "url"))) {
        ownOrigin = address->origin();
    }
    const auto elsewhere = [&](const std::string& origin) {
        return !origin.empty() && origin != ownOrigin ? origin : std::string();
    };
    nlohmann::json order = reading.value("order", nlohmann::json());
    nlohmann::json lines = nlohmann::json::array();
    for (nlohmann::json& line : reading["lines"]) {
        lines.push_back(line);
        if (!line.is_array() || line.size() < 4 || line[1] != "frame" ||
            !line[3].is_number_integer()) {
            continue;
        }
        nlohmann::json& frameLine = lines.back();
        const std::int64_t number = line[3].get<std::int64_t>();
        const std::int64_t frameDepth =
            line[0].is_number_integer() ? line[0].get<std::int64_t>() : 0;
        nlohmann::json inner;
        std::string frameId;
        std::string session;
        if (depth < kFramesDeep && entered < kFramesRead && used < pageOutlineElementLimit &&
            !token.empty()) {
            ++entered;
            try {
                const std::string objectId = objectOf(document, token, number);
                const nlohmann::json node =
                    objectId.empty()
                        ? nlohmann::json::object()
                        : command(document, "DOM.describeNode", {{"objectId", objectId}})
                              .value("node", nlohmann::json::object());
                frameId = framesText(node, "frameId");
                if (!frameId.empty()) {
                    const Tab frame = frameTab(document, frameId);
                    session = frame.session;
                    bool partial = false;
                    inner = readOutline(frame, partial, pageOutlineElementLimit - used);
                    inner = withFrames(frame, std::move(inner), depth + 1, page);
                }
            } catch (const ToolFailure&) {
                // Listed as a frame that can't be read.
                inner = nullptr;
            }
        }
        const std::string innerToken =
            inner.is_object() ? framesText(inner, "token") : std::string();
        if (innerToken.empty() || !inner.contains("lines") || !inner["lines"].is_array()) {
            framesExtra(frameLine)["unread"] = true;
            continue;
        }
        // Its own address says its origin, wherever it went since the frame was made.
        if (const auto address = Url::parse(framesText(inner, "url"));
            address && !address->host().empty()) {
            frameLine[2] = address->origin();
        }
        const std::string frameOrigin =
            elsewhere(frameLine[2].is_string() ? frameLine[2].get<std::string>() : std::string());
        if (inner.value("cards", false) == true) {
            framesExtra(frameLine)["payment"] = true;
            cardFrames[number] = frameOrigin;
        } else if (inner.contains("order") && inner["order"].is_object() &&
                   !framesText(inner["order"], "to").empty()) {
            // Card fields in a frame inside it: the frame is on their way.
            cardFrames[number] = elsewhere(framesText(inner["order"], "to"));
        }
        frameDocuments_[innerToken] = FrameDocument{page, frameId, session, token, number};
        keepDocument(innerToken, page);
        used += inner.value("elements", 0);
        // What the page does not show of its order, the frame may.
        if (inner.contains("order") && inner["order"].is_object()) {
            if (!order.is_object()) {
                order = nlohmann::json::object();
            }
            for (const auto& [key, value] : inner["order"].items()) {
                if (!order.contains(key) ||
                    (order[key].is_string() && framesText(order, key.c_str()).empty())) {
                    order[key] = value;
                }
            }
        }
        for (nlohmann::json& innerLine : inner["lines"]) {
            if (!innerLine.is_array() || innerLine.size() < 4 ||
                !innerLine[0].is_number_integer() || innerLine[0].get<std::int64_t>() == 0) {
                continue;  // the frame's root: its line says it already
            }
            innerLine[0] = frameDepth + innerLine[0].get<std::int64_t>();
            nlohmann::json& innerExtra = framesExtra(innerLine);
            // A press in the frame that sends its card fields sends them to the frame's site.
            if (const auto pay = innerExtra.find("pay");
                pay != innerExtra.end() && pay->is_object() && pay->value("card", false) == true &&
                framesText(*pay, "to").empty() && !frameOrigin.empty()) {
                (*pay)["to"] = frameOrigin;
            }
            if (innerLine.size() < 8 || !innerLine[7].is_string() ||
                innerLine[7].get<std::string>().empty()) {
                while (innerLine.size() < 8) {
                    innerLine.push_back(nullptr);
                }
                innerLine[7] = innerToken;
            }
            lines.push_back(std::move(innerLine));
        }
    }
    // A control that sends a form holding a frame with card fields pays; one in a frame that
    // shows no amount pays what the page around it shows.
    for (nlohmann::json& line : lines) {
        if (!line.is_array() || line.size() < 7 || !line[6].is_object() ||
            !line[6].contains("pay") || !line[6]["pay"].is_object()) {
            continue;
        }
        nlohmann::json& pay = line[6]["pay"];
        const bool own = line.size() < 8 || !line[7].is_string();
        if (own && pay.contains("frames") && pay["frames"].is_array()) {
            for (const nlohmann::json& n : pay["frames"]) {
                const auto frame = n.is_number_integer() ? cardFrames.find(n.get<std::int64_t>())
                                                         : cardFrames.end();
                if (frame != cardFrames.end()) {
                    pay["card"] = true;
                    if (!frame->second.empty() && framesText(pay, "to").empty()) {
                        pay["to"] = frame->second;
                    }
                }
            }
        }
        // What goes to this document's own site is no other site's.
        if (framesText(pay, "to") == ownOrigin) {
            pay.erase("to");
        }
        if (order.is_object() && (pay.value("card", false) == true || pay.contains("amount"))) {
            if (!pay.contains("amount") && !framesText(order, "amount").empty()) {
                pay["amount"] = order["amount"];
                pay["total"] = true;
            }
            if (!pay.contains("item") && !framesText(order, "item").empty()) {
                pay["item"] = order["item"];
            }
        }
    }
    // The page pays by card when any of its frames holds card fields; the first of another
    // site says where the card's details go.
    if (!cardFrames.empty()) {
        if (!order.is_object()) {
            order = nlohmann::json::object();
        }
        order["card"] = true;
        if (framesText(order, "to").empty()) {
            for (const auto& [number, origin] : cardFrames) {
                if (!origin.empty()) {
                    order["to"] = origin;
                    break;
                }
            }
        }
    }
    if (order.is_object() && framesText(order, "to") == ownOrigin) {
        order.erase("to");
    }
    reading["lines"] = std::move(lines);
    reading["order"] = order;
    reading["elements"] = used;
    return reading;
}

void AgentBrowsers::showFrames(const Element& element) {
    std::vector<std::pair<std::string, std::int64_t>> owners;  // innermost first
    for (auto frame = frameDocuments_.find(element.token); frame != frameDocuments_.end();
         frame = frameDocuments_.find(frame->second.parentToken)) {
        owners.emplace_back(frame->second.parentToken, frame->second.owner);
    }
    for (auto owner = owners.rbegin(); owner != owners.rend(); ++owner) {
        const Tab parent = documentTab(owner->first);
        const std::string objectId = objectOf(parent, owner->first, owner->second);
        if (objectId.empty()) {
            framesStale();
        }
        act(Element{parent, objectId, element.top, owner->first}, "show", nullptr);
    }
}

AgentBrowsers::Point AgentBrowsers::frameOffset(const Element& element, const Point& at) {
    Point offset;
    Point point = at;
    for (auto frame = frameDocuments_.find(element.token); frame != frameDocuments_.end();
         frame = frameDocuments_.find(frame->second.parentToken)) {
        const FrameDocument place = frame->second;
        const Tab parent = documentTab(place.parentToken);
        const std::string objectId = objectOf(parent, place.parentToken, place.owner);
        if (objectId.empty()) {
            framesStale();
        }
        const Element owner{parent, objectId, element.top, place.parentToken};
        const nlohmann::json corner = act(owner, "inner", nullptr);
        const double x = framesNumber(corner, "x");
        const double y = framesNumber(corner, "y");
        point = {point.x + x, point.y + y};
        offset = {offset.x + x, offset.y + y};
        // What lies over the frame there takes the click, whatever the frame shows.
        const nlohmann::json over = act(owner, "over", {{"x", point.x}, {"y", point.y}});
        if (over.value("covered", false) == true) {
            const std::string cover = framesText(over, "name");
            throw ToolRefusal("browser_not_done",
                              "The frame is covered by " +
                                  (cover.empty() ? std::string("another part of the page")
                                                 : "\"" + cover + "\"") +
                                  ".",
                              cover.empty() ? std::string("Close what lies over it first.")
                                            : "Answer or close \"" + cover + "\" first.");
        }
    }
    return offset;
}

void AgentBrowsers::focusFrame(const Element& element) {
    if (!frameDocuments_.contains(element.token)) {
        return;
    }
    const nlohmann::json focused = act(element, "hasFocus", nullptr);
    if (focused.value("focused", false) == true) {
        return;
    }
    // Keys go to the frame that holds the focus: a person's press on the field gives it.
    showFrames(element);
    const nlohmann::json aim = act(element, "aim", nullptr);
    if (!aim.contains("x") || !aim.contains("y")) {
        return;
    }
    const Point local{framesNumber(aim, "x"), framesNumber(aim, "y")};
    const Point offset = frameOffset(element, local);
    const Point at{local.x + offset.x, local.y + offset.y};
    command(element.top, "Input.dispatchMouseEvent",
            {{"type", "mouseMoved"}, {"x", at.x}, {"y", at.y}});
    press(element.top, at);
}

}  // namespace tovin::driver
