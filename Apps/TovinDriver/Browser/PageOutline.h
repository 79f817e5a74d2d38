#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovin::driver {

// One page reading in the form the app's page mapper reads: element references for the controls
// and the root web area, and an indented outline (two blanks per depth, `- role "name" [ref=…]`)
// of the part of the page in and near the viewport. When the page holds more than that, the first
// line is a static text that says so and how many controls lie above and below.
//
// A control's entry carries what it shows: its value (never a protected field's: only whether it
// is "filled"), "checked", "covered" (a dialog or fixed layer lies over it) and a list's
// "options" (at most 20, "more_options" counting the rest); the outline's brackets say the same.
// A text line's brackets may name the controls it "holds": those inside its own element (at most
// 6).
//
// References are "<document token>:<n>": the page script numbers each element once per document,
// so an element keeps its reference across readings for as long as it stays in the document. A
// frame read in place is a line `- frame "<origin>"` (with "[not read]" when it could not be
// entered), its lines after it one level deeper, their references of its own document.
//
// What the page shows of a payment goes with the entries: a card field's states say "card", and
// a button or link carries "pay" (it sends a form holding card fields: "card"; the "amount" beside
// it, a "total" or not; the "item" bought; "primary": the form's submit or the page's primary
// button; "to": the origin of another site's frame that the card fields are sent to), a field
// the "pay" of its form's submit ("press": that button's name); "apart": the press sends a form
// that holds nothing of a payment. `order` is the page's own total ("amount", and "total" when the
// page names a total, shown or not) and "item", whether it holds card fields anywhere ("card"), a
// saved way to pay
// ("saved": the line that names it), its first "heading", and "to" as above. The states of a
// button or field of a sign-in say "login".
struct PageOutline {
    std::string url;
    std::string title;
    std::string token;  // the document's, before the ":" of every reference but its frames'
    nlohmann::json refs = nlohmann::json::array();
    nlohmann::json contentRefs = nlohmann::json::array();
    std::string outline;
    nlohmann::json order = nlohmann::json::object();
};

// The most elements (as the page mapper counts them) the page script puts in an outline, so that
// the first line and all of these survive the mapper's limit of 220.
inline constexpr int pageOutlineElementLimit = 219;

// The page script's call: one expression that reads the page in the driver's own world and gives
// the reading that `outlinePage` takes, or null while the document has no body. It lists at most
// `limit` elements (`pageOutlineElementLimit` when not above 0).
std::string outlineScriptCall(int limit = 0);
// The same reading by the script that an earlier call left in the world: the script is sent and
// compiled once per document, not at every look. Gives `outlineUnread` where the world holds
// none yet.
std::string outlineKeptCall(int limit = 0);
inline constexpr std::string_view outlineUnread = "tovin:outline-unread";

// Builds the outline from the page script's reading. Never fails: malformed lines are skipped.
// A protected field's value is never copied, whatever the reading holds.
PageOutline outlinePage(const nlohmann::json& reading);

// The first line's text when controls or text were left out above or below; none when the
// outline holds the whole page. When the limit cut the listing inside the view, it says how many
// of the controls on screen it shows (`shown` of `onScreen`).
std::optional<std::string> leftOutLine(std::int64_t above, std::int64_t below, bool textAbove,
                                       bool textBelow, std::int64_t shown = 0,
                                       std::int64_t onScreen = 0);

}  // namespace tovin::driver
