#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Core/Url.h"

// The word knowledge of the action gates: fixed lists in English, Italian, German, French and
// Spanish, and the rules that tell from a button label, a tool name, a key, a page address or a
// form field label whether an action sends, buys, deletes, posts or submits personal data.
//
// Matching works on normalised text (`normalize`): case, accents and width folded, lower case,
// every run of characters other than letters, marks and digits turned into one blank. The lists
// below are stored in that form already ("loschen", "s abonner", "e mail"), and a phrase matches
// only as whole words ("send" matches "please send it", not "sending" or "resend").
//
// Everything here is constant and pure; any thread may call it at any time.
namespace tovin::Vocabulary {

// The order in which the kinds are tried: a label with words of two kinds gets the earlier one.
inline constexpr std::array<Approval::Kind, 5> order{Approval::Kind::buy, Approval::Kind::delete_,
                                                     Approval::Kind::send, Approval::Kind::post,
                                                     Approval::Kind::submitPersonalData};

// The phrases of `kind`; empty for the kinds that have none (internet, useChrome, change).
std::span<const std::string_view> words(Approval::Kind kind);

// Single words that mark a checkout page when they stand as a word of the page's path.
extern const std::array<std::string_view, 16> checkoutPaths;
// Phrases that mark a form field as asking for personal data.
extern const std::array<std::string_view, 66> personalFields;
// Phrases that mark a form field as part of a sign-in.
extern const std::array<std::string_view, 11> loginFields;

std::string normalize(std::string_view text);

// Whole-word containment: both sides must already be normalised.
bool contains(std::string_view phrase, std::string_view text);

// The kind of irreversible intention that `text` names, trying the kinds in `order`.
std::optional<Approval::Kind> irreversibleKind(std::optional<std::string_view> text);

// Whether a word of the address's path (as written, escapes left in) is a checkout word:
// "/my-cart/" is a checkout page, "/carts" is not.
bool isCheckout(const std::optional<Url>& url);

// Whether the key or chord ("cmd+space", "shift + Return") ends with the space bar / with Return
// or Enter; modifiers before the last "+" do not matter.
bool isSpaceKey(std::string_view key);
bool isSubmitKey(std::string_view key);

// Whether the path points into a trash folder ("~/.Trash/x", "~/.local/share/Trash/files/x").
bool isTrash(std::string_view path);

// Whether `text` names the app `app` as whole words ("Open google-chrome please" names
// "Google Chrome"; "mailbox" does not name "Mail").
bool mentions(std::string_view text, std::string_view app);

// Whether a press moves within a flow and pays nothing itself, by its words: back, next,
// previous, edit, change, cancel, close, a quantity's steppers (a label of signs alone, "+",
// "−"), in the five languages.
bool isFlowPress(std::string_view label);
// Whether a press goes forward in a flow by its words: next, continue, proceed, in the five
// languages ("Weiter", "Continuar").
bool isForwardPress(std::string_view label);

// Whether a page's title or heading says it is where an order is paid or confirmed: a checkout
// word, a buy word or a confirmation word ("Review and pay", "Zahlungspflichtig bestellen",
// "Confirm your booking").
bool saysPayment(std::string_view text);

bool isLoginField(std::string_view label);
bool isPersonalField(std::string_view label);

}  // namespace tovin::Vocabulary
