#include "TovinDaemon/Browsing/FastBrowse.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Browsing/BrowserTab.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinOska/Browse/BrowsePrompts.h"
#include "TovinOska/Browse/QuickBrowse.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

constexpr char kBrowseUnitSeparator = '\x1F';
constexpr std::size_t kBrowseEndingLabel = 60;
constexpr std::size_t kBrowseStepLabel = 40;
constexpr std::size_t kBrowseDialogLimit = 200;
constexpr double kBrowseDefaultScroll = 560;
constexpr int kBrowseReplyTokens = 400;
constexpr int kBrowseRepeatLimit = 3;
constexpr std::string_view kBrowseTooMany = "Stopped: this took too many steps.";
constexpr std::string_view kBrowsePaused =
    "Paused: you took over. The person has the browser; when they hand it back, look again.";
constexpr std::string_view kBrowseUndecided = "Stopped: couldn\u2019t decide the next step here.";
constexpr std::string_view kBrowseNoStep =
    "Finished without a step: nothing was clicked or typed, only the page text below is known. "
    "Nothing was bought, booked, sent or changed.";
constexpr std::string_view kBrowseNothingOpen =
    "Nothing was done: no web page was open. Start from the site's address.";
constexpr std::string_view kBrowseDropdown =
    "Stopped: a dropdown choice may not have applied; check the page.";
constexpr std::string_view kBrowseNoChange = "Stuck: the last steps changed nothing on the page.";
constexpr std::string_view kBrowseDialogPrefix = "the page said ";

std::optional<Url> browseUrlOf(const BrowsePage& page) {
    return Url::parse(page.url);
}

bool isWebAddress(const Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

std::string browseDuration(Clock::Duration elapsed) {
    return fmt::format("{} ms",
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string answerForm(const std::optional<DecisionAnswer>& answer) {
    if (!answer) {
        return "none";
    }
    if (const auto* choice = answer->as<DecisionAnswer::Choice>()) {
        return fmt::format("choice({}, {:.2f})", choice->label, choice->confidence);
    }
    return fmt::format("yesNo({:.2f})", answer->as<DecisionAnswer::YesNo>()->probability);
}

// The class name as written in the source, without its namespaces.
std::string engineName(const FieldDecisionEngine& engine) {
    const char* mangled = typeid(engine).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    // Cut at the last "::" outside template arguments.
    int depth = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<') {
            ++depth;
        } else if (name[i] == '>') {
            --depth;
        } else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') {
            cut = i + 2;
        }
    }
    return name.substr(cut);
}

std::string firstUppercased(const std::string& line) {
    return text::uppercased(text::prefix(line, 1)) + text::dropFirst(line, 1);
}

void browseActivity(const BrowseControl& control, std::string outcome,
                    const std::optional<std::string>& host) {
    const std::shared_ptr<ActivityLog> log = Activity::log();
    if (!log) {
        return;
    }
    log->add(ActivityEntry{.date = Date::now(),
                           .actor = ActivityEntry::Actor::assistant,
                           .tool = "browse " + std::string(BrowseControl::kindName(control.kind)),
                           .target = FastBrowse::target(control),
                           .outcome = std::move(outcome),
                           .host = host});
}

}  // namespace

// ---- Step mapping -----------------------------------------------------------------------------

ComputerAction FastBrowse::action(const BrowseControl& control,
                                  const std::optional<std::string>& text) {
    const ActionTarget target{.role = control.role, .label = control.label};
    switch (control.kind) {
        case BrowseControl::Kind::click:
        case BrowseControl::Kind::select:
            return ComputerAction::click(target);
        case BrowseControl::Kind::fill:
            return ComputerAction::type(text.value_or(""), target);
        case BrowseControl::Kind::scroll:
            return ComputerAction::scroll(0, control.delta.value_or(kBrowseDefaultScroll));
        case BrowseControl::Kind::key:
            return ComputerAction::key(control.value == "Enter" ? "Return" : "Escape");
        case BrowseControl::Kind::wait:
        case BrowseControl::Kind::back:
            break;
    }
    return ComputerAction::wait(0.1);
}

std::string FastBrowse::describe(const BrowseControl& control, const std::optional<std::string>&) {
    const auto quoted = [&] {
        return "\u201C" + Gatekeeper::shortLabel(control.label, kBrowseStepLabel) + "\u201D";
    };
    switch (control.kind) {
        case BrowseControl::Kind::click:
            return "clicked " + quoted();
        case BrowseControl::Kind::fill:
            return "typed in " + quoted();
        case BrowseControl::Kind::select:
            return "picked " + quoted();
        case BrowseControl::Kind::scroll:
            return control.delta && *control.delta < 0 ? "scrolled up" : "scrolled down";
        case BrowseControl::Kind::wait:
            return "waited for the page";
        case BrowseControl::Kind::key:
            return control.value == "Enter" ? "pressed Enter" : "pressed Escape";
        case BrowseControl::Kind::back:
            break;
    }
    return "went back";
}

std::optional<std::string> FastBrowse::target(const BrowseControl& control) {
    switch (control.kind) {
        case BrowseControl::Kind::click:
        case BrowseControl::Kind::fill:
        case BrowseControl::Kind::select:
            return Gatekeeper::shortLabel(control.label, kBrowseEndingLabel);
        case BrowseControl::Kind::key:
            return control.value;
        case BrowseControl::Kind::scroll:
        case BrowseControl::Kind::wait:
        case BrowseControl::Kind::back:
            break;
    }
    return std::nullopt;
}

bool FastBrowse::isBlank(const BrowsePage& page) {
    return page.url.empty() || page.url.starts_with("about:") ||
           text::trimWhitespaceAndNewlines(page.text).empty();
}

void FastBrowse::trace(std::string_view line) {
    Trace::event(
        "browse.step",
        [&] {
            return Json{{"line", line}};
        },
        TaskScope::id());
    if (std::getenv("TOVIN_DEBUG_TOOLS") != nullptr) {
        const std::string out = "browse: " + std::string(line) + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
}

std::string FastBrowse::Loops::key(const BrowseControl& control,
                                   const std::optional<std::string>& text) {
    std::string key(BrowseControl::kindName(control.kind));
    key += kBrowseUnitSeparator;
    key += control.label;
    key += kBrowseUnitSeparator;
    key += control.option.value_or("");
    key += kBrowseUnitSeparator;
    key += text.value_or("");
    return key;
}

std::string FastBrowse::Loops::signature(const BrowsePage& page) {
    std::string signature = page.url;
    for (const BrowseControl& control : page.controls) {
        signature += kBrowseUnitSeparator;
        signature += BrowseControl::kindName(control.kind);
        signature += '|' + control.label + '|' + control.value + '|' +
                     control.checked.value_or("") + '|' + control.expanded.value_or("");
    }
    return signature;
}

bool FastBrowse::Loops::repeated(const BrowseControl& control,
                                 const std::optional<std::string>& text,
                                 const BrowsePage& landedOn) {
    if (control.kind == BrowseControl::Kind::wait) {
        return false;
    }
    if (landings_[key(control, text)].insert(signature(landedOn)).second) {
        return false;
    }
    ++count_;
    return true;
}

// ---- Site checks ------------------------------------------------------------------------------

FastBrowse::FastBrowse(std::shared_ptr<BrowserTab> tab, std::shared_ptr<InferenceEngine> decider,
                       Gatekeeper gatekeeper, std::optional<ChromeSites> chrome, Clock& clock)
    : tab_(std::move(tab)),
      decider_(std::move(decider)),
      gatekeeper_(std::move(gatekeeper)),
      chrome_(std::move(chrome)),
      clock_(&clock) {}

FastBrowse::FastBrowse(std::shared_ptr<BrowserTab> tab, std::shared_ptr<InferenceEngine> decider,
                       Gatekeeper gatekeeper, std::optional<ChromeSites> chrome)
    : FastBrowse(std::move(tab), std::move(decider), std::move(gatekeeper), std::move(chrome),
                 SystemClock::shared()) {}

std::optional<std::string> FastBrowse::settleSite(const GateDecision& decision, const Url* url,
                                                  std::stop_token stop) const {
    if (decision.isAllow()) {
        return std::nullopt;
    }
    if (const std::string* reason = decision.blockReason()) {
        return "Stopped: " + *reason + ".";
    }
    const Approval& approval = *decision.approval();
    const Approvals::Ask ask = Approvals::ask();
    if (!ask) {
        return "Stopped: " + approval.summary + " needs the person\u2019s OK.";
    }
    const ApprovalAnswer answer = ask(approval, stop);
    if (answer.isStopped()) {
        throw Cancelled();
    }
    if (answer.isApproved() && url != nullptr && !url->host().empty()) {
        if (chrome_ && chrome_->allow) {
            chrome_->allow(url->host());
        }
        return std::nullopt;
    }
    return "The person said no to " + text::lowercased(approval.summary) + ".";
}

std::optional<std::string> FastBrowse::siteCheck(const std::optional<Url>& url,
                                                 std::stop_token stop) const {
    if (!url || !isWebAddress(*url)) {
        return std::nullopt;
    }
    if (chrome_) {
        const std::vector<std::string> allowed =
            chrome_->list ? chrome_->list() : std::vector<std::string>{};
        return settleSite(gatekeeper_.chromeSiteDecision(*url, allowed), &*url, stop);
    }
    const ActionContext context{.url = *url};
    return settleSite(gatekeeper_.evaluate(ComputerAction::open(*url), context), &*url, stop);
}

// In the person's signed-in Chrome, opening anything but a web page (a file, the browser's own
// settings) is refused before the tab goes there; pages reached later are judged as usual.
std::optional<std::string> FastBrowse::startCheck(const Url& url, std::stop_token stop) const {
    if (chrome_ && !isWebAddress(url) && url.string() != "about:blank") {
        return settleSite(gatekeeper_.chromeSiteDecision(url, {}), &url, stop);
    }
    return siteCheck(url, stop);
}

// ---- The loop ---------------------------------------------------------------------------------

void FastBrowse::frames(std::stop_token stop) {
    try {
        while (!stop.stop_requested()) {
            if (const std::optional<Bytes> picture = tab_->screenshot(stop)) {
                if (stop.stop_requested()) {
                    return;
                }
                onFrame(*picture);
            }
            clock_->sleepFor(std::chrono::seconds(1), stop);
        }
    } catch (...) {
        // A picture is a nicety: the loop goes on without it.
    }
}

std::string FastBrowse::run(const BrowseGoal& goal, std::stop_token stop) {
    std::jthread frameThread;
    if (onFrame) {
        frameThread = TaskContext::spawn([this](std::stop_token own) { frames(std::move(own)); });
    }
    std::string report;
    try {
        report = loop(goal, stop);
    } catch (...) {
        if (frameThread.joinable()) {
            frameThread.request_stop();
            frameThread.join();
        }
        throw;
    }
    if (frameThread.joinable()) {
        frameThread.request_stop();
        frameThread.join();
        if (const std::optional<Bytes> picture = tab_->screenshot(stop)) {
            onFrame(*picture);
        }
    }
    return report;
}

std::string FastBrowse::loop(const BrowseGoal& goal, std::stop_token stop) {
    std::vector<std::string> steps;
    if (goal.start) {
        if (std::optional<std::string> refused = startCheck(*goal.start, stop)) {
            return *refused;
        }
        tab_->navigate(*goal.start, stop);
        steps.push_back("opened " +
                        (goal.start->host().empty() ? goal.start->string() : goal.start->host()));
    }
    BrowsePage page = tab_->observe(stop);
    std::vector<BrowsePrompts::Done> history;
    int decisions = 0;
    int progress = 0;
    Loops loops;

    const auto report = [&](std::string_view ending, const BrowsePage* shown) {
        return BrowsePrompts::report(ending, steps, shown);
    };

    while (true) {
        if (static_cast<int>(history.size()) >= maxActions || decisions >= maxDecisions) {
            return report(kBrowseTooMany, &page);
        }
        throwIfStopped(stop);
        if (TakeOver::active(stop)) {
            return report(kBrowsePaused, &page);
        }
        if (page.dialog) {
            steps.push_back(std::string(kBrowseDialogPrefix) + "\u201C" +
                            Gatekeeper::shortLabel(*page.dialog, kBrowseDialogLimit) + "\u201D");
        }
        const std::optional<Url> pageUrl = browseUrlOf(page);
        if (std::optional<std::string> refused = siteCheck(pageUrl, stop)) {
            return report(*refused, nullptr);
        }
        if (onPage) {
            onPage(page);
        }
        const Clock::TimePoint turnStart = clock_->now();

        // Deciding one step: the decision engine first, the general model when it has no pick.
        std::optional<BrowsePrompts::Choice> choice;
        if (quick) {
            const QuickBrowse::Step step =
                QuickBrowse::step(goal.goal, page, history, quick->maxOptions());
            DecisionAnswers answers;
            try {
                std::map<std::string, std::string> fields = step.fields;
                for (auto& [name, value] : fields) {
                    value = TaskSecrets::redact(value);
                }
                answers = quick->decide(
                    fields, DecisionQuestions{{std::string(QuickBrowse::name), step.question}},
                    stop);
            } catch (const Cancelled&) {
                throw;
            } catch (...) {
                // A failing decision engine only means the general model decides.
            }
            std::optional<DecisionAnswer> answer;
            if (const auto found = answers.find(std::string(QuickBrowse::name));
                found != answers.end()) {
                answer = found->second;
            }
            choice = QuickBrowse::pick(answer, step);
            if (const auto* asked = step.question.as<DecisionQuestion::Choice>();
                asked != nullptr && Trace::isOn()) {
                Json options = Json::array();
                for (const DecisionQuestion::Option& option : asked->options) {
                    options.push_back({{"label", option.label}, {"meaning", option.meaning}});
                }
                Trace::event("decision.system_one",
                             Json{{"engine", engineName(*quick)},
                                  {"fields", step.fields},
                                  {"options", std::move(options)},
                                  {"answer", answerForm(answer)},
                                  {"acted", choice.has_value()},
                                  {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                             clock_->now() - turnStart)
                                             .count()}},
                             TaskScope::id());
            }
            trace("devare ruv " + browseDuration(clock_->now() - turnStart) + ": " +
                  answerForm(answer) + " \u2192 " + (choice ? "act" : "system two"));
        }
        if (!choice) {
            const std::string reply = decider_->generateJSON(
                TaskSecrets::redacted(BrowsePrompts::request(goal.goal, page, history)), false,
                kBrowseReplyTokens, std::nullopt, stop);
            trace(page.title + " " + text::prefix(page.url, 80) + " \u00B7 " +
                  std::to_string(page.controls.size()) + " controls, " +
                  browseDuration(clock_->now() - turnStart) + ": " + text::prefix(reply, 300));
            choice = BrowsePrompts::parse(reply, page);
            if (!choice) {
                if (decisions == progress + 2) {
                    return report(kBrowseUndecided, &page);
                }
                ++decisions;
                continue;
            }
        }

        // Acting on the choice.
        if (choice->kind == BrowsePrompts::Choice::Kind::done) {
            const bool realStep = std::any_of(steps.begin(), steps.end(), [](const auto& line) {
                return !line.starts_with(kBrowseDialogPrefix);
            });
            if (realStep) {
                return report(choice->text ? "Finished: " + *choice->text : "Finished.", &page);
            }
            if (isBlank(page)) {
                steps.clear();
                return report(kBrowseNothingOpen, nullptr);
            }
            return report(kBrowseNoStep, &page);
        }
        if (choice->kind == BrowsePrompts::Choice::Kind::blocked) {
            return report(choice->text ? "Stuck: " + *choice->text : "Stuck.", &page);
        }

        const BrowseControl control = choice->control;
        const std::optional<std::string> typed = choice->text;
        const std::string label = Gatekeeper::shortLabel(control.label, kBrowseEndingLabel);
        std::optional<std::string> host;
        if (pageUrl && !pageUrl->host().empty()) {
            host = pageUrl->host();
        }
        const ActionContext context{
            .url = pageUrl, .formFields = page.fields, .inComposer = page.inComposer};
        const GateDecision gate = gatekeeper_.evaluate(action(control, typed), context);
        if (const std::string* reason = gate.blockReason()) {
            browseActivity(control, "blocked", host);
            return report("Stopped: " + *reason + ".", &page);
        }
        if (const Approval* approval = gate.approval()) {
            const Approvals::Ask ask = Approvals::ask();
            if (!ask) {
                browseActivity(control, "blocked", host);
                return report("Stopped before \u201C" + label + "\u201D: " + approval->summary +
                                  " needs the person\u2019s approval.",
                              &page);
            }
            const ApprovalAnswer answer = ask(*approval, stop);
            if (answer.isStopped()) {
                throw Cancelled();
            }
            if (!answer.isApproved()) {
                browseActivity(control, "declined", host);
                return report(
                    "The person said no to \u201C" + label + "\u201D. Nothing was done there.",
                    &page);
            }
        }
        if (TakeOver::active(stop)) {
            return report(kBrowsePaused, &page);
        }
        try {
            tab_->perform(control, page, typed, stop);
        } catch (const BrowseError& error) {
            if (error.kind() == BrowseError::Kind::stale) {
                page = tab_->observe(stop);
                ++decisions;
                progress = decisions;
                continue;
            }
            if (error.kind() == BrowseError::Kind::unconfirmed) {
                browseActivity(control, "failed", host);
                page = tab_->observe(stop);
                return report(kBrowseDropdown, &page);
            }
            throw;
        }

        // After a performed action.
        browseActivity(control, "done", host);
        const std::string line = describe(control, typed);
        steps.push_back(line);
        if (Narration::sink()) {
            Narration::say(TaskEvent::step(TaskStep{.id = Uuid::random(),
                                                    .text = firstUppercased(line),
                                                    .status = TaskStep::Status::done,
                                                    .date = Date::now(),
                                                    .sender = TaskStep::Sender::assistant,
                                                    .icon = "cursorarrow.click"}));
        }
        BrowsePage next = tab_->observe(stop);
        if (onFrame) {
            if (const std::optional<Bytes> picture = tab_->screenshot(stop)) {
                onFrame(*picture);
            }
        }
        const bool repeated = loops.repeated(control, typed, next);
        history.push_back(
            BrowsePrompts::Done{.action = control.label,
                                .kind = std::string(BrowseControl::kindName(control.kind)),
                                .text = typed,
                                .pageChanged = next.fingerprint != page.fingerprint,
                                .repeated = repeated});
        if (loops.count() >= kBrowseRepeatLimit) {
            return BrowsePrompts::report("Stuck: \u201C" + label +
                                             "\u201D and the steps around it keep leading back "
                                             "to the same page.",
                                         steps, &next);
        }
        if (history.size() >= 3 &&
            std::all_of(history.end() - 3, history.end(), [](const BrowsePrompts::Done& done) {
                return !done.pageChanged && done.kind != "wait";
            })) {
            return BrowsePrompts::report(kBrowseNoChange, steps, &next);
        }
        page = std::move(next);
        ++decisions;
        progress = decisions;
    }
}

}  // namespace tovin
