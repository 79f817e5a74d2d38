// The driver's browsers against heavy and hostile pages: a reading within its budget, tabs whose
// page stopped answering replaced when the agent leaves them, and downloads refused unless the
// app's own download step allows them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/PageDialogs.h"
#include "Browser/PageOutline.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin::driver {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A reading keeps at most this many notices; more would crowd out the page.
constexpr std::size_t kLimitsNoticesKept = 8;
constexpr auto kLimitsLoadLimit = 30s;

std::string limitsText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string limitsQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c == '\n' || c == '\r' ? ' ' : c;
    }
    return quoted + "\"";
}

bool limitsTimedOut(const DevToolsFailure& failure) {
    return failure.kind() == DevToolsFailure::Kind::timedOut;
}

// The closed shadow roots the browser's DOM layer lists under `node` (the documents of frames in
// the same process too: a root of another frame's document does not resolve in this one's world
// and is left to that frame's own reading), by their backend ids, at most `kClosedRootsRead`.
constexpr std::size_t kClosedRootsRead = 64;
// The most elements a page may hold for its closed roots to be looked for (the count script says
// the same figure).
constexpr double kClosedRootsPageElements = 20'000;

void closedRootsIn(const nlohmann::json& node, std::vector<std::int64_t>& found) {
    if (!node.is_object() || found.size() >= kClosedRootsRead) {
        return;
    }
    if (const auto inner = node.find("contentDocument"); inner != node.end()) {
        closedRootsIn(*inner, found);
    }
    for (const char* key : {"shadowRoots", "children"}) {
        const auto list = node.find(key);
        if (list == node.end() || !list->is_array()) {
            continue;
        }
        for (const nlohmann::json& child : *list) {
            if (std::string_view(key) == "shadowRoots" && child.is_object() &&
                child.value("shadowRootType", std::string()) == "closed" &&
                child.contains("backendNodeId") && child["backendNodeId"].is_number_integer()) {
                found.push_back(child["backendNodeId"].get<std::int64_t>());
            }
            closedRootsIn(child, found);
        }
    }
}

// The page's element count, whether the driver's world is new to this count (a new document has
// a new world, whose closed roots were never handed: none is taken as tried any more), and how
// many elements may host a closed shadow root the world does not have, kept in the world for the
// driver to ask the browser about. Listing the whole document is costly on a large page, and a
// host shows itself without it: an element that takes room on the page while none of its own
// children do is drawn by its root (a custom element may also slot its children, and is asked
// about whenever it takes room or lays out as its root alone). A host whose unslotted light
// children are text only, or that renders nothing, is not among them; the held card requests
// still catch what it sends.
constexpr std::string_view kCountElements = R"js((() => {
const fresh = !window.__tovinRootsCounted; window.__tovinRootsCounted = true;
const closed = window.__tovinClosedRoots;
const hostable = new Set(['DIV', 'SPAN', 'P', 'SECTION', 'ARTICLE', 'ASIDE', 'NAV', 'HEADER',
  'FOOTER', 'MAIN', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BODY']);
const takesRoom = (el) => { const box = el.getBoundingClientRect(); return box.width > 0 && box.height > 0; };
const candidates = [];
let count = document.getElementsByTagName('*').length;
if (count > 20000) return [count, fresh, 0];
count = 0;
const scan = (root) => {
  const all = root.getElementsByTagName ? root.getElementsByTagName('*') : root.querySelectorAll('*');
  count += all.length;
  for (const el of all) {
    const inner = el.shadowRoot || (closed ? closed.get(el) : null);
    if (inner) { scan(inner); continue; }
    const custom = el.localName.includes('-');
    if (!custom && !(el instanceof HTMLElement && hostable.has(el.tagName))) continue;
    let lit = false;
    if (!custom) {
      for (let child = el.firstChild; child && !lit; child = child.nextSibling) {
        lit = child.nodeType === 3 ? child.data.trim() !== ''
            : child.nodeType === 1 && child.getClientRects().length > 0;
      }
    }
    if (!lit && (takesRoom(el) || (custom && getComputedStyle(el).display === 'contents')))
      candidates.push(el);
  }
};
scan(document);
window.__tovinRootCandidates = candidates;
return [count, fresh, candidates.length];
})())js";

// The count's reply: the elements, whether the world is fresh, and the candidate hosts; nothing
// when it says none of them.
struct LimitsCounted {
    double elements = 0;
    bool fresh = false;
    std::size_t candidates = 0;
};
std::optional<LimitsCounted> limitsCount(const nlohmann::json& reply) {
    const nlohmann::json value =
        reply.value("result", nlohmann::json::object()).value("value", nlohmann::json());
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_boolean() ||
        !value[2].is_number_unsigned()) {
        return std::nullopt;
    }
    return LimitsCounted{value[0].get<double>(), value[1].get<bool>(), value[2].get<std::size_t>()};
}

// Up to this many candidate hosts are asked about one by one (in one trip); more, and the
// browser lists the document whole.
constexpr std::size_t kClosedRootCandidatesAsked = 32;
constexpr std::string_view kRootCandidatesGroup = "tovin-root-candidates";
// How deep closed roots inside closed roots are looked for in one reading.
constexpr int kClosedRootsNested = 4;

constexpr std::string_view kKeepClosedRoot =
    "function() { const roots = window.__tovinClosedRoots || "
    "(window.__tovinClosedRoots = new WeakMap()); roots.set(this.host, this); }";

std::chrono::milliseconds limitsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
}

// Answers a page's JavaScript dialog the moment it opens, on the connection's thread (so
// without waiting for the answer), and counts it for the tab's next reading.
void limitsAnswerDialog(PageDialogs& dialogs, const std::weak_ptr<DevToolsConnection>& connection,
                        const nlohmann::json& params, const std::string& session) {
    const auto link = connection.lock();
    if (!link || session.empty()) {
        return;
    }
    const bool accept = dialogs.opened(session, limitsText(params, "type"));
    link->post("Page.handleJavaScriptDialog", {{"accept", accept}}, session);
}

template <class Notices>
void limitsNote(Notices& notices, std::string line) {
    if (notices.lines.size() < kLimitsNoticesKept) {
        notices.lines.push_back(std::move(line));
    }
}

// A request the network layer paused: held when it carries the card details typed in this run,
// let go at once otherwise (on the connection's thread, without waiting).
void limitsPausedRequest(HeldCards& cards, const std::weak_ptr<DevToolsConnection>& connection,
                         const nlohmann::json& params, const std::string& session) {
    const auto link = connection.lock();
    const std::string id = limitsText(params, "requestId");
    if (!link || id.empty()) {
        return;
    }
    const nlohmann::json request = params.value("request", nlohmann::json::object());
    const std::string url = limitsText(request, "url");
    std::string body = limitsText(request, "postData");
    if (body.empty()) {
        for (const nlohmann::json& entry :
             request.value("postDataEntries", nlohmann::json::array())) {
            if (std::optional<Bytes> bytes = text::base64Decode(limitsText(entry, "bytes"))) {
                body.append(bytes->begin(), bytes->end());
            }
        }
    }
    if (cards.carried(url, body)) {
        const std::optional<Url> to = Url::parse(url);
        cards.hold({id, session, to ? to->origin() : url});
        return;
    }
    link->post("Fetch.continueRequest", {{"requestId", id}}, session);
}

// While a download step runs: its link's requests followed, the download it asked for kept and
// every other cancelled (the refusal noted as any other). False for what it leaves to the rest.
template <class Notices>
bool limitsAskedDownload(AskedDownload& asked, Notices& notices,
                         const std::weak_ptr<DevToolsConnection>& connection,
                         const std::string& method, const nlohmann::json& params) {
    if (method == "Network.requestWillBeSent") {
        const auto request = params.find("request");
        if (request != params.end() && request->is_object()) {
            asked.requested(limitsText(params, "requestId"), limitsText(*request, "url"),
                            params.contains("redirectResponse"));
        }
        return true;
    }
    const std::string guid = limitsText(params, "guid");
    if (method == "Browser.downloadWillBegin" && asked.allowed()) {
        std::string name = limitsText(params, "suggestedFilename");
        if (asked.begins(guid, limitsText(params, "url"), name)) {
            return true;
        }
        if (const auto link = connection.lock()) {
            link->post("Browser.cancelDownload", {{"guid", guid}}, std::nullopt);
        }
        std::lock_guard lock(notices.mutex);
        if (notices.starting.size() < 64) {
            notices.starting[guid] = name.empty() ? limitsText(params, "url") : std::move(name);
        }
        return true;
    }
    if (method == "Browser.downloadProgress") {
        asked.progressed(guid, limitsText(params, "state"));
    }
    return false;
}

}  // namespace

// ---- Downloads ----

void AgentBrowsers::guardDownloads(Browser& browser) {
    const std::shared_ptr<Notices> notices = browser.notices;
    const std::shared_ptr<PageDialogs> dialogs = browser.dialogs;
    const std::weak_ptr<DevToolsConnection> connection = browser.connection;
    const std::shared_ptr<AskedDownload> asked = browser.asked;
    const std::shared_ptr<HeldCards> cards = browser.cards;
    browser.connection->listen(
        [notices, dialogs, asked, cards, connection](
            const std::string& method, const nlohmann::json& params, const std::string& session) {
            if (method == "Page.javascriptDialogOpening") {
                limitsAnswerDialog(*dialogs, connection, params, session);
                return;
            }
            if (method == "Fetch.requestPaused") {
                limitsPausedRequest(*cards, connection, params, session);
                return;
            }
            if (limitsAskedDownload(*asked, *notices, connection, method, params)) {
                return;
            }
            const std::string guid = limitsText(params, "guid");
            std::lock_guard lock(notices->mutex);
            if (method == "Browser.downloadWillBegin") {
                if (notices->refusing && notices->starting.size() < 64) {
                    std::string name = limitsText(params, "suggestedFilename");
                    notices->starting[guid] = name.empty() ? limitsText(params, "url") : name;
                }
            } else if (method == "Browser.downloadProgress") {
                const std::string state = limitsText(params, "state");
                const auto found = notices->starting.find(guid);
                if (found == notices->starting.end() || state == "inProgress") {
                    return;
                }
                if (state == "canceled") {
                    limitsNote(*notices, "Tovin refused a download this page started (" +
                                             found->second +
                                             "): files are saved only by a download step.");
                }
                notices->starting.erase(found);
            }
        });
    {
        std::lock_guard lock(notices->mutex);
        notices->refusing = true;
    }
    try {
        command(browser, "Browser.setDownloadBehavior",
                {{"behavior", "deny"}, {"eventsEnabled", true}});
    } catch (const DevToolsFailure& failure) {
        throw ToolFailure(std::string("The browser’s downloads can’t be held back: ") +
                          failure.what());
    }
}

std::string AgentBrowsers::linkAddress(const nlohmann::json& arguments) {
    const Element clicked = element(arguments);
    const nlohmann::json reply = command(
        clicked.tab, "Runtime.callFunctionOn",
        {{"objectId", clicked.objectId},
         {"functionDeclaration",
          "function() { const link = this.closest ? this.closest('a[href], area[href]') : null; "
          "return link ? link.href : ''; }"},
         {"returnByValue", true}});
    return limitsText(reply.value("result", nlohmann::json::object()), "value");
}

ToolResult AgentBrowsers::downloads(const nlohmann::json& arguments) {
    const Tab page = tabOf(arguments);
    const auto allowArgument = arguments.find("allow");
    if (allowArgument == arguments.end() || !allowArgument->is_boolean()) {
        throw ToolFailure("The argument \"allow\" must be true or false.");
    }
    const bool allow = allowArgument->get<bool>();
    nlohmann::json behavior{{"behavior", "deny"}, {"eventsEnabled", true}};
    std::string address;
    if (allow) {
        const std::string folder = limitsText(arguments, "folder");
        std::error_code error;
        if (folder.empty() || folder.front() != '/' || !fs::is_directory(folder, error)) {
            throw ToolFailure("The argument \"folder\" must be the path of an existing folder.");
        }
        // Each download under its id in a hidden folder, until it is known for the asked one.
        address = arguments.contains("ref") ? linkAddress(arguments) : std::string();
        const fs::path staging = page.browser->asked->allow(folder, address);
        behavior = {{"behavior", "allowAndName"},
                    {"downloadPath", staging.string()},
                    {"eventsEnabled", true}};
    }
    try {
        // Where the link's request goes on to is where its file comes from.
        command(*page.browser, allow && !address.empty() ? "Network.enable" : "Network.disable",
                nlohmann::json::object(), page.session);
        command(*page.browser, "Browser.setDownloadBehavior", behavior);
        if (!allow) {
            for (const std::string& running : page.browser->asked->end()) {
                command(*page.browser, "Browser.cancelDownload", {{"guid", running}});
            }
        }
    } catch (const DevToolsFailure& failure) {
        if (!allow) {
            page.browser->asked->end();
        }
        failed(page, failure);
    }
    {
        std::lock_guard lock(page.browser->notices->mutex);
        page.browser->notices->refusing = !allow;
    }
    ToolResult result;
    result.texts = {allow ? "Downloads are saved until they are refused again."
                          : "Downloads are refused."};
    return result;
}

// ---- Card details on their way ----

void AgentBrowsers::watchCards(const Element& target) {
    // The kinds of request a page sends what was typed with: its scripts' and its forms'.
    nlohmann::json patterns = nlohmann::json::array();
    for (const char* kind : {"Document", "XHR", "Fetch", "Ping", "EventSource", "Other"}) {
        patterns.push_back(
            {{"urlPattern", "*"}, {"resourceType", kind}, {"requestStage", "Request"}});
    }
    for (const Tab* tab : {&target.top, &target.tab}) {
        if (tab->session.empty() || tab->browser->cards->watching(tab->session)) {
            continue;
        }
        try {
            command(*tab->browser, "Fetch.enable", {{"patterns", patterns}}, tab->session);
        } catch (const DevToolsFailure& failure) {
            failed(*tab, failure);
        }
    }
}

ToolResult AgentBrowsers::heldRequests(const nlohmann::json& arguments) {
    const Tab page = tabOf(arguments);
    const auto send = arguments.find("send");
    if (send != arguments.end() && !send->is_boolean()) {
        throw ToolFailure("The argument \"send\" must be true or false.");
    }
    HeldCards& cards = *page.browser->cards;
    const std::vector<HeldCards::Held> held = send == arguments.end() ? cards.held() : cards.take();
    nlohmann::json listed = nlohmann::json::array();
    for (const HeldCards::Held& request : held) {
        listed.push_back({{"to", request.to}});
        if (send == arguments.end()) {
            continue;
        }
        try {
            if (send->get<bool>()) {
                command(*page.browser, "Fetch.continueRequest", {{"requestId", request.requestId}},
                        request.session);
            } else {
                command(*page.browser, "Fetch.failRequest",
                        {{"requestId", request.requestId}, {"errorReason", "BlockedByClient"}},
                        request.session);
            }
        } catch (const DevToolsFailure&) {
            // Its page went away, and the request with it.
        }
    }
    ToolResult result;
    const std::string count = std::to_string(held.size());
    result.texts = {
        send == arguments.end()
            ? count + " requests carrying card details held."
            : count + (send->get<bool>() ? " held requests sent." : " held requests refused.")};
    result.structured = {{"held", std::move(listed)}};
    return result;
}

// ---- Reading within the budget ----

nlohmann::json AgentBrowsers::readOutline(const Tab& page, bool& partial, int limit) {
    partial = false;
    const auto deadline = std::chrono::steady_clock::now() + readBudget;
    // The whole script goes to a world made for this reading; a world read before is asked to
    // run the script it keeps, and sent the whole script only when it has none.
    const std::string whole = outlineScriptCall(limit);
    const std::string kept = outlineKeptCall(limit);
    nlohmann::json reading;
    Browser& browser = *page.browser;
    // A document that has no body yet is read again shortly.
    for (int attempt = 0; attempt < 10 && !reading.is_object(); ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(20ms);
        }
        try {
            auto world = browser.worlds.find(page.target);
            const bool made = world == browser.worlds.end();
            if (made) {
                // A page target's main frame has the target's id.
                const nlohmann::json answer =
                    command(browser, "Page.createIsolatedWorld",
                            {{"frameId", page.target}, {"worldName", "tovin-driver"}}, page.session,
                            std::max(limitsLeft(deadline), 1ms));
                const auto context = answer.find("executionContextId");
                if (context == answer.end() || !context->is_number_integer()) {
                    throw ToolFailure("The page of tab " + page.target + " can’t be read.");
                }
                world = browser.worlds.emplace(page.target, context->get<std::int64_t>()).first;
            }
            const std::string& script = made ? whole : kept;
            std::optional<nlohmann::json> inOneTrip =
                readInOneTrip(page, world->second, script, deadline);
            if (!inOneTrip) {
                handClosedRoots(page, world->second, deadline);
            }
            const auto evaluate = [&](const std::string& expression) {
                return command(browser, "Runtime.evaluate",
                               {{"expression", expression},
                                {"contextId", world->second},
                                {"returnByValue", true}},
                               page.session, std::max(limitsLeft(deadline), 1ms));
            };
            nlohmann::json reply = inOneTrip ? std::move(*inOneTrip) : evaluate(script);
            if (reply.value("result", nlohmann::json::object()).value("value", nlohmann::json()) ==
                outlineUnread) {
                reply = evaluate(whole);
            }
            if (reply.contains("exceptionDetails")) {
                throw ToolFailure("The page couldn’t be read: " +
                                  reply["exceptionDetails"].value("text", std::string("an error")));
            }
            reading =
                reply.value("result", nlohmann::json::object()).value("value", nlohmann::json());
        } catch (const DevToolsFailure& failure) {
            if (limitsTimedOut(failure)) {
                partial = true;
                break;
            }
            // The document the world belonged to has gone: the next one gets a world of its own.
            if (failure.kind() == DevToolsFailure::Kind::failed &&
                failure.text().find("context") != std::string::npos) {
                browser.worlds.erase(page.target);
                continue;
            }
            failed(page, failure);
        }
    }
    if (reading.is_object()) {
        partial = partial || reading.value("partial", false) == true;
        return reading;
    }
    if (!partial) {
        return reading;
    }
    // The page's own thread is busy: the browser still knows where the tab is.
    try {
        const nlohmann::json info = command(browser, "Target.getTargetInfo",
                                            {{"targetId", page.target}}, std::nullopt, answerLimit)
                                        .value("targetInfo", nlohmann::json::object());
        return {{"url", limitsText(info, "url")}, {"title", limitsText(info, "title")}};
    } catch (const DevToolsFailure&) {
        return nlohmann::json::object();
    }
}

void AgentBrowsers::handClosedRoots(const Tab& page, std::int64_t world,
                                    std::chrono::steady_clock::time_point deadline) {
    Browser& browser = *page.browser;
    Browser::ClosedRootsSeen& seen = browser.closedRoots[page.target];
    seen.small = false;
    std::optional<LimitsCounted> counted;
    try {
        counted = limitsCount(
            command(browser, "Runtime.evaluate",
                    {{"expression", kCountElements}, {"contextId", world}, {"returnByValue", true}},
                    page.session, std::max(limitsLeft(deadline), 1ms)));
    } catch (const DevToolsFailure&) {
        return;  // the page's own reading says what is wrong with it
    }
    if (!counted) {
        return;
    }
    if (counted->fresh) {
        seen.tried.clear();
    }
    if (!handFoundRoots(page, world, counted->candidates, counted->elements, deadline)) {
        return;
    }
    seen.small = counted->elements <= kClosedRootsPageElements;
}

std::optional<bool> AgentBrowsers::handFoundRoots(const Tab& page, std::int64_t world,
                                                  std::size_t candidates, double elements,
                                                  std::chrono::steady_clock::time_point deadline) {
    Browser& browser = *page.browser;
    bool handed = false;
    // A root handed may hold hosts of its own, which the count sees only once it has the root.
    for (int round = 0; round < kClosedRootsNested; ++round) {
        const std::optional<std::vector<std::int64_t>> roots =
            closedRootsOf(page, world, candidates, elements, deadline);
        if (!roots) {
            return round == 0 ? std::nullopt : std::optional(handed);
        }
        const std::set<std::int64_t>& tried = browser.closedRoots[page.target].tried;
        if (std::all_of(roots->begin(), roots->end(),
                        [&](std::int64_t root) { return tried.contains(root); })) {
            break;
        }
        handRoots(page, world, *roots, deadline);
        handed = true;
        std::optional<LimitsCounted> counted;
        try {
            counted = limitsCount(command(
                browser, "Runtime.evaluate",
                {{"expression", kCountElements}, {"contextId", world}, {"returnByValue", true}},
                page.session, std::max(limitsLeft(deadline), 1ms)));
        } catch (const DevToolsFailure&) {
        }
        if (!counted) {
            break;
        }
        candidates = counted->candidates;
        elements = counted->elements;
    }
    return handed;
}

std::optional<std::vector<std::int64_t>> AgentBrowsers::closedRootsOf(
    const Tab& page, std::int64_t world, std::size_t candidates, double elements,
    std::chrono::steady_clock::time_point deadline) {
    Browser& browser = *page.browser;
    std::vector<std::int64_t> roots;
    if (candidates == 0) {
        return roots;
    }
    if (candidates <= kClosedRootCandidatesAsked) {
        try {
            // The candidates as objects of the world, then each one's own shadow roots.
            std::vector<DevToolsTransport::Command> asked;
            for (std::size_t i = 0; i < candidates; ++i) {
                asked.push_back({"Runtime.evaluate",
                                 nlohmann::json{{"expression", "window.__tovinRootCandidates[" +
                                                                   std::to_string(i) + "]"},
                                                {"contextId", world},
                                                {"objectGroup", kRootCandidatesGroup}}
                                     .dump()});
            }
            const std::vector<std::string> objects = connect(browser).callInOrder(
                asked, page.session, std::max(limitsLeft(deadline), 1ms), {});
            std::vector<DevToolsTransport::Command> described;
            for (const std::string& object : objects) {
                const std::string id = limitsText(tryParseJson(object)
                                                      .value_or(nlohmann::json::object())
                                                      .value("result", nlohmann::json::object()),
                                                  "objectId");
                if (!id.empty()) {
                    described.push_back(
                        {"DOM.describeNode",
                         nlohmann::json{{"objectId", id}, {"depth", 1}, {"pierce", true}}.dump()});
                }
            }
            described.push_back({"Runtime.releaseObjectGroup",
                                 nlohmann::json{{"objectGroup", kRootCandidatesGroup}}.dump()});
            const std::vector<std::string> nodes = connect(browser).callInOrder(
                described, page.session, std::max(limitsLeft(deadline), 1ms), {});
            for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
                closedRootsIn(tryParseJson(nodes[i])
                                  .value_or(nlohmann::json::object())
                                  .value("node", nlohmann::json()),
                              roots);
            }
            return roots;
        } catch (const DevToolsFailure& failure) {
            if (limitsTimedOut(failure) || failure.kind() == DevToolsFailure::Kind::closed) {
                return std::nullopt;
            }
            // A candidate gone from the page since it was counted: the document is listed whole.
            roots.clear();
        }
    }
    // The browser lists a document whole, and a page of hundreds of thousands of elements would
    // cost more than the reading's budget (and more memory than the link carries) before its own
    // script could say it is too large: such a page is read without looking into closed roots.
    if (elements > kClosedRootsPageElements) {
        return std::nullopt;
    }
    bool listed = true;
    try {
        const nlohmann::json document =
            command(browser, "DOM.getDocument", {{"depth", -1}, {"pierce", true}}, page.session,
                    std::max(limitsLeft(deadline), 1ms));
        // Walked where it lies: a copy of a large document's listing costs as much as its parse.
        if (const auto root = document.find("root"); root != document.end()) {
            closedRootsIn(*root, roots);
        }
    } catch (const DevToolsFailure&) {
        // A document too deep to list: the reading goes on with what its own script sees.
        listed = false;
    }
    try {
        // The DOM layer would otherwise report every change of the page from now on.
        command(browser, "DOM.disable", nlohmann::json::object(), page.session,
                std::max(limitsLeft(deadline), 1ms));
    } catch (const DevToolsFailure&) {
    }
    if (!listed) {
        return std::nullopt;
    }
    return roots;
}

void AgentBrowsers::handRoots(const Tab& page, std::int64_t world,
                              const std::vector<std::int64_t>& roots,
                              std::chrono::steady_clock::time_point deadline) {
    Browser& browser = *page.browser;
    for (const std::int64_t root : roots) {
        std::set<std::int64_t>& tried = browser.closedRoots[page.target].tried;
        if (!tried.insert(root).second) {
            continue;
        }
        try {
            const nlohmann::json resolved =
                command(browser, "DOM.resolveNode",
                        {{"backendNodeId", root}, {"executionContextId", world}}, page.session,
                        std::max(limitsLeft(deadline), 1ms));
            const std::string object =
                limitsText(resolved.value("object", nlohmann::json::object()), "objectId");
            if (!object.empty()) {
                command(browser, "Runtime.callFunctionOn",
                        {{"objectId", object}, {"functionDeclaration", kKeepClosedRoot}},
                        page.session, std::max(limitsLeft(deadline), 1ms));
            }
        } catch (const DevToolsFailure& failure) {
            // A root that went away or belongs to another frame's document.
            if (limitsTimedOut(failure)) {
                tried.erase(root);  // tried again by the next reading
                break;
            }
        }
    }
}

std::optional<nlohmann::json> AgentBrowsers::readInOneTrip(
    const Tab& page, std::int64_t world, const std::string& script,
    std::chrono::steady_clock::time_point deadline) {
    Browser& browser = *page.browser;
    const auto known = browser.closedRoots.find(page.target);
    if (known == browser.closedRoots.end() || !known->second.small) {
        return std::nullopt;
    }
    const auto inWorld = [world](std::string_view expression) {
        return nlohmann::json{
            {"expression", expression}, {"contextId", world}, {"returnByValue", true}}
            .dump();
    };
    std::vector<std::string> replies;
    try {
        replies = connect(browser).callInOrder(
            {{"Runtime.evaluate", inWorld(kCountElements)}, {"Runtime.evaluate", inWorld(script)}},
            page.session, std::max(limitsLeft(deadline), 1ms), {});
    } catch (const DevToolsFailure& failure) {
        if (limitsTimedOut(failure) || failure.kind() == DevToolsFailure::Kind::closed) {
            throw;
        }
        // A world gone: read step by step, which says so.
        browser.closedRoots.erase(page.target);
        return std::nullopt;
    }
    const auto counted = limitsCount(tryParseJson(replies[0]).value_or(nlohmann::json::object()));
    if (!counted) {
        browser.closedRoots.erase(page.target);
        return std::nullopt;
    }
    Browser::ClosedRootsSeen& seen = browser.closedRoots[page.target];
    if (counted->fresh) {
        seen.tried.clear();
    }
    // A page grown too large is read step by step from the next reading on.
    seen.small = counted->elements <= kClosedRootsPageElements;
    const std::optional<bool> handed =
        handFoundRoots(page, world, counted->candidates, counted->elements, deadline);
    if (!handed || !*handed) {
        return tryParseJson(replies[1]).value_or(nlohmann::json::object());
    }
    // A root the script did not see was handed: the script reads again.
    return command(browser, "Runtime.evaluate",
                   {{"expression", script}, {"contextId", world}, {"returnByValue", true}},
                   page.session, std::max(limitsLeft(deadline), 1ms));
}

std::string AgentBrowsers::leadingLines(const Tab& page, bool partial,
                                        const std::string& standing) {
    std::vector<std::string> lines;
    if (!standing.empty()) {
        lines.push_back(standing);
    }
    if (partial) {
        lines.push_back("The page is too large to read whole: only what could be read within " +
                        std::to_string(readBudget.count()) +
                        " seconds is shown. Open another page or go back if it holds nothing "
                        "useful.");
    }
    {
        std::lock_guard lock(page.browser->notices->mutex);
        for (std::string& line : page.browser->notices->lines) {
            lines.push_back(std::move(line));
        }
        page.browser->notices->lines.clear();
    }
    if (std::string dialogs = page.browser->dialogs->takeLine(page.session); !dialogs.empty()) {
        lines.push_back(std::move(dialogs));
    }
    std::string text;
    for (const std::string& line : lines) {
        text += "- statictext " + limitsQuoted(line) + "\n";
    }
    return text;
}

// ---- Pages that stopped answering ----

bool AgentBrowsers::answers(const Tab& page) {
    try {
        command(*page.browser, "Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}},
                page.session, answerLimit);
        return true;
    } catch (const DevToolsFailure& failure) {
        if (limitsTimedOut(failure)) {
            return false;
        }
        failed(page, failure);
    }
}

bool AgentBrowsers::keepsOpeningDialogs(const Tab& page) const {
    return page.browser->dialogs->keepsOpening(page.session);
}

ToolResult AgentBrowsers::openInNewTab(const Tab& stuck, const std::string& url,
                                       const std::string& why) {
    Browser& browser = *stuck.browser;
    // The new tab first: the last tab of a window closed takes the window with it, and a browser
    // without windows opens no tab.
    nlohmann::json made;
    try {
        // The new tab is the one shown in its window, and the window stays where it is in the
        // stack: by default the browser would bring it to the front, over Tovin's.
        made = command(browser, "Target.createTarget", {{"url", url}, {"focus", false}});
    } catch (const DevToolsFailure& failure) {
        throw ToolFailure(std::string("The stuck tab couldn’t be left: no new tab opened: ") +
                          failure.what());
    }
    const std::string fresh = limitsText(made, "targetId");
    if (fresh.empty()) {
        throw ToolFailure("The stuck tab couldn’t be left: no new tab opened.");
    }
    // The browser closes a tab whatever its page is doing.
    try {
        command(browser, "Target.closeTarget", {{"targetId", stuck.target}});
    } catch (const DevToolsFailure&) {
    }
    if (!why.empty()) {
        // Said by the reading of the new tab.
        std::lock_guard lock(browser.notices->mutex);
        limitsNote(*browser.notices, why);
    }
    browser.sessions.erase(stuck.target);
    browser.worlds.erase(stuck.target);
    if (auto kept = tabDocuments_.find(stuck.target); kept != tabDocuments_.end()) {
        for (const std::string& token : kept->second) {
            documents_.erase(token);
            frameDocuments_.erase(token);
        }
        tabDocuments_.erase(kept);
    }
    const std::string said =
        why.empty()
            ? "The page in the tab stopped answering, so Tovin closed that tab and opened " + url +
                  " in a new one."
            : why;
    if (why.empty()) {
        std::lock_guard lock(browser.notices->mutex);
        limitsNote(*browser.notices, said);
    }
    // A new tab shows a blank page, complete, until the address has begun to load.
    ToolResult result = loaded(
        tab(fresh),
        [url](const std::string&, const std::string& href) {
            return url == "about:blank" || href != "about:blank";
        },
        said);
    result.structured = {{"tab_id", fresh}, {"target_id", fresh}, {"replaced_tab", stuck.target}};
    return result;
}

std::optional<std::int64_t> AgentBrowsers::shownEntry(const Tab& page) {
    nlohmann::json history;
    // The browser's own thread answers this; on a loaded machine it may take more than one limit.
    for (int attempt = 0; attempt < 2 && history.is_null(); ++attempt) {
        try {
            history = command(*page.browser, "Page.getNavigationHistory", nlohmann::json::object(),
                              page.session, answerLimit);
        } catch (const DevToolsFailure& failure) {
            if (!limitsTimedOut(failure)) {
                return std::nullopt;
            }
        }
    }
    if (!history.is_object()) {
        return std::nullopt;
    }
    const auto entries = history.value("entries", nlohmann::json::array());
    const auto index = history.value("currentIndex", std::int64_t{-1});
    if (!entries.is_array() || index < 0 || static_cast<std::size_t>(index) >= entries.size() ||
        !entries[static_cast<std::size_t>(index)].is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& entry = entries[static_cast<std::size_t>(index)];
    if (!entry.contains("id") || !entry.at("id").is_number_integer()) {
        return std::nullopt;
    }
    return entry.at("id").get<std::int64_t>();
}

ToolResult AgentBrowsers::loaded(const Tab& page, const Arrived& arrived, const std::string& done,
                                 const WhenBusy& whenBusy) {
    const auto deadline = std::chrono::steady_clock::now() + kLimitsLoadLimit;
    Browser& browser = *page.browser;
    ToolResult result;
    result.texts = {done};
    while (true) {
        try {
            const nlohmann::json ready =
                command(browser, "Runtime.evaluate",
                        {{"expression", "[document.readyState, location.href]"},
                         {"returnByValue", true}},
                        page.session, answerLimit)
                    .value("result", nlohmann::json::object())
                    .value("value", nlohmann::json::array());
            if (ready.is_array() && ready.size() == 2 && ready[0] == "complete") {
                const std::string loader =
                    command(browser, "Page.getFrameTree", nlohmann::json::object(), page.session,
                            answerLimit)
                        .value("frameTree", nlohmann::json::object())
                        .value("frame", nlohmann::json::object())
                        .value("loaderId", "");
                if (arrived(loader, ready[1].is_string() ? ready[1].get<std::string>() : "")) {
                    return result;
                }
            }
        } catch (const DevToolsFailure& failure) {
            if (!limitsTimedOut(failure)) {
                failed(page, failure);
            }
            if (whenBusy) {
                if (std::optional<ToolResult> other = whenBusy()) {
                    return std::move(*other);
                }
            }
            // Busy laying out what it has: the next reading tells what it can.
            result.texts = {done + " The page isn’t answering yet; it may be too large to read."};
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw ToolFailure("The page didn’t finish loading within 30 seconds.");
        }
        std::this_thread::sleep_for(50ms);
    }
}

ToolResult AgentBrowsers::back(const nlohmann::json& arguments) {
    const Tab page = tabOf(arguments);
    nlohmann::json history;
    try {
        // The browser keeps a tab's history itself, so a stuck page can still be left this way.
        history = command(*page.browser, "Page.getNavigationHistory", nlohmann::json::object(),
                          page.session, answerLimit);
    } catch (const DevToolsFailure& failure) {
        failed(page, failure);
    }
    const auto entries = history.value("entries", nlohmann::json::array());
    const auto index = history.value("currentIndex", std::int64_t{0});
    if (!entries.is_array() || index <= 0 || static_cast<std::size_t>(index) > entries.size()) {
        throw ToolRefusal("browser_action_unavailable", "There is no earlier page in this tab.",
                          "Open the page by its address instead.");
    }
    const nlohmann::json& entry = entries[static_cast<std::size_t>(index - 1)];
    const std::string url = limitsText(entry, "url");
    if (keepsOpeningDialogs(page)) {
        return openInNewTab(page, url, page.browser->dialogs->takeLine(page.session, true));
    }
    if (!answers(page)) {
        return openInNewTab(page, url);
    }
    std::string leaving;
    try {
        leaving = command(*page.browser, "Page.getFrameTree", nlohmann::json::object(),
                          page.session, answerLimit)
                      .value("frameTree", nlohmann::json::object())
                      .value("frame", nlohmann::json::object())
                      .value("loaderId", "");
        command(*page.browser, "Page.navigateToHistoryEntry", {{"entryId", entry.value("id", 0)}},
                page.session);
    } catch (const DevToolsFailure& failure) {
        failed(page, failure);
    }
    // A step within the document keeps its loader; any other brings a new one.
    return loaded(
        page,
        [leaving, url](const std::string& loader, const std::string& href) {
            return loader != leaving || href == url;
        },
        "Went back to " + url + ".");
}

}  // namespace tovin::driver
