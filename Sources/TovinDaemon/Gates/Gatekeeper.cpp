#include "TovinDaemon/Gates/Gatekeeper.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <unordered_set>

#include "TovinCore/Actions/SiteName.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Gates/AppPolicy.h"
#include "TovinDaemon/Gates/KeyChords.h"
#include "TovinDaemon/Gates/ProjectChanges.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/HostName.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

using Kind = Approval::Kind;

// Labels that keep a message as a draft, already normalised: in a composer these save, never send.
constexpr std::array<std::string_view, 5> kDraftWords{"draft", "bozza", "entwurf", "brouillon",
                                                      "borrador"};

bool keepsAsDraft(const std::optional<std::string>& label) {
    if (!label) {
        return false;
    }
    const std::string words = Vocabulary::normalize(*label);
    return std::any_of(kDraftWords.begin(), kDraftWords.end(),
                       [&](std::string_view word) { return Vocabulary::contains(word, words); });
}

constexpr std::size_t kGateDetailLength = 300;
constexpr std::size_t kButtonLabelLimit = 60;
constexpr std::string_view kSharedPrefix = "~/Shared/";
// The home of the guest account that the file layer reads as "~/".
constexpr std::string_view kGuestHome = "/home/vade/";
constexpr std::string_view kChromeOnlyWebPages = "Tovin only opens web pages in your Chrome";

std::string_view kindPhrase(Kind kind) {
    switch (kind) {
        case Kind::send:
            return "Send message";
        case Kind::buy:
            return "Place order";
        case Kind::delete_:
            return "Delete";
        case Kind::post:
            return "Post";
        case Kind::submitPersonalData:
            return "Submit your details";
        case Kind::internet:
            return "Let commands use the internet for this task";
        case Kind::useChrome:
            return "Use your Chrome";
        case Kind::change:
            return "Change files";
    }
    return "";
}

std::string gateSummary(Kind kind, const std::optional<std::string>& host) {
    std::string summary = BrowserWords::named(kindPhrase(kind));
    if (host && kind != Kind::internet) {
        summary += " on " + *host;
    }
    return summary;
}

// The site as the approval names it: the host, or the page's title for an address.
std::optional<std::string> pageHost(const ActionContext& context) {
    if (!context.url) {
        return std::nullopt;
    }
    return SiteName::of(*context.url, context.pageTitle.value_or(""));
}

bool hasPersonalData(const ActionContext& context) {
    const auto& fields = context.formFields;
    const bool hasSecure =
        std::any_of(fields.begin(), fields.end(), [](const FormField& f) { return f.isSecure; });
    for (const FormField& field : fields) {
        if (!field.isFilled || field.isSecure) {
            continue;
        }
        if (hasSecure && Vocabulary::isLoginField(field.label)) {
            continue;
        }
        if (Vocabulary::isPersonalField(field.label)) {
            return true;
        }
    }
    return false;
}

// A payment card's field is filled on the page (or in one of its frames).
bool hasCardData(const ActionContext& context) {
    return std::any_of(context.formFields.begin(), context.formFields.end(),
                       [](const FormField& field) { return field.isCard && field.isFilled; });
}

bool isSensitive(const ActionContext& context) {
    return Vocabulary::isCheckout(context.url) || hasCardData(context) || hasPersonalData(context);
}

Kind sensitiveKind(const ActionContext& context) {
    return Vocabulary::isCheckout(context.url) || hasCardData(context) ? Kind::buy
                                                                       : Kind::submitPersonalData;
}

// What the page shows of a payment at the control `ref`, or of its order when `ref` is none.
const PagePayment* paymentAt(const std::optional<std::string>& ref, const ActionContext& context) {
    for (const PagePayment& payment : context.payments) {
        if (payment.ref == ref) {
            return &payment;
        }
    }
    return nullptr;
}

const PagePayment* pageOrder(const ActionContext& context) {
    return paymentAt(std::nullopt, context);
}

// The page pays: it holds card fields (in a frame or a shadow root too), knows a saved way to
// pay, or names a total to pay (shown as text or not).
bool pagePays(const ActionContext& context) {
    const PagePayment* order = pageOrder(context);
    if (order != nullptr && (order->cardFields || !order->savedMethod.empty() || order->total ||
                             !order->receiver.empty())) {
        return true;
    }
    return std::any_of(context.payments.begin(), context.payments.end(),
                       [](const PagePayment& payment) { return payment.cardFields; });
}

// The page's own words (its title or its first heading) say it is where an order is paid.
bool pageSaysPayment(const ActionContext& context) {
    const PagePayment* order = pageOrder(context);
    return (context.pageTitle && Vocabulary::saysPayment(*context.pageTitle)) ||
           (order != nullptr && Vocabulary::saysPayment(order->heading));
}

// What a press is, by the role the page gives it.
bool isButton(const ActionTarget& target) {
    return target.role == "push button" || target.role == "toggle button" ||
           target.role == "menu item";
}

// A target the person types into or chooses in, not a press that sends anything.
bool isFieldTarget(const ActionTarget& target, const ActionContext& context) {
    static const std::set<std::string, std::less<>> kFieldRoles{
        "entry",       "text",   "password text", "combo box",
        "spin button", "slider", "check box",     "radio button"};
    if (target.role && kFieldRoles.contains(*target.role)) {
        return true;
    }
    return target.ref &&
           std::any_of(context.formFields.begin(), context.formFields.end(),
                       [&](const FormField& field) { return field.ref == target.ref; });
}

// Whether a press with these words, and what the page shows of a payment at it, pays. Judged by
// what it will do, not by its words: it sends card fields; it is pressed while card fields hold a
// card; its words say buy; or the page pays (card fields, a saved way to pay, a total, another
// site's payment frame) and the press goes forward there: its words say next, continue, submit
// or confirm, it is the form's submit or the page's primary button, or it stands beside the
// amount. A step that sends nothing of the payment does not pay: back, edit, a quantity's
// steppers, and a forward press of a form that holds nothing of it. A press beside an amount
// that is no total pays only when it confirms ("Confirm booking" beside a price). A button on a
// page whose title or heading says it pays is taken for the order too. The words of a deletion
// never pay.
bool payingPress(std::string_view label, std::optional<Kind> said, const PagePayment* payment,
                 bool button, const ActionContext& context) {
    if (said == Kind::delete_) {
        return false;
    }
    if (payment != nullptr && payment->cardFields) {
        return true;
    }
    if (!label.empty() && hasCardData(context)) {
        return true;
    }
    if (said == Kind::buy) {
        return true;
    }
    const bool forward = Vocabulary::isForwardPress(label);
    if (Vocabulary::isFlowPress(label) && !forward) {
        return false;
    }
    if (payment != nullptr && payment->apart) {
        return false;
    }
    const bool besideAmount = payment != nullptr && !payment->amount.empty();
    if (!pagePays(context) && !(besideAmount && payment->total)) {
        return besideAmount && said == Kind::submitPersonalData;
    }
    return forward || said == Kind::submitPersonalData ||
           (payment != nullptr && payment->primary) ||
           (besideAmount && (payment->total || button)) || (button && pageSaysPayment(context));
}

constexpr std::size_t kFilledOnCard = 8;
constexpr std::string_view kAmountNotShown = "Amount: not shown on the page";

// The line of a buy's card that names what the task set on the page ("Filled in: Time “15:00”,
// People “2”"), so that the person sees what they approve; none when it set nothing there.
std::optional<std::string> filledLine(const ActionContext& context) {
    std::string line;
    std::size_t listed = 0;
    for (const auto& [label, value] : context.filledByTask) {
        if (listed++ == kFilledOnCard) {
            line += ", \u2026";
            break;
        }
        line += (line.empty() ? "" : ", ") + Gatekeeper::shortLabel(label, kButtonLabelLimit) +
                " \u201C" + Gatekeeper::shortLabel(value, kButtonLabelLimit) + "\u201D";
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return "Filled in: " + line;
}

GateDecision pageApproval(Kind kind, const std::optional<std::string>& targetLabel,
                          const ActionContext& context,
                          const std::optional<std::string>& targetRef = std::nullopt) {
    std::vector<std::string> details;
    if (targetLabel && !targetLabel->empty()) {
        details.push_back("Button: " + Gatekeeper::shortLabel(*targetLabel, kButtonLabelLimit));
    }
    if (kind == Kind::buy) {
        // The amount, what is bought and the other site the card's details go to, as the page
        // shows them at the control or in its order.
        const PagePayment* at = targetRef ? paymentAt(targetRef, context) : nullptr;
        const PagePayment* order = pageOrder(context);
        for (const auto& [prefix, field] :
             {std::pair{"Amount: ", &PagePayment::amount}, std::pair{"For: ", &PagePayment::item},
              std::pair{"Card details go to: ", &PagePayment::receiver}}) {
            // The order's total wins over an amount beside the press that is no total: a line
            // item's price is not what is charged.
            const bool orderTotal = field == &PagePayment::amount && order && order->total &&
                                    !order->amount.empty() && at && !at->total;
            const std::string* shown = at && !(at->*field).empty() && !orderTotal ? &(at->*field)
                                       : order && !(order->*field).empty()        ? &(order->*field)
                                                                                  : nullptr;
            if (shown != nullptr) {
                details.push_back(prefix + Gatekeeper::shortLabel(*shown, kButtonLabelLimit));
            } else if (field == &PagePayment::amount && context.url &&
                       (pagePays(context) || hasCardData(context))) {
                // A total drawn as a picture is never guessed at: the person reads it there.
                details.push_back(std::string(kAmountNotShown));
            }
        }
        if (std::optional<std::string> filled = filledLine(context)) {
            details.push_back(std::move(*filled));
        }
    }
    if (kind == Kind::submitPersonalData) {
        std::vector<std::string> shared;
        for (const FormField& field : context.formFields) {
            if (field.isFilled && !field.isSecure) {
                shared.push_back(field.label);
            }
        }
        if (!shared.empty()) {
            details.push_back(fmt::format("Shares: {}", fmt::join(shared, ", ")));
        }
    }
    return GateDecision::needsApproval(
        Approval{Uuid::random(), kind, gateSummary(kind, pageHost(context)), std::move(details)});
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos;
}

// Where the first line break of `text` stands (any character that breaks a line: U+000A to
// U+000D, U+0085, U+2028, U+2029), in bytes.
std::optional<std::size_t> firstLineBreak(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(text, offset);
        if (decoded.valid && text::isLineBreak(decoded.codePoint)) {
            return offset;
        }
        offset += decoded.length;
    }
    return std::nullopt;
}

// Whether pressing `target` (or Return in it) sends a sign-in form: by its reference, or, for a
// target found by its words, by its label (and role).
bool sendsSignIn(const ActionTarget& target, const ActionContext& context) {
    if (!context.signInDeclined) {
        return false;
    }
    return std::any_of(context.signInControls.begin(), context.signInControls.end(),
                       [&](const ActionTarget& control) {
                           if (target.ref) {
                               return control.ref == target.ref;
                           }
                           return target.label && control.label == target.label &&
                                  (!target.role || control.role == target.role);
                       });
}

// The field that holds the keyboard focus, by its reference.
std::optional<std::string> focusedRef(const ActionContext& context) {
    for (const FormField& field : context.formFields) {
        if (field.isFocused) {
            return field.ref;
        }
    }
    return std::nullopt;
}

// Return on a page, in the field `fieldRef` (or where the focus is): a sign-in the person declined
// is not sent; a composer sends; a form whose submit pays orders; a sensitive page submits.
GateDecision returnKeyDecision(const ActionContext& context,
                               std::optional<std::string> fieldRef = std::nullopt) {
    if (!fieldRef) {
        fieldRef = focusedRef(context);
    }
    if (fieldRef && sendsSignIn(ActionTarget{.ref = fieldRef}, context)) {
        return GateDecision::block(std::string(Gatekeeper::signInDeclined));
    }
    if (context.inComposer) {
        return pageApproval(Kind::send, std::nullopt, context);
    }
    if (const PagePayment* form = fieldRef ? paymentAt(fieldRef, context) : nullptr;
        form != nullptr &&
        payingPress(form->press, Vocabulary::irreversibleKind(form->press), form, true, context)) {
        return pageApproval(Kind::buy,
                            form->press.empty() ? std::nullopt : std::optional(form->press),
                            context, fieldRef);
    }
    if (isSensitive(context)) {
        return pageApproval(sensitiveKind(context), std::nullopt, context);
    }
    return GateDecision::allow();
}

bool sameFieldLabel(std::string_view a, std::string_view b) {
    return a == b || (!a.empty() && Vocabulary::normalize(a) == Vocabulary::normalize(b));
}

// The form field that typing into `target` fills: the one of its reference, else of its label;
// without a target, the one that holds the focus.
std::optional<std::size_t> typedField(const std::optional<ActionTarget>& target,
                                      const std::vector<FormField>& fields) {
    const auto index = [&](const auto& matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (matches(fields[i])) {
                return i;
            }
        }
        return std::nullopt;
    };
    if (!target) {
        return index([](const FormField& field) { return field.isFocused; });
    }
    if (target->ref) {
        if (auto found = index([&](const FormField& field) { return field.ref == target->ref; })) {
            return found;
        }
    }
    if (target->label) {
        return index(
            [&](const FormField& field) { return sameFieldLabel(field.label, *target->label); });
    }
    return std::nullopt;
}

// A role that names a field where Return makes a new line.
bool namesMultiLineField(const std::optional<ActionTarget>& target) {
    if (!target || !target->role) {
        return false;
    }
    const std::string role = text::lowercased(*target->role);
    return role == "text" || role == "textarea" || role == "text area" || role == "document";
}

// One text a `type` or `fill` puts into a field.
struct TypedInto {
    const std::optional<ActionTarget>& target;
    std::string_view text;
};

// A line break typed into a single-line field presses Return: it is judged as Return on the page
// as it will be then, with the text before the break in its field (so a name, card or e-mail
// field being typed makes the form personal). In a text area a break is a new line. In a
// composer any break sends the message.
GateDecision typedTextDecision(const std::vector<TypedInto>& typed, const ActionContext& context) {
    if (context.inComposer) {
        if (std::any_of(typed.begin(), typed.end(),
                        [](const TypedInto& into) { return hasLineBreak(into.text); })) {
            return pageApproval(Kind::send, std::nullopt, context);
        }
        return GateDecision::allow();
    }
    ActionContext page = context;
    for (const TypedInto& into : typed) {
        const std::optional<std::size_t> found = typedField(into.target, page.formFields);
        const std::optional<std::size_t> lineBreak = firstLineBreak(into.text);
        const bool fills = lineBreak ? *lineBreak > 0 : !into.text.empty();
        if (fills) {
            if (found) {
                page.formFields[*found].isFilled = true;
            } else if (into.target && into.target->label && !into.target->label->empty()) {
                const std::string role = text::lowercased(into.target->role.value_or(""));
                page.formFields.push_back(FormField{
                    .label = *into.target->label,
                    .isFilled = true,
                    .isSecure = role.find("password") != std::string::npos,
                    .isMultiLine = namesMultiLineField(into.target),
                    .ref = into.target->ref,
                });
            }
        }
        if (!lineBreak) {
            continue;
        }
        const bool multiLine =
            found ? page.formFields[*found].isMultiLine : namesMultiLineField(into.target);
        if (multiLine) {
            continue;
        }
        std::optional<std::string> fieldRef = found ? page.formFields[*found].ref : std::nullopt;
        if (!fieldRef && into.target) {
            fieldRef = into.target->ref;
        }
        GateDecision pressed = returnKeyDecision(page, fieldRef);
        if (!pressed.isAllow()) {
            return pressed;
        }
    }
    return GateDecision::allow();
}

std::string fileNameOf(std::string_view path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos || trimmed.size() == 1) {
        return std::string(trimmed);
    }
    return std::string(trimmed.substr(slash + 1));
}

GateDecision deleteApproval(const std::vector<std::string>& paths,
                            std::vector<std::string> otherMoves = {}) {
    const std::string summary = paths.size() == 1 ? "Delete " + fileNameOf(paths.front())
                                                  : fmt::format("Delete {} files", paths.size());
    std::vector<std::string> details = paths;
    details.insert(details.end(), otherMoves.begin(), otherMoves.end());
    return GateDecision::needsApproval(
        Approval{Uuid::random(), Kind::delete_, summary, std::move(details)});
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const std::string& line : text::splitLines(text)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += line;
    }
    return out;
}

GateDecision internetApproval(const CommandRun& run) {
    return GateDecision::needsApproval(
        Approval{Uuid::random(),
                 Kind::internet,
                 std::string(kindPhrase(Kind::internet)),
                 {oneLine(text::prefix(run.command, kGateDetailLength))}});
}

GateDecision projectChange(const std::set<std::string>& folders) {
    const std::optional<Uuid> task = TaskScope::id();
    std::vector<std::string> asked;
    for (const std::string& folder : folders) {  // a std::set iterates in byte order
        if (!ProjectChanges::allows(task, folder)) {
            asked.push_back(folder);
        }
    }
    if (asked.empty()) {
        return GateDecision::allow();
    }
    // Every folder the operation touches is allowed once approved, so the card names them all.
    return GateDecision::needsApproval(
        Approval{Uuid::random(),
                 Kind::change,
                 fmt::format("Change files in {}", fmt::join(asked, ", ")),
                 {"For this task only. Tovin still asks before deleting anything."}});
}

// The paths an operation writes or moves, for its project folders.
std::vector<std::string_view> changedPaths(const FileOperation& operation) {
    using Op = FileOperation;
    return std::visit(
        [](const auto& op) -> std::vector<std::string_view> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write> || std::is_same_v<T, Op::Delete> ||
                          std::is_same_v<T, Op::MakeDocument> || std::is_same_v<T, Op::MakeSheet> ||
                          std::is_same_v<T, Op::Convert> || std::is_same_v<T, Op::MakeFolder>) {
                return {op.path};
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move>) {
                return {op.from, op.to};
            } else if constexpr (std::is_same_v<T, Op::Copy> || std::is_same_v<T, Op::MergePDFs> ||
                                 std::is_same_v<T, Op::ExtractPages>) {
                return {op.to};
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                std::vector<std::string_view> paths;
                for (const FileMove& move : op.moves) {
                    paths.push_back(move.from);
                    paths.push_back(move.to);
                }
                return paths;
            } else {
                return {};
            }
        },
        operation.value());
}

// A rename is carried out as a move, into the trash as well.
const std::string* movedInto(const FileOperation& operation) {
    if (const auto* move = operation.as<FileOperation::Move>()) {
        return &move->to;
    }
    if (const auto* rename = operation.as<FileOperation::Rename>()) {
        return &rename->to;
    }
    return nullptr;
}

const std::string* movedFrom(const FileOperation& operation) {
    if (const auto* move = operation.as<FileOperation::Move>()) {
        return &move->from;
    }
    if (const auto* rename = operation.as<FileOperation::Rename>()) {
        return &rename->from;
    }
    return nullptr;
}

}  // namespace

Gatekeeper::Gatekeeper(std::vector<std::string> blockedSites, LiveBlocked liveBlocked,
                       bool asksBeforeProjectChanges, DesktopAppsConnector desktopApps)
    : liveBlocked_(std::move(liveBlocked)),
      asksBeforeProjectChanges_(asksBeforeProjectChanges),
      desktopApps_(std::move(desktopApps)) {
    blockedSites_.reserve(blockedSites.size());
    for (const std::string& site : blockedSites) {
        blockedSites_.push_back(text::lowercased(site));
    }
}

GateDecision Gatekeeper::evaluate(const ComputerAction& action,
                                  const ActionContext& context) const {
    GateDecision decision = decide(action, context);
    Trace::event(
        "gate",
        [&] {
            return Json{{"action", action.description(context)},
                        {"url", context.url ? Json(context.url->string()) : Json(nullptr)},
                        {"decision", decision.description()}};
        },
        TaskScope::id());
    return decision;
}

std::vector<std::string> Gatekeeper::neverVisitSites() const {
    if (!liveBlocked_) {
        return blockedSites_;
    }
    std::vector<std::string> live = liveBlocked_();
    for (std::string& site : live) {
        site = text::lowercased(site);
    }
    return live;
}

GateDecision Gatekeeper::openDecision(const Url& url) const {
    if (url.host().empty()) {
        return GateDecision::allow();
    }
    // Compared in the form the browser connects to, so a trailing dot, percent escapes or a
    // Unicode spelling of a listed host does not slip past the list.
    const std::string host = text::canonicalHost(url.host());
    for (const std::string& entry : neverVisitSites()) {
        const std::string site = text::canonicalHost(entry);
        if (site.empty()) {
            continue;
        }
        if (host == site || (host.size() > site.size() && host.ends_with(site) &&
                             host[host.size() - site.size() - 1] == '.')) {
            return GateDecision::block(text::lowercased(url.host()) +
                                       " is on your never visit list");
        }
    }
    return GateDecision::allow();
}

GateDecision Gatekeeper::decide(const ComputerAction& action, const ActionContext& context) const {
    using A = ComputerAction;
    return std::visit(
        [&](const auto& act) -> GateDecision {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, A::Open>) {
                GateDecision opening = openDecision(act.url);
                if (opening.isAllow() && context.typedUnsent) {
                    return leavingApproval(context);
                }
                return opening;
            } else if constexpr (std::is_same_v<T, A::Click>) {
                const auto& label = act.target.label;
                const std::optional<Kind> said = Vocabulary::irreversibleKind(label);
                const bool field = isFieldTarget(act.target, context);
                if (!field && sendsSignIn(act.target, context)) {
                    return GateDecision::block(std::string(Gatekeeper::signInDeclined));
                }
                // The page as the press will leave it: a press that pays is a buy, whatever its
                // words say.
                if (!field &&
                    payingPress(label.value_or(""), said,
                                act.target.ref ? paymentAt(act.target.ref, context) : nullptr,
                                isButton(act.target), context)) {
                    return pageApproval(Kind::buy, label, context, act.target.ref);
                }
                if (said) {
                    return pageApproval(*said, label, context, act.target.ref);
                }
                // A link takes the page away, and what the task typed there with it.
                if (!field && context.typedUnsent && act.target.role == "link") {
                    return leavingApproval(context);
                }
                // In a message composer a button the word lists don't know may well be Send: an
                // icon without a label, or a label in another language ("送信"). One that keeps
                // the message as a draft does not, nor a link or a tab, which leave the message
                // rather than submit it ("My bills" in the page's header).
                if (context.inComposer && !keepsAsDraft(label) && act.target.role != "link" &&
                    act.target.role != "page tab") {
                    return pageApproval(Kind::send, label, context);
                }
                if (label && !label->empty()) {
                    return GateDecision::allow();
                }
                if (isSensitive(context)) {
                    return pageApproval(sensitiveKind(context), std::nullopt, context);
                }
                return GateDecision::allow();
            } else if constexpr (std::is_same_v<T, A::Type>) {
                return typedTextDecision({TypedInto{act.into, act.text}}, context);
            } else if constexpr (std::is_same_v<T, A::Download>) {
                // A download keeps the page where it is.
                ActionContext staying = context;
                staying.typedUnsent = false;
                return evaluate(ComputerAction::click(act.target), staying);
            } else if constexpr (std::is_same_v<T, A::Fill>) {
                std::vector<std::optional<ActionTarget>> targets;
                targets.reserve(act.values.size());
                for (const FieldValue& value : act.values) {
                    targets.emplace_back(value.target);
                }
                std::vector<TypedInto> typed;
                for (std::size_t i = 0; i < act.values.size(); ++i) {
                    typed.push_back(TypedInto{targets[i], act.values[i].text});
                }
                return typedTextDecision(typed, context);
            } else if constexpr (std::is_same_v<T, A::Key>) {
                // A chord that opens a terminal reaches the desktop before the page.
                if (KeyChords::opensLauncher(std::vector<std::string>{act.name})) {
                    return GateDecision::block(std::string(KeyChords::refusal));
                }
                if (Vocabulary::isSpaceKey(act.name) && isSensitive(context)) {
                    return pageApproval(sensitiveKind(context), std::nullopt, context);
                }
                if (Vocabulary::isSubmitKey(act.name)) {
                    return returnKeyDecision(context);
                }
                return GateDecision::allow();
            } else if constexpr (std::is_same_v<T, A::Select>) {
                ActionTarget option;
                // A choice in a list sends nothing: without the list's role it is still one.
                option.role = act.target.role.value_or("combo box");
                option.label = act.option;
                // A choice in a list is judged by its words alone, composer or not.
                ActionContext listContext = context;
                listContext.inComposer = false;
                return decide(ComputerAction::click(std::move(option)), listContext);
            } else if constexpr (std::is_same_v<T, A::File>) {
                return fileDecision(act.operation);
            } else if constexpr (std::is_same_v<T, A::Connector>) {
                const bool apps = desktopApps_ ? desktopApps_(act.call.connector)
                                               : act.call.connector == AppPolicy::connector;
                return apps ? appDecision(act.call) : connectorDecision(act.call);
            } else if constexpr (std::is_same_v<T, A::Command>) {
                return act.run.network ? internetApproval(act.run) : GateDecision::allow();
            } else if constexpr (std::is_same_v<T, A::Browse>) {
                if (act.goal.start) {
                    // The web job browses on its own pages, not this one.
                    ActionContext elsewhere = context;
                    elsewhere.typedUnsent = false;
                    return evaluate(ComputerAction::open(*act.goal.start), elsewhere);
                }
                return GateDecision::allow();
            } else {  // scroll, wait
                return GateDecision::allow();
            }
        },
        action.value());
}

GateDecision Gatekeeper::fileDecision(const FileOperation& operation) const {
    if (asksBeforeProjectChanges_ && !isRemoval(operation)) {
        const std::set<std::string> folders = projectFolders(operation);
        if (!folders.empty()) {
            return projectChange(folders);
        }
    }
    if (const std::string* to = movedInto(operation); to && Vocabulary::isTrash(*to)) {
        return deleteApproval({*movedFrom(operation)});
    }
    if (const auto* many = operation.as<FileOperation::MoveMany>()) {
        std::vector<std::string> trashed;
        std::vector<std::string> others;
        for (const FileMove& move : many->moves) {
            if (Vocabulary::isTrash(move.to)) {
                trashed.push_back(move.from);
            } else {
                others.push_back(move.from + " \u2192 " + move.to);
            }
        }
        if (!trashed.empty()) {
            // The moves that do not go to the trash are shown too: approving the card lets the
            // whole batch happen.
            return deleteApproval(trashed, std::move(others));
        }
    }
    if (const auto* removed = operation.as<FileOperation::Delete>()) {
        return deleteApproval({removed->path});
    }
    return GateDecision::allow();
}

GateDecision Gatekeeper::chromeSiteDecision(const std::optional<Url>& url,
                                            const std::vector<std::string>& allowed) const {
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) {
        return GateDecision::block(BrowserWords::named(kChromeOnlyWebPages));
    }
    ActionContext context;
    context.url = *url;
    GateDecision opening = evaluate(ComputerAction::open(*url), context);
    if (opening.blockReason() != nullptr) {
        return opening;
    }
    const std::string host = text::lowercased(url->host());
    if (ChromeAccess::allows(host, allowed)) {
        return GateDecision::allow();
    }
    const std::string site = ChromeAccess::site(host);
    return GateDecision::needsApproval(
        Approval{Uuid::random(),
                 Kind::useChrome,
                 BrowserWords::named("Use your Chrome on ") + site,
                 {"Tovin works in its own tab, signed in as you on " + site + "."}});
}

GateDecision Gatekeeper::leavingApproval(const ActionContext& context) {
    std::vector<std::string> details;
    if (const std::optional<std::string> host = pageHost(context)) {
        details.push_back("Page: " + *host);
    }
    // Losing the text is what the person weighs: the kind that says something is lost for good.
    return GateDecision::needsApproval(
        Approval{Uuid::random(), Kind::delete_, std::string(leavingSummary), std::move(details)});
}

GateDecision Gatekeeper::heldCardApproval(const ActionContext& context,
                                          const std::vector<std::string>& receivers) {
    GateDecision decision = pageApproval(Kind::buy, std::nullopt, context);
    Approval approval = *decision.approval();
    std::erase_if(approval.details,
                  [](const std::string& line) { return line.starts_with("Card details go to: "); });
    approval.details.insert(approval.details.begin(),
                            "The page is sending the card details you gave");
    for (const std::string& receiver : receivers) {
        approval.details.push_back("Card details go to: " +
                                   shortLabel(receiver, kButtonLabelLimit));
    }
    return GateDecision::needsApproval(std::move(approval));
}

std::string Gatekeeper::shortLabel(std::string_view label, std::size_t limit) {
    std::string joined;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += word;
            word.clear();
        }
    };
    for (std::size_t offset = 0; offset < label.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(label, offset);
        if (decoded.valid && text::isWhitespaceOrNewline(decoded.codePoint)) {
            flush();
        } else {
            word.append(label.substr(offset, decoded.length));
        }
        offset += decoded.length;
    }
    flush();
    if (text::characterCount(joined) <= limit) {
        return joined;
    }
    std::string cut = text::prefix(joined, limit);
    if (const auto blank = cut.rfind(' '); blank != std::string::npos) {
        cut.resize(blank);
    }
    return cut + "\u2026";
}

std::optional<std::string> Gatekeeper::projectFolder(std::string_view path) {
    // Read the path as the file layer resolves it, so that what this names is what changes.
    std::string written = text::trimWhitespace(path);
    if (written.starts_with(kGuestHome)) {
        written = "~/" + written.substr(kGuestHome.size());
    }
    if (written.starts_with("/")) {
        return std::nullopt;
    }
    if (!written.starts_with("~/")) {
        written = std::string(kSharedPrefix) + written;
    }
    if (!written.starts_with(kSharedPrefix)) {
        return std::nullopt;
    }
    const auto pieces =
        text::split(std::string_view(written).substr(kSharedPrefix.size()), "/", false);
    if (pieces.size() < 2 || pieces.front() == "Task") {
        return std::nullopt;
    }
    return pieces.front();
}

std::set<std::string> Gatekeeper::projectFolders(const FileOperation& operation) {
    std::set<std::string> folders;
    for (const std::string_view path : changedPaths(operation)) {
        if (auto folder = projectFolder(path)) {
            folders.insert(std::move(*folder));
        }
    }
    return folders;
}

bool Gatekeeper::isRemoval(const FileOperation& operation) {
    if (operation.as<FileOperation::Delete>() != nullptr) {
        return true;
    }
    if (const std::string* to = movedInto(operation)) {
        return Vocabulary::isTrash(*to);
    }
    if (const auto* many = operation.as<FileOperation::MoveMany>()) {
        return std::any_of(many->moves.begin(), many->moves.end(),
                           [](const FileMove& move) { return Vocabulary::isTrash(move.to); });
    }
    return false;
}

const Approval* GateDecision::approval() const {
    const auto* asking = std::get_if<NeedsApproval>(&value_);
    return asking ? &asking->approval : nullptr;
}

const std::string* GateDecision::blockReason() const {
    const auto* blocking = std::get_if<Block>(&value_);
    return blocking ? &blocking->reason : nullptr;
}

std::string GateDecision::description() const {
    if (const Approval* asked = approval()) {
        return fmt::format("needsApproval: {}: {}", caseName(asked->kind), asked->summary);
    }
    if (const std::string* reason = blockReason()) {
        return "block: " + *reason;
    }
    return "allow";
}

}  // namespace tovin
