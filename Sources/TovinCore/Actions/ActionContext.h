#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Actions/FormField.h"
#include "TovinCore/Actions/PagePayment.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Where an action lands, as the gates judge it: filled in by the computer that made the last
// snapshot and handed to the gates beside each action.
struct ActionContext {
    std::optional<Url> url =
        std::nullopt;  // absent when no page is involved or its address is not a valid URL
    std::vector<FormField> formFields;  // in page order
    bool inComposer = false;  // the focus is in a free-text editor, such as a message body
    // The controls whose press pays, as the page (and its frames) shows them, and the page's order.
    std::vector<PagePayment> payments = {};
    // The page's title, for naming a site that has only an address (127.0.0.1). Set for the gates
    // by the loop; never stored.
    std::optional<std::string> pageTitle = std::nullopt;
    // The fields the task set on this page and the values they hold (label, value), in the order
    // it set them, for the card of a press that sends them. Set for the gates by the loop; never
    // stored.
    std::vector<std::pair<std::string, std::string>> filledByTask = {};
    // The page's controls and fields that send a sign-in form (it holds a password field), as
    // the page reading marks them: role, label and reference.
    std::vector<ActionTarget> signInControls = {};
    // The person said they will not sign in on this page's site: its sign-in form is not sent.
    // Set for the gates by the loop; never stored.
    bool signInDeclined = false;
    // The task typed text on this page that no press has sent yet: leaving the page loses it. Set
    // for the gates by the loop; never stored.
    bool typedUnsent = false;

    friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

template <>
struct Codec<ActionContext> {
    static void encode(Json& out, const ActionContext& value, const CodecOptions& options);
    static ActionContext decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
