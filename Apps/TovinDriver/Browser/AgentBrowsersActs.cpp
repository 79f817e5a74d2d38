// The browser tools that act on a page: browser_click, browser_type and browser_pointer.
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "Browser/AgentBrowsers.h"
#include "Browser/FieldValues.h"

namespace tovin {
std::span<const std::string_view> driverScriptTexts();
}

namespace tovin::driver {

namespace {

constexpr const char* kActsStaleCode = "browser_ref_stale";
constexpr const char* kActsUnavailableCode = "browser_action_unavailable";
// The act was carried out and the page shows it did not take: the message says how.
constexpr const char* kActsNotDoneCode = "browser_not_done";

[[noreturn]] void actsStale() {
    throw ToolRefusal(kActsStaleCode, "The element reference is out of date.",
                      "Take a new snapshot and use one of its references.");
}

[[noreturn]] void actsNotDone(const std::string& message, const std::string& hint) {
    throw ToolRefusal(kActsNotDoneCode, message, hint);
}

std::string actsText(const nlohmann::json& arguments, const char* key, bool required) {
    auto it = arguments.find(key);
    if (it == arguments.end() || it->is_null()) {
        if (required) {
            throw ToolFailure(std::string("The argument \"") + key + "\" is missing.");
        }
        return {};
    }
    if (!it->is_string()) {
        throw ToolFailure(std::string("The argument \"") + key + "\" must be text.");
    }
    return it->get<std::string>();
}

double actsNumber(const nlohmann::json& arguments, const char* key,
                  std::optional<double> fallback) {
    auto it = arguments.find(key);
    if (it == arguments.end() || it->is_null()) {
        if (!fallback) {
            throw ToolFailure(std::string("The argument \"") + key + "\" is missing.");
        }
        return *fallback;
    }
    if (!it->is_number()) {
        throw ToolFailure(std::string("The argument \"") + key + "\" must be a number.");
    }
    return it->get<double>();
}

std::string actsString(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool actsFlag(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The argument "leave": the person agreed to leave the page, losing what was typed there.
bool actsLeaves(const nlohmann::json& arguments) {
    const auto it = arguments.find("leave");
    if (it == arguments.end() || it->is_null()) {
        return false;
    }
    if (!it->is_boolean()) {
        throw ToolFailure("The argument \"leave\" must be true or false.");
    }
    return it->get<bool>();
}

std::string actsQuoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "The field "Start date"", or "The field" when it has no name.
std::string actsTheField(const std::string& name) {
    return name.empty() ? std::string("The field") : "The field " + actsQuoted(name);
}

// What a person typed, as a sentence names it: without its line breaks and tabs.
std::string actsTyped(const std::string& text) {
    std::string typed;
    for (char c : text) {
        if (c != '\n' && c != '\r' && c != '\t') {
            typed += c;
        }
    }
    return typed;
}

// A field whose name says it holds a secret: what was typed into it is never repeated.
bool actsSecretName(const std::string& name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower.find("password") != std::string::npos ||
           lower.find("passcode") != std::string::npos;
}

// The sentence of a field whose value did not become what was typed.
[[noreturn]] void actsDidNotTake(const std::string& name, const std::string& before,
                                 const std::string& after, const std::string& typed) {
    const std::string what = actsSecretName(name) ? std::string() : " " + actsQuoted(typed);
    actsNotDone(actsTheField(name) + (after == before ? " kept " : " holds ") + actsQuoted(after) +
                    " after typing" + what + ".",
                "Look at the field again; it may want another form of the value, or another "
                "way in (a picker or a list).");
}

nlohmann::json actsKey(const char* type, const char* key, int code, const char* text) {
    nlohmann::json event{{"type", type},
                         {"key", key},
                         {"code", key},
                         {"windowsVirtualKeyCode", code},
                         {"nativeVirtualKeyCode", code}};
    if (text != nullptr) {
        event["text"] = text;
        event["unmodifiedText"] = text;
    }
    return event;
}

// Replaces the element's content with the selection (when asked) and gives it the focus; tells
// whether it could.
constexpr const char* kActsFocusScript = R"(function(replace) {
  if (!this.isConnected) return 'gone';
  this.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
  const tag = this.tagName;
  const field = tag === 'INPUT' || tag === 'TEXTAREA';
  if (replace) {
    if (field ? (this.readOnly || this.disabled) : !this.isContentEditable) return 'fixed';
  }
  if (typeof this.focus === 'function') this.focus();
  if (replace) {
    if (field) {
      this.select();
    } else {
      const range = document.createRange();
      range.selectNodeContents(this);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }
  // The focus inside shadow roots (closed ones the driver was handed too) is the deepest element
  // that holds it.
  const closed = window.__tovinClosedRoots;
  const rootOf = (n) => n.shadowRoot || (closed && closed.get(n)) || null;
  let active = document.activeElement;
  while (active && rootOf(active) && rootOf(active).activeElement) {
    active = rootOf(active).activeElement;
  }
  return active === this || (active && this.contains(active)) ? 'ok' : 'unfocused';
})";

// The distance to the first control the last reading left out on screen, while the page has not
// moved since: a scroll down brings it to the top of the view.
constexpr const char* kActsCutScript =
    "(() => { const s = window.__tovinOutline; if (!s || s.doc !== document || !s.cut || "
    "!s.cut.el.isConnected) return null; const top = s.cut.el.getBoundingClientRect().top; "
    "return Math.abs(top - s.cut.top) < 1 ? top : null; })()";

// After a scroll down to it: where the control the reading left out stands now. When the page
// could not bring it to the top of the view (it ended), the next reading begins at it.
constexpr const char* kActsStartScript =
    "(() => { const s = window.__tovinOutline; if (!s || s.doc !== document || !s.cut || "
    "!s.cut.el.isConnected) return; const top = s.cut.el.getBoundingClientRect().top; "
    "s.startAt = top > 1 ? {el: s.cut.el, top} : null; })()";
constexpr const char* kActsNoStartScript =
    "(() => { const s = window.__tovinOutline; if (s && s.doc === document) s.startAt = null; "
    "})()";

// Scrolling moves at least this far, so that it never stands still.
constexpr double kActsLeastScroll = 16;

}  // namespace

nlohmann::json AgentBrowsers::act(const Element& element, const std::string& name,
                                  const nlohmann::json& argument, bool awaited) {
    static const std::string declaration = "function(act, argument) { const acts = (" +
                                           std::string(driverScriptTexts()[1]) +
                                           "); return acts[act](this, argument); }";
    nlohmann::json params{{"objectId", element.objectId},
                          {"functionDeclaration", declaration},
                          {"arguments", {{{"value", name}}, {{"value", argument}}}},
                          {"returnByValue", true}};
    if (awaited) {
        params["awaitPromise"] = true;
    }
    const nlohmann::json reply = command(element.tab, "Runtime.callFunctionOn", params);
    if (reply.contains("exceptionDetails")) {
        throw ToolFailure("The page couldn’t be acted on: " +
                          reply["exceptionDetails"].value("text", std::string("an error")));
    }
    const nlohmann::json value =
        reply.value("result", nlohmann::json::object()).value("value", nlohmann::json());
    return value.is_object() ? value : nlohmann::json::object();
}

ToolResult AgentBrowsers::click(const nlohmann::json& arguments) {
    const std::string route = actsText(arguments, "input_route", false);
    if (!route.empty() && route != "dom_event") {
        throw ToolFailure("Only the input route \"dom_event\" is offered.");
    }
    const Element target = element(arguments);
    showFrames(target);
    const nlohmann::json aim = act(target, "aim", nullptr);
    if (actsFlag(aim, "gone") || actsFlag(aim, "hidden")) {
        actsStale();
    }
    if (actsFlag(aim, "covered")) {
        const std::string cover = actsString(aim, "name");
        const std::string what = actsString(aim, "target");
        actsNotDone(
            (what.empty() ? std::string("The element") : actsQuoted(what)) + " is covered by " +
                (cover.empty() ? std::string("another part of the page") : actsQuoted(cover)) + ".",
            cover.empty() ? std::string("Close what lies over it first.")
                          : "Answer or close " + actsQuoted(cover) + " first.");
    }
    const auto x = aim.find("x");
    const auto y = aim.find("y");
    if (x == aim.end() || y == aim.end() || !x->is_number() || !y->is_number()) {
        actsStale();
    }
    // A person's click: the pointer comes, presses and lets go where the element shows (in the
    // page's view: a frame's point is moved by where its frames lie).
    const Point local{x->get<double>(), y->get<double>()};
    const Point offset = frameOffset(target, local);
    const double atX = local.x + offset.x;
    const double atY = local.y + offset.y;
    command(target.top, "Input.dispatchMouseEvent",
            {{"type", "mouseMoved"}, {"x", atX}, {"y", atY}});
    // The page may answer the pointer's arrival by moving what lies under it: the element there is
    // checked once more right before the press, and what took the press and the release after.
    const nlohmann::json armed = act(target, "arm", {{"x", local.x}, {"y", local.y}}, true);
    if (actsFlag(armed, "gone")) {
        actsStale();
    }
    if (const std::string moved = actsString(armed, "moved"); !moved.empty()) {
        actsNotDone("The list changed: " + moved + " is now where " + actsString(armed, "target") +
                        " was, so nothing was pressed.",
                    "Read the page again and choose again.");
    }
    // The page's question before it is left (what was typed there is lost) is answered by leaving
    // only when the person agreed to leave it with this press.
    PageDialogs& dialogs = *target.top.browser->dialogs;
    dialogs.takeStayed(target.top.session);
    dialogs.allowLeaving(target.top.session, actsLeaves(arguments));
    press(target.top, {atX, atY});
    nlohmann::json received;
    try {
        received = act(target, "received", nullptr);
    } catch (const ToolFailure&) {
        // The press took the page elsewhere before it could be asked: it reached the element,
        // which was there right before it.
    }
    if (const std::string other = actsString(received, "other"); !other.empty()) {
        actsNotDone("The list changed: " + other + " was pressed instead of " +
                        actsString(received, "target") + ".",
                    "Read the page again: the press may have done what that control does.");
    }
    ToolResult result;
    // The question comes while the press is handled, before the page answers again: the stay is
    // known by now.
    dialogs.allowLeaving(target.top.session, false);
    if (dialogs.takeStayed(target.top.session) > 0) {
        result.texts = {PageDialogs::stayedLine};
        result.structured = {{"stayed", true}};
        return result;
    }
    result.texts = {"Clicked " + actsText(arguments, "ref", true) + "."};
    return result;
}

void AgentBrowsers::press(const Tab& page, const Point& at) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        command(page, "Input.dispatchMouseEvent",
                {{"type", type},
                 {"x", at.x},
                 {"y", at.y},
                 {"button", "left"},
                 {"buttons", std::string_view(type) == "mousePressed" ? 1 : 0},
                 {"clickCount", 1}});
    }
}

void AgentBrowsers::typeKeys(const Element& target, const std::string& text, bool replace,
                             const std::string& name) {
    focusFrame(target);
    const nlohmann::json reply = command(target.tab, "Runtime.callFunctionOn",
                                         {{"objectId", target.objectId},
                                          {"functionDeclaration", kActsFocusScript},
                                          {"arguments", {{{"value", replace}}}},
                                          {"returnByValue", true}});
    const std::string outcome = reply.value("result", nlohmann::json::object()).value("value", "");
    if (outcome == "gone") {
        actsStale();
    }
    if (outcome == "fixed") {
        throw ToolRefusal(kActsUnavailableCode,
                          "This element can’t be cleared: it is read-only or disabled.",
                          "Type without replacing, or choose an editable field.");
    }
    if (outcome != "ok") {
        actsNotDone(actsTheField(name) + " didn’t take the keyboard focus, so nothing was typed.",
                    "Click the field first, or look for another way in (a picker or a list).");
    }
    // The key goes down and comes up. A key that types (Enter's character is a carriage return)
    // goes down as one keyDown carrying its text, from which the page makes the keypress in the
    // same step: a separate char event can be dropped by the browser between the two, and under
    // load a line break then went missing.
    auto press = [&](const char* key, int code, const char* typed) {
        command(target.tab, "Input.dispatchKeyEvent",
                actsKey(typed != nullptr ? "keyDown" : "rawKeyDown", key, code, typed));
        command(target.tab, "Input.dispatchKeyEvent", actsKey("keyUp", key, code, nullptr));
    };
    if (replace) {
        press("Backspace", 8, nullptr);
    }
    std::string run;
    auto flush = [&] {
        if (!run.empty()) {
            command(target.tab, "Input.insertText", {{"text", run}});
            run.clear();
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            flush();
            press("Enter", 13, "\r");
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\t') {
            flush();
            press("Tab", 9, nullptr);
        } else {
            run += c;
        }
    }
    flush();
}

ToolResult AgentBrowsers::type(const nlohmann::json& arguments) {
    const std::string mode = actsText(arguments, "mode", false);
    if (!mode.empty() && mode != "keystrokes") {
        throw ToolFailure("Only the mode \"keystrokes\" is offered.");
    }
    const std::string text = actsText(arguments, "text", true);
    auto replaceArgument = arguments.find("replace");
    const bool replace = replaceArgument != arguments.end() && replaceArgument->is_boolean() &&
                         replaceArgument->get<bool>();
    const std::string ref = actsText(arguments, "ref", true);
    const Element target = element(arguments);
    const nlohmann::json field = act(target, "field", nullptr);
    if (actsFlag(field, "gone")) {
        actsStale();
    }
    const std::string name = actsString(field, "name");
    const std::string tag = actsString(field, "tag");
    const std::string type = actsString(field, "type");
    const std::string typed = actsTyped(text);
    const std::string before = actsString(field, "value");
    ToolResult result;

    // A list: its option named by its label or value.
    if (tag == "SELECT") {
        const nlohmann::json chosen = act(target, "choose", typed);
        if (actsFlag(chosen, "gone")) {
            actsStale();
        }
        if (actsFlag(chosen, "fixed")) {
            throw ToolRefusal(kActsUnavailableCode, "This list can’t be changed: it is disabled.",
                              "Choose another list, or what makes this one usable first.");
        }
        if (actsFlag(chosen, "missing")) {
            std::string options;
            for (const auto& option : chosen.value("options", nlohmann::json::array())) {
                if (option.is_string()) {
                    options +=
                        (options.empty() ? "" : ", ") + actsQuoted(option.get<std::string>());
                }
            }
            actsNotDone(
                "The list " + actsQuoted(name) + " has no option " + actsQuoted(typed) +
                    (options.empty() ? std::string(".") : "; its options are " + options + "."),
                "Choose one of its options.");
        }
        const std::string after = actsString(chosen, "value");
        if (!actsFlag(chosen, "took")) {
            actsDidNotTake(name, before, after, typed);
        }
        result.texts = {"Chose " + actsQuoted(actsString(chosen, "chosen")) + " in " + ref + "."};
        return result;
    }

    // A field that takes its value whole: a date, a time, a number, a colour.
    if (tag == "INPUT" && FieldValues::takesWhole(type)) {
        const FieldValues::Reading reading =
            FieldValues::read(type, typed, actsString(field, "locale"), name);
        if (!reading.value) {
            actsNotDone(reading.problem, "Type it again in the form the sentence gives.");
        }
        const nlohmann::json set = act(target, "setValue", *reading.value);
        if (actsFlag(set, "gone")) {
            actsStale();
        }
        if (actsFlag(set, "fixed")) {
            throw ToolRefusal(kActsUnavailableCode,
                              "This element can’t be changed: it is read-only or disabled.",
                              "Choose an editable field.");
        }
        if (const std::string after = actsString(set, "value"); after != *reading.value) {
            actsDidNotTake(name, before, after, typed);
        }
        result.texts = {"Set " + ref + " to " + *reading.value + "."};
        return result;
    }

    // Card details are watched for before they are typed: a line break may send them.
    if (target.tab.browser->cards->note(typed, name) || !target.tab.browser->cards->empty()) {
        watchCards(target);
    }
    typeKeys(target, text, replace, name);
    result.texts = {"Typed into " + ref + "."};
    if (typed.empty()) {
        return result;
    }
    // Read back: typing that did not change the field did not land. A field that went with its
    // page (Enter sent the form) has nothing to read.
    nlohmann::json now;
    try {
        now = act(target, "read", nullptr);
    } catch (const ToolFailure&) {
        return result;
    }
    if (actsFlag(now, "gone")) {
        return result;
    }
    if (actsFlag(field, "secret")) {
        if (now.contains("filled") && !actsFlag(now, "filled")) {
            actsNotDone(actsTheField(name) + " stayed empty after typing.",
                        "Click the field first, or look for another way in.");
        }
        return result;
    }
    // A line break may have sent the form, which may empty the field again.
    if (text.find_first_of("\r\n") != std::string::npos) {
        return result;
    }
    const std::string after = actsString(now, "value");
    const std::string expected = replace ? typed : before + typed;
    if (after == before && expected != before) {
        actsDidNotTake(name, before, after, typed);
    }
    return result;
}

ToolResult AgentBrowsers::pointer(const nlohmann::json& arguments) {
    const std::string action = actsText(arguments, "action", true);
    if (action != "scroll") {
        throw ToolFailure("The pointer action \"" + action + "\" is not offered; use \"scroll\".");
    }
    const double x = actsNumber(arguments, "x", 0.0);
    const double y = actsNumber(arguments, "y", 0.0);
    double deltaY = actsNumber(arguments, "delta_y", std::nullopt);
    const double deltaX = actsNumber(arguments, "delta_x", 0.0);
    const Tab page = tabOf(arguments);
    // A page that can't be asked (it is loading) is scrolled as asked.
    const auto ask = [&](const char* script) {
        try {
            return evaluate(page, script, true)
                .value("result", nlohmann::json::object())
                .value("value", nlohmann::json());
        } catch (const ToolRefusal&) {
            throw;
        } catch (const ToolFailure&) {
            return nlohmann::json();
        }
    };
    bool toCut = false;
    if (deltaY != 0) {
        // The last reading stopped short inside the view: scroll to what it left out, so that
        // reading and scrolling pass every control, however many the view holds.
        const nlohmann::json top = ask(kActsCutScript);
        if (top.is_number()) {
            const double span = std::max(top.get<double>(), kActsLeastScroll);
            toCut = deltaY > 0;
            deltaY = deltaY > 0 ? span : -span;
        }
        if (!toCut) {
            ask(kActsNoStartScript);
        }
    }
    command(page, "Input.dispatchMouseEvent",
            {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", deltaX}, {"deltaY", deltaY}});
    // The wheel's scroll may still be moving when the event has been taken: the next reading must
    // see where it ends, so wait (0.6 s at most) until what scrolls under the pointer holds still
    // for three frames. A page that can't be asked is read as it is.
    try {
        evaluate(page,
                 "new Promise((done) => { const at = () => { let sum = scrollX + scrollY * 1e6; "
                 "for (let el = document.elementFromPoint(" +
                     nlohmann::json(x).dump() + ", " + nlohmann::json(y).dump() +
                     "); el; el = el.parentElement) sum += el.scrollLeft + el.scrollTop * 1e6; "
                     "return sum; }; let last = at(); let still = 0; const end = "
                     "performance.now() + 600; const tick = () => { const now = at(); if (now "
                     "=== last) still++; else { still = 0; last = now; } if (still >= 3 || "
                     "performance.now() > end) done(true); else requestAnimationFrame(tick); }; "
                     "requestAnimationFrame(tick); })",
                 true, true);
    } catch (const ToolRefusal&) {
        throw;
    } catch (const ToolFailure&) {
    }
    if (toCut) {
        ask(kActsStartScript);
    }
    ToolResult result;
    result.texts = {"Scrolled by " + std::to_string(static_cast<long long>(deltaY)) + "."};
    return result;
}

}  // namespace tovin::driver
