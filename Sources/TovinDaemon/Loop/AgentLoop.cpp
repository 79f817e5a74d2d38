#include "TovinDaemon/Loop/AgentLoop.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "TovinComputer/Computer/PageAskedToStay.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/ClaimCheck.h"
#include "TovinCore/Agent/StepRecord.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/SilentAssistant.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinDaemon/Loop/ActivityEntries.h"
#include "TovinDaemon/Loop/DoneCheck.h"
#include "TovinDaemon/Loop/FilledFields.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinDaemon/Loop/SignInPlaces.h"
#include "TovinDaemon/Loop/StepResults.h"
#include "TovinDaemon/Loop/StepTexts.h"
#include "TovinDaemon/Recipes/RecipeRecorder.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

constexpr auto kLoopRetryWait = std::chrono::milliseconds(1500);
constexpr std::size_t kMostRecentActions = 6;
constexpr std::int64_t kMostLookFirsts = 1;   // sent back while the count is at most this
constexpr std::int64_t kMostSignInTries = 3;  // the next one ends the run
constexpr std::int64_t kMostRefusals = 3;     // likewise
constexpr std::int64_t kMostCheckerSendBacks = 2;

constexpr std::string_view kLookAgainHint = "The person used the browser. Look again.";
// After the stuck question: the person's answer reaches the planner in their own words, and
// nothing else is claimed (they may have touched no browser, nor anything at all).
constexpr std::string_view kStuckAnsweredHint = "The person answered your question. Look again.";

// Why planning failed, when what was thrown is not an exception of ours.
class UnknownLoopError : public Error {
  public:
    UnknownLoopError() : Error("An unknown error") {}
};

// The folder a step asked to save into: a download's own, or the one its file sits in.
std::string agentLoopAskedFolder(const ComputerAction& action, std::string_view made) {
    std::string_view folder = made;
    if (const auto* download = action.as<ComputerAction::Download>()) {
        folder = download->folder;
    } else if (const std::size_t slash = folder.rfind('/'); slash != std::string_view::npos) {
        folder = folder.substr(0, slash);
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return std::string(folder);
}

// The role of the control a click or a download acts on, as the look showed it; empty when the
// look does not show it.
std::string agentLoopControlRole(const ComputerAction& action, const ScreenSnapshot& look) {
    const ActionTarget* target = nullptr;
    if (const auto* click = action.as<ComputerAction::Click>()) {
        target = &click->target;
    } else if (const auto* download = action.as<ComputerAction::Download>()) {
        target = &download->target;
    }
    if (target == nullptr) {
        return {};
    }
    for (const ScreenElement& element : look.elements) {
        if (element.ref && (target->ref ? element.ref == target->ref
                                        : target->label && element.label == *target->label)) {
            return element.role;
        }
    }
    return target->role.value_or("");
}

// The kind of act a press carried out, judged by what it did: a press the person approved did
// what they approved; a press whose words delete deleted; a press that submitted a form the page
// held or the task filled (a button, Return) made the booking, order or payment. Only for a
// press that was carried out and left another page behind it.
std::optional<Approval::Kind> agentLoopPressDid(const ComputerAction& action,
                                                const ScreenSnapshot& before, bool filled,
                                                std::optional<Approval::Kind> approved) {
    if (!FilledFields::presses(action, before)) {
        return std::nullopt;
    }
    if (approved) {
        return approved;
    }
    std::optional<std::string> label;
    if (const auto* click = action.as<ComputerAction::Click>()) {
        label = click->target.label;
        for (const ScreenElement& element : before.elements) {
            if (element.ref && click->target.ref && element.ref == click->target.ref) {
                label = element.label;
            }
        }
        if (Vocabulary::irreversibleKind(label) == Approval::Kind::delete_) {
            return Approval::Kind::delete_;
        }
        // A step within the form (Back, Edit, a stepper) or a search makes nothing.
        static const std::array<std::string_view, 8> searches{
            "search", "find", "filter", "cerca", "suchen", "buscar", "rechercher", "apply"};
        const std::string words = Vocabulary::normalize(label.value_or(""));
        if (agentLoopControlRole(action, before) != "push button" ||
            Vocabulary::isFlowPress(label.value_or("")) ||
            std::any_of(searches.begin(), searches.end(),
                        [&](std::string_view word) { return Vocabulary::contains(word, words); })) {
            return std::nullopt;
        }
    }
    if (filled || !before.context.formFields.empty()) {
        return Approval::Kind::buy;
    }
    return std::nullopt;
}

std::string gapDescription(const DoneCheck::Gap& gap) {
    if (const auto* unused = std::get_if<DoneCheck::AppUnused>(&gap)) {
        return "appUnused(name: \"" + unused->name + "\")";
    }
    return "noFile";
}

}  // namespace

// One call of AgentLoop::run: the run's parameters and its state, all local to the call.
class AgentLoopRun {
  public:
    AgentLoopRun(const AgentLoop& loop, const std::string& request, TrajectorySink* log,
                 const AgentLoop::Ask& ask, const AgentLoop::Help& help,
                 const AgentLoop::Emit& emit, const AgentLoop::Checkpoint& checkpoint,
                 const AgentLoop::Record& record, const AgentLoop::FailedStep& failedStep,
                 const AgentLoop::Approved& approved, std::stop_token stop)
        : loop_(loop),
          request_(request),
          log_(log),
          ask_(ask),
          help_(help),
          emit_(emit),
          checkpoint_(checkpoint),
          record_(record),
          failedStep_(failedStep),
          approved_(approved),
          stop_(std::move(stop)),
          start_(std::chrono::system_clock::now()) {}

    // The ending event, not yet emitted.
    TaskEvent steps() {
        for (stepNumber_ = 1;; ++stepNumber_) {
            if (Next end = step()) {
                return std::move(*end);
            }
            if (stepNumber_ >= loop_.limits_.maxSteps) {
                return TaskEvent::failed("Took too many steps");
            }
        }
    }

  private:
    // An end of the run, or none to go on to the next step.
    using Next = std::optional<TaskEvent>;

    struct LastAction {
        std::size_t fingerprint = 0;
        ComputerAction action;
    };

    bool stopped() const { return stop_.stop_requested(); }

    Next goOn(std::optional<std::string> hint) {
        hint_ = std::move(hint);
        return std::nullopt;
    }

    // Runs `body` once more after a short wait when it throws, unless the task was stopped or
    // the assistant ran out of time (the same turn again would take as long, online too), or sent
    // no word within the wait the person allows (a second wait would double the one they were
    // shown).
    template <class Body>
    auto twice(Body&& body) -> decltype(body()) {
        try {
            return body();
        } catch (const SlowAssistant&) {
            throw;
        } catch (const SilentAssistant&) {
            throw;
        } catch (const CloudEngine::Unfinished&) {
            throw;
        } catch (...) {
            if (stopped()) {
                throw;
            }
        }
        if (!loop_.clock_->sleepFor(kLoopRetryWait, stop_)) {
            throw Cancelled();
        }
        return body();
    }

    Next step() {
        if (checkpoint_()) {
            ++lookSalt_;
            hint_ = std::string(kLookAgainHint);
        }
        if (stopped()) {
            return TaskEvent::stopped();
        }
        ScreenSnapshot observed;
        try {
            observed = twice([&] { return loop_.computer_->observe(stop_); });
        } catch (...) {
            if (stopped()) {
                return TaskEvent::stopped();
            }
            return TaskEvent::failed("Lost Tovin\u2019s browser. Try again.");
        }
        snapshot_ = AgentLoop::markNew(observed, seen_);
        snapshot_.lookSalt = lookSalt_;
        // The trajectory keeps the look's picture: taken while the planner thinks, not waited for.
        if (log_ != nullptr && snapshot_.picture) {
            snapshot_.picture->take();
        }

        std::optional<PlannedStep> planned;
        try {
            planned = twice(
                [&] { return loop_.planner_->next(request_, history_, snapshot_, hint_, stop_); });
        } catch (const SlowAssistant& slow) {
            if (stopped()) {
                return TaskEvent::stopped();
            }
            // Said on the timeline too, with how fast it went, under what it wrote.
            TaskStep line;
            line.id = Uuid::random();
            line.date = Date::now();
            line.text = std::string(SlowAssistant::stepText);
            line.status = TaskStep::Status::failed;
            line.sender = TaskStep::Sender::assistant;
            line.icon = "exclamationmark.circle";
            line.detail = slow.detail();
            emit_(TaskEvent::step(std::move(line)));
            return TaskEvent::failed(slow.message());
        } catch (const std::exception& error) {
            if (stopped()) {
                return TaskEvent::stopped();
            }
            return TaskEvent::failed(StepTexts::unreachable(error));
        } catch (...) {
            if (stopped()) {
                return TaskEvent::stopped();
            }
            return TaskEvent::failed(StepTexts::unreachable(UnknownLoopError()));
        }
        if (stopped()) {
            return TaskEvent::stopped();
        }
        for (const PlannedStep::Refused& refused : planned->refused()) {
            noteRefused(refused);
        }
        if (const auto* giveUp = planned->as<PlannedStep::GiveUp>()) {
            return TaskEvent::failed(giveUp->reason);
        }
        if (auto* finish = planned->as<PlannedStep::Finish>()) {
            return acceptFinish(std::move(*finish));
        }
        if (const auto* asked = planned->as<PlannedStep::AskForHelp>()) {
            return askForHelp(*asked);
        }
        return beforeActing(std::get<PlannedStep::Act>(planned->value()));
    }

    // A reply refused because what it named is not on screen: a step that did not happen, on
    // the timeline and before the finish rule.
    void noteRefused(const PlannedStep::Refused& refused) {
        const std::string title = StepTexts::title(refused.status, refused.action);
        acted_.push_back(FinishCheck::Acted{.action = refused.action,
                                            .title = title,
                                            .outcome = StepOutcome::failed,
                                            .reason = refused.reason,
                                            .page = FinishCheck::pageOf(snapshot_.context.url)});
        TaskStep line;
        line.id = Uuid::random();
        line.date = Date::now();
        line.text = title;
        line.status = TaskStep::Status::failed;
        line.sender = TaskStep::Sender::assistant;
        line.icon = StepTexts::icon(refused.action);
        line.detail = refused.reason;
        emit_(TaskEvent::step(std::move(line)));
    }

    bool anyPerformed() const {
        return std::any_of(history_.begin(), history_.end(), [](const StepRecord& record) {
            return record.outcome == StepOutcome::performed;
        });
    }

    Next askForHelp(const PlannedStep::AskForHelp& asked) {
        HelpRequest request = asked.request;
        const auto* choice = request.as<HelpRequest::Choice>();
        if (choice != nullptr && !choice->options.empty() && !anyPerformed() &&
            lookFirsts_ <= kMostLookFirsts) {
            ++lookFirsts_;
            return goOn(
                "Look before asking: read the files or the page on screen first. Ask only if it "
                "is still unclear after that.");
        }
        const bool login = request.as<HelpRequest::Login>() != nullptr;
        if (login && !StepResults::showsSignIn(snapshot_)) {
            if (++signInTries_ > kMostSignInTries) {
                return TaskEvent::failed("Couldn\u2019t find the sign-in page");
            }
            return goOn(
                "No sign-in form is on screen, so no sign in is needed yet. Open the site and "
                "continue.");
        }
        if (login) {
            if (signInDeclined_) {
                return TaskEvent::failed("You didn\u2019t sign in, so Tovin couldn\u2019t go on");
            }
            // The password may go only to the page on screen now, as the browser reports it:
            // whatever the model wrote names the site for the person, never where to type.
            HelpRequest::Login signIn = *request.as<HelpRequest::Login>();
            signIn.origin = snapshot_.context.url ? snapshot_.context.url->origin() : std::string();
            // A sign-in already given in this task for this site, on another page, is named on
            // the card: a look-alike on another port or host asks for the same password.
            if (const auto id = TaskScope::id(); id && !signIn.origin.empty()) {
                if (const auto secrets = TaskSecrets::find(*id)) {
                    signIn.savedFor = secrets->otherOrigin(signIn.site, signIn.origin).value_or("");
                }
            }
            // One the person gave for the same site elsewhere, in any task: same name, same
            // page title or brand.
            if (signIn.savedFor.empty() && !signIn.origin.empty()) {
                signIn.savedFor =
                    SignInPlaces::elsewhere({signIn.origin, signIn.site, snapshot_.title})
                        .value_or("");
            }
            request = HelpRequest(std::move(signIn));
        }
        emit_(TaskEvent::status(asked.status));
        emit_(TaskEvent::needsHelp(request));
        if (!help_(request)) {
            if (login && !stopped()) {
                // The person said they will not sign in: the task goes on without it, and a
                // second request ends it. Nothing that needed the sign-in is done.
                signInDeclined_ = true;
                acted_.push_back(
                    FinishCheck::Acted{.action = std::nullopt,
                                       .title = request.as<HelpRequest::Login>()->title(),
                                       .outcome = StepOutcome::declined});
                return goOn(
                    "The person chose not to sign in. Don\u2019t ask again: do what you can "
                    "without signing in, or give up and say that a sign-in is needed.");
            }
            return TaskEvent::stopped();
        }
        if (login) {
            const HelpRequest::Login& signedIn = *request.as<HelpRequest::Login>();
            if (!signedIn.origin.empty()) {
                SignInPlaces::remember({signedIn.origin, signedIn.site, snapshot_.title});
            }
            acted_.push_back(FinishCheck::Acted{.action = std::nullopt,
                                                .title = request.as<HelpRequest::Login>()->title(),
                                                .outcome = StepOutcome::performed});
            record_(RecipeStep{.action = std::nullopt,
                               .signIn = true,
                               .status = asked.status,
                               .near = std::nullopt,
                               .ordinal = 0});
        }
        return goOn("The person helped. Look again.");
    }

    Next stuck(const std::string& status) {
        return TaskEvent::failed("Got stuck while " + text::lowercased(status));
    }

    Next beforeActing(const PlannedStep::Act& planned) {
        const ComputerAction& action = planned.action;
        const std::string& status = planned.status;
        const ComputerAction bare = action.withoutRefs();
        for (const StepRecord& record : history_) {
            if (record.outcome == StepOutcome::declined && record.action.withoutRefs() == bare) {
                if (++refusals_ > kMostRefusals) {
                    return TaskEvent::failed("Stopped after you said no");
                }
                return goOn("The person said no to \"" + status +
                            "\". Don\u2019t do it. Finish with what you have, or do something "
                            "else the task needs.");
            }
        }
        emit_(TaskEvent::status(status));

        const std::size_t fingerprint = snapshot_.fingerprint();
        std::int64_t repeats = 1;
        if (lastAction_ && lastAction_->fingerprint == fingerprint &&
            lastAction_->action.withoutRefs() == bare) {
            repeats = repeatCount_ + 1;
        }
        lastAction_ = LastAction{fingerprint, action};

        // Compared by value (two typings of different texts describe alike but are not alike),
        // each with the screen it was planned on: "Next" on twenty different pages is paging, and
        // only turns taken between at most two actions on at most two screens go round in circles.
        recent_.push_back(LastAction{fingerprint, bare});
        if (recent_.size() > kMostRecentActions) {
            recent_.erase(recent_.begin());
        }
        if (recent_.size() == kMostRecentActions) {
            std::vector<const LastAction*> distinct;
            for (const LastAction& seen : recent_) {
                if (std::none_of(distinct.begin(), distinct.end(), [&](const LastAction* other) {
                        return other->fingerprint == seen.fingerprint &&
                               other->action == seen.action;
                    })) {
                    distinct.push_back(&seen);
                }
            }
            if (distinct.size() <= 2) {
                recent_.clear();
                repeats = loop_.limits_.maxRepeats;
            }
        }

        if (repeats < loop_.limits_.maxRepeats) {
            repeatCount_ = repeats;
            return act(action, status, repeats);
        }
        if (!nudged_) {
            lastAction_.reset();
            nudged_ = true;
            repeatCount_ = 0;
            return goOn("You are repeating \"" + status +
                        "\" and nothing changes. If the task is finished, reply "
                        "{\"done\":\"<result>\"}. Otherwise try a different step.");
        }
        if (!StepResults::handBack(help_, emit_)) {
            return stuck(status);
        }
        lastAction_.reset();
        ++lookSalt_;
        repeatCount_ = 0;
        noChange_ = 0;
        return goOn(std::string(kStuckAnsweredHint));
    }

    void writeActivity(const ComputerAction& action, StepOutcome outcome,
                       const ScreenSnapshot& before) {
        const std::shared_ptr<ActivityLog> activity = Activity::log();
        if (!activity) {
            return;
        }
        std::optional<std::string> host;
        if (before.context.url && !before.context.url->host().empty()) {
            host = before.context.url->host();
        }
        activity->add(ActivityEntries::of(action, outcome, host, ActivityEntry::Actor::assistant));
    }

    void writeTrajectory(const ComputerAction& action, const std::string& status,
                         StepOutcome outcome, const ScreenSnapshot& before,
                         const std::optional<std::string>& note,
                         const std::optional<std::string>& errorText, Clock::TimePoint started) {
        if (log_ == nullptr) {
            return;
        }
        std::string noteText = note.value_or("");
        if (errorText) {
            noteText += (noteText.empty() ? "" : " ") + ("error: " + *errorText);
        }
        TrajectoryEntry entry{
            .step = stepNumber_,
            .date = Date::now(),
            .url = before.context.url ? std::optional(before.context.url->string()) : std::nullopt,
            .action = action,
            .status = status,
            .outcome = outcome,
            .durationMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(loop_.clock_->now() - started)
                    .count(),
            .screenshot = std::nullopt,
            .note = std::move(noteText),
        };
        // A typing into what may be a password field is kept blank, whatever its target says.
        const bool secure = RecipeRecorder::typesSecret(action, before);
        try {
            if (!before.screenshot && before.picture) {
                log_->appendLater(std::move(entry), secure, before.picture);
            } else {
                log_->append(std::move(entry), secure, before.screenshot);
            }
        } catch (...) {
            // The trajectory is a record for later; losing a line must not end the task.
        }
    }

    Next act(const ComputerAction& action, const std::string& status, std::int64_t repeats) {
        if (checkpoint_()) {
            lastAction_.reset();
            if (!recent_.empty()) {
                recent_.pop_back();
            }
            ++lookSalt_;
            repeatCount_ = repeats;
            return goOn(std::string(kLookAgainHint));
        }
        const ScreenSnapshot before = snapshot_;
        Clock& clock = *loop_.clock_;
        const Clock::TimePoint started = clock.now();

        const ActionGuard::Perform perform = [&](const ComputerAction& performed) {
            const Clock::TimePoint began = clock.now();
            const auto traceTime = [&] {
                Trace::event(
                    "time.action",
                    [&] {
                        return Json{{"action", text::prefix(performed.description(), 60)},
                                    {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                               clock.now() - began)
                                               .count()}};
                    },
                    TaskScope::id());
            };
            try {
                loop_.computer_->perform(performed, stop_);
            } catch (...) {
                traceTime();
                throw;
            }
            traceTime();
        };

        StepOutcome outcome = StepOutcome::failed;
        std::optional<std::string> reason;
        std::optional<std::string> errorText;
        std::optional<Approval::Kind> declinedKind;
        std::optional<Approval::Kind> approvedKind;
        // A press that would send a field the page changed since the task set it is not made:
        // the field is set again first.
        const std::optional<FilledFields::Changed> unheld = fields_.beforePress(action, before);
        if (unheld) {
            reason = FilledFields::reason(*unheld);
        } else {
            try {
                ActionContext gated = before.context;
                if (!before.title.empty()) {
                    gated.pageTitle = before.title;
                }
                gated.filledByTask = fields_.on(before);
                gated.typedUnsent = fields_.typedUnsent(before);
                // Once the person said no to signing in, no sign-in form is sent for them.
                gated.signInDeclined = signInDeclined_;
                const GateOutcome gate = loop_.guardian_->run(action, gated, ask_, perform, stop_);
                if (const auto* done = gate.as<GateOutcome::Performed>()) {
                    outcome = StepOutcome::performed;
                    approvedKind = done->approved;
                } else if (const auto* blocked = gate.as<GateOutcome::Blocked>()) {
                    // A sign-in form the person chose not to send is their own no, not a
                    // setting's.
                    outcome = blocked->reason == Gatekeeper::signInDeclined ? StepOutcome::declined
                                                                            : StepOutcome::blocked;
                    reason = blocked->reason;
                } else {
                    outcome = StepOutcome::declined;
                    if (const auto* declined = gate.as<GateOutcome::Declined>()) {
                        if (Gatekeeper::isLeaving(declined->approval)) {
                            // Staying is the person's answer, not a refusal of an act.
                            reason = std::string(PageAskedToStay::stayed);
                        } else {
                            declinedKind = declined->approval.kind;
                            fields_.giveUp(before);
                        }
                    }
                }
            } catch (const std::exception& error) {
                reason = StepTexts::failureHint(action, error);
                errorText = text::prefix(error.what(), 300);
            } catch (...) {
                const UnknownLoopError error;
                reason = StepTexts::failureHint(action, error);
                errorText = error.what();
            }
        }
        bool performed = outcome == StepOutcome::performed;

        if (stopped()) {
            // What was carried out stays on record, even when the task ends with it.
            if (performed) {
                writeActivity(action, outcome, before);
                writeTrajectory(action, status, outcome, before, std::nullopt, std::nullopt,
                                started);
            }
            return TaskEvent::stopped();
        }

        std::optional<ScreenSnapshot> after;
        try {
            after = loop_.computer_->observe(stop_);
        } catch (...) {
            // Judged without a look after it.
        }
        // A value the page emptied as soon as it was set did not hold: the step failed, and what
        // a later step must do for it is that one value.
        std::optional<ComputerAction> failedPart;
        if (performed) {
            if (const std::optional<FilledFields::Changed> emptied =
                    fields_.carriedOut(action, before, after ? &*after : nullptr)) {
                outcome = StepOutcome::failed;
                performed = false;
                reason = FilledFields::reason(*emptied);
                failedPart =
                    ComputerAction::type(emptied->asked, ActionTarget{.label = emptied->label});
            }
        }
        const bool looksDifferent = after && after->fingerprint() != before.fingerprint();
        if (performed && looksDifferent) {
            if (const std::optional<Approval::Kind> did =
                    agentLoopPressDid(action, before, !fields_.on(before).empty(), approvedKind)) {
                did_.insert(*did);
            }
        }
        bool changed = false;
        std::optional<std::string> note;
        if (performed && action.as<ComputerAction::File>()) {
            changed = true;
            noChange_ = 0;
        } else if (!performed) {
            noChange_ = 0;
            changed = looksDifferent;
            note = reason;
        } else if (looksDifferent) {
            changed = true;
            noChange_ = 0;
        } else {
            ++noChange_;
            note = "Nothing changed on screen.";
        }
        if (outcome == StepOutcome::declined && !reason) {
            note = "The person said no. Don\u2019t do that again.";
        }
        if (performed) {
            std::optional<std::string> made = StepResults::output(action);
            // A shared folder the task does not have: the file went into the task's folder.
            std::optional<std::string> placedInstead;
            if (made) {
                placedInstead = StepResults::inTaskFolder(*made, loop_.sharedFolders_);
            } else if (const auto* download = action.as<ComputerAction::Download>()) {
                placedInstead = StepResults::inTaskFolder(download->folder, loop_.sharedFolders_);
                if (placedInstead) {
                    *placedInstead = "a download in " + *placedInstead;
                }
            }
            if (!made) {
                made = StepResults::downloadFolder(action);
            }
            if (made) {
                note = "Saved " + placedInstead.value_or(*made) + ". ";
                // A bare name under ~/Shared asked for no folder: the task's is its home.
                if (const std::string asked = agentLoopAskedFolder(action, *made);
                    placedInstead && asked != "~/Shared") {
                    note =
                        *note + asked +
                        " isn\u2019t a folder this task may use, so it went into the task\u2019s "
                        "folder; say where it is in your answer. ";
                }
                note = *note +
                       "If that was the task, reply {\"done\":\"<what you saved and where>\"}. "
                       "Don\u2019t move or rename it again.";
            }
            if (action.isFileRead()) {
                note =
                    "The file is now on screen as a \"file text\" line. Use its values; don\u2019t "
                    "read it again.";
            }
        }

        writeActivity(action, outcome, before);
        if (performed) {
            if (std::optional<std::string> path = StepResults::output(action)) {
                // Kept where it really is, so that the task folder's new files do not list it
                // again.
                path = StepResults::inTaskFolder(*path, loop_.sharedFolders_).value_or(*path);
                if (std::find(outputs_.begin(), outputs_.end(), *path) == outputs_.end()) {
                    outputs_.push_back(*path);
                }
            }
            if (std::optional<std::string> folder = StepResults::downloadSharedFolder(action);
                folder && std::find(downloadFolders_.begin(), downloadFolders_.end(), *folder) ==
                              downloadFolders_.end()) {
                downloadFolders_.push_back(std::move(*folder));
            }
            std::optional<Url> address = after ? after->context.url : std::nullopt;
            if (!address) {
                address = before.context.url;
            }
            if (receipt_.record(action, address)) {
                emit_(TaskEvent::receipt(receipt_));
            }
        }
        history_.push_back(StepRecord{
            .action = action, .status = status, .outcome = outcome, .screenChanged = changed});
        if (FinishCheck::acts(action)) {
            FinishCheck::Acted acted{.action = failedPart.value_or(action.withoutRefs()),
                                     .title = StepTexts::title(status, action),
                                     .outcome = outcome,
                                     .changed = changed,
                                     .reason = reason,
                                     .declined = declinedKind,
                                     .approvedBefore = false,
                                     .approved = approvedKind,
                                     .page = FinishCheck::pageOf(before.context.url),
                                     .role = agentLoopControlRole(action, before),
                                     .reached = after ? after->context.url : std::nullopt,
                                     .reachedTitle = after ? after->title : std::string()};
            if (declinedKind) {
                acted.approvedBefore = approved_().contains(*declinedKind);
            }
            acted_.push_back(std::move(acted));
        }
        if (outcome == StepOutcome::failed || outcome == StepOutcome::declined) {
            failedStep_();
        } else if (performed) {
            if (const std::optional<RecipeStep> recipeStep =
                    RecipeRecorder::step(action, status, before)) {
                record_(*recipeStep);
            }
        }

        TaskStep line;
        line.id = Uuid::random();
        line.date = Date::now();
        line.text = StepTexts::stepText(
            StepTexts::title(status, action, after ? std::string_view(after->title) : ""), outcome,
            note);
        line.status = performed ? TaskStep::Status::done : TaskStep::Status::failed;
        line.sender = TaskStep::Sender::assistant;
        line.icon = StepTexts::icon(action);
        line.detail = StepResults::detail(action, outcome, after, note, loop_.sharedFolders_);
        emit_(TaskEvent::step(std::move(line)));

        writeTrajectory(action, status, outcome, before, note, errorText, started);

        repeatCount_ = repeats;
        if (noChange_ < loop_.limits_.maxNoChange) {
            return goOn(note);
        }
        if (nudged_) {
            if (!StepResults::handBack(help_, emit_)) {
                return stuck(status);
            }
            ++lookSalt_;
            noChange_ = 0;
            return goOn(std::string(kStuckAnsweredHint));
        }
        nudged_ = true;
        noChange_ = 0;
        return goOn(
            "Your last steps changed nothing. If the task is finished, reply "
            "{\"done\":\"<result>\"}. Otherwise try a different step.");
    }

    // What the task made: the files its steps wrote, then the new files of the task folder.
    std::vector<std::string> taskFiles() const {
        std::vector<std::string> files = outputs_;
        const std::vector<std::string> fresh =
            StepResults::newFiles(loop_.sharedFolders_, start_, outputs_);
        files.insert(files.end(), fresh.begin(), fresh.end());
        // A download saved into another shared folder (the task's picked one) is the task's too.
        for (const std::string& folder : downloadFolders_) {
            for (std::string& path :
                 StepResults::newFiles(loop_.sharedFolders_, start_, files, folder)) {
                files.push_back(std::move(path));
            }
        }
        return files;
    }

    // What the computer shows as the planner finishes, for the finish rule.
    FinishCheck::Now finishNow() const {
        return FinishCheck::Now::of(snapshot_, [this](const std::string& path) {
            const std::optional<Url> file = StepResults::sharedFileURL(path, loop_.sharedFolders_);
            std::error_code error;
            return file && std::filesystem::exists(file->filePath(), error);
        });
    }

    // How a check of a finish ends the run once it has sent the planner back as often as it may.
    enum class FinishEnd {
        note,    // its notice heads the answer, and the checks go on
        fail,    // the task ends not finished, the answer under its notice
        accept,  // nothing more: the checks go on
    };
    // What one check found: the hint that sends the planner back, the notice for the person, the
    // trace event's fields, and whether it ends the run not finished whatever its row says.
    struct FinishFinding {
        std::string hint;
        std::string notice = {};
        Json trace = Json::object();
        bool fails = false;
    };
    // One check of a finish: its trace event (none: it leaves none), how often it sent the
    // planner back in this run and may, its end, and what it finds in the answer built so far.
    struct FinishRow {
        const char* name;
        std::int64_t& sentBack;
        std::int64_t most;
        FinishEnd end;
        std::function<std::optional<FinishFinding>(const std::string& answer)> find;
    };

    Next acceptFinish(PlannedStep::Finish finish) {
        const std::set<Approval::Kind> kinds = approved_();
        std::string summary = std::move(finish.summary);
        const FinishCheck::Verdict verdict = FinishCheck::judge(acted_, kinds, finishNow());
        const auto traced = [](Json fields, const std::string& answer) {
            fields["answer"] = text::prefix(answer, 200);
            return fields;
        };

        // In the order they run. A check's notice goes in front of the answer built so far.
        const FinishRow rows[] = {
            // The answer says something was sent, bought or posted that nothing backs; a claim of
            // a kind the person refused (and approved nothing of since) is no finish.
            {"claim.unbacked", claimHints_, 1, FinishEnd::note,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 const std::set<Approval::Kind> declined =
                     FinishCheck::declinedKinds(acted_, kinds);
                 // What the task's presses did backs a claim of it as an approval does, unless
                 // the person's no to that kind still stands.
                 std::set<Approval::Kind> backing = kinds;
                 for (const Approval::Kind did : did_) {
                     if (!ClaimCheck::refused(did, declined)) {
                         backing.insert(did);
                     }
                 }
                 const std::optional<Approval::Kind> kind =
                     ClaimCheck::unbacked(answer, request_, backing, declined);
                 if (!kind) {
                     return std::nullopt;
                 }
                 // Named "claim", not "kind": a field of that name would replace the event's own
                 // kind in the trace line, and the event could no longer be found.
                 return FinishFinding{ClaimCheck::hint(*kind), ClaimCheck::notice(*kind),
                                      traced({{"claim", std::string(caseName(*kind))}}, answer),
                                      ClaimCheck::refused(*kind, declined)};
             }},
            // A field the task set on the page on screen no longer holds its value.
            {"fields.changed", fieldHints_, 1, FinishEnd::fail,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 const std::optional<FilledFields::Changed> changed = fields_.atFinish(snapshot_);
                 if (!changed) {
                     return std::nullopt;
                 }
                 return FinishFinding{
                     FilledFields::hint(*changed), FilledFields::notice(*changed),
                     traced({{"field", text::prefix(changed->label, 100)}}, answer)};
             }},
            // A step that failed, or that the person refused, and nothing since reached what it
            // was for.
            {"finish.unfinished", finishHints_, 1, FinishEnd::fail,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 if (!verdict.unfinished) {
                     return std::nullopt;
                 }
                 const FinishCheck::Acted& step = *verdict.unfinished;
                 return FinishFinding{FinishCheck::hint(step), FinishCheck::notice(step),
                                      traced({{"step", text::prefix(step.title, 100)}}, answer)};
             }},
            // Steps done another way, or refused by the person's settings and done without.
            {"finish.noted", notes_, 0, FinishEnd::note,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 const std::optional<std::string> note = FinishCheck::note(verdict);
                 if (!note) {
                     return std::nullopt;
                 }
                 return FinishFinding{
                     "", *note,
                     traced({{"steps", verdict.anotherWay.size() + verdict.without.size()}},
                            answer)};
             }},
            // The answer says a file was saved that the task never wrote.
            {"claim.unbacked", fileClaimHints_, 1, FinishEnd::fail,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 const std::optional<std::string> claim =
                     ClaimCheck::unbackedFile(answer, request_, taskFiles());
                 if (!claim) {
                     return std::nullopt;
                 }
                 return FinishFinding{ClaimCheck::fileHint(*claim), ClaimCheck::fileNotice(),
                                      traced({{"claim", "file"}}, answer)};
             }},
            // A file was asked for and none made, or a named app was never used: its notice says
            // "Not done", and so does the end.
            {"done.gap", gapHints_, 1, FinishEnd::fail,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 std::vector<ComputerAction> performedSteps;
                 for (const StepRecord& record : history_) {
                     if (record.outcome == StepOutcome::performed) {
                         performedSteps.push_back(record.action);
                     }
                 }
                 const std::optional<DoneCheck::Gap> gap =
                     DoneCheck::gap(request_, performedSteps, taskFiles());
                 if (!gap) {
                     return std::nullopt;
                 }
                 return FinishFinding{DoneCheck::hint(*gap), DoneCheck::notice(*gap),
                                      traced({{"gap", gapDescription(*gap)}}, answer)};
             }},
            // A second opinion on the screen: the completion checker's, twice at most.
            {nullptr, checkerAsks_, kMostCheckerSendBacks, FinishEnd::accept,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 if (!loop_.checker_) {
                     return std::nullopt;
                 }
                 // A checker answers "complete" when it is cut short; the stop is seen after.
                 const std::optional<std::string> missing =
                     loop_.checker_->missing(request_, answer, snapshot_, stop_);
                 if (!missing) {
                     return std::nullopt;
                 }
                 return FinishFinding{"Not finished yet: " + *missing + ". Do that next."};
             }},
            // Without a checker, one request to look again once something was done.
            {nullptr, rechecks_, 1, FinishEnd::accept,
             [&](const std::string& answer) -> std::optional<FinishFinding> {
                 if (loop_.checker_ || history_.empty()) {
                     return std::nullopt;
                 }
                 return FinishFinding{StepTexts::recheckHint(answer)};
             }},
        };

        for (const FinishRow& row : rows) {
            if (row.end == FinishEnd::accept && row.sentBack >= row.most) {
                continue;
            }
            std::optional<FinishFinding> found = row.find(summary);
            if (stopped()) {
                return TaskEvent::stopped();  // a stop is no finish
            }
            if (!found) {
                continue;
            }
            if (row.name != nullptr) {
                Trace::event(row.name, std::move(found->trace), TaskScope::id());
            }
            if (row.sentBack < row.most) {
                ++row.sentBack;
                return goOn(std::move(found->hint));
            }
            const FinishEnd end = found->fails ? FinishEnd::fail : row.end;
            if (end == FinishEnd::fail) {
                return TaskEvent::failed(found->notice + "\n\n" + summary);
            }
            if (end == FinishEnd::note) {
                summary = found->notice + "\n\n" + summary;
            }
        }

        std::vector<TaskResult> results = std::move(finish.results);
        if (results.empty()) {
            results = StepResults::results(taskFiles(), loop_.sharedFolders_);
        }
        return TaskEvent::finished(std::move(summary), std::move(results));
    }

    const AgentLoop& loop_;
    const std::string& request_;
    TrajectorySink* log_;
    const AgentLoop::Ask& ask_;
    const AgentLoop::Help& help_;
    const AgentLoop::Emit& emit_;
    const AgentLoop::Checkpoint& checkpoint_;
    const AgentLoop::Record& record_;
    const AgentLoop::FailedStep& failedStep_;
    const AgentLoop::Approved& approved_;
    std::stop_token stop_;
    const std::chrono::system_clock::time_point start_;

    std::int64_t stepNumber_ = 1;
    std::optional<std::string> hint_;
    std::int64_t lookSalt_ = 0;
    std::unordered_set<std::string> seen_;
    std::vector<StepRecord> history_;
    std::vector<FinishCheck::Acted> acted_;  // the steps that acted toward the request
    std::vector<std::string> outputs_;
    std::vector<std::string> downloadFolders_;  // shared folders other than "Task" saved into
    PrivacyReceipt receipt_;
    ScreenSnapshot snapshot_;
    std::optional<LastAction> lastAction_;
    std::vector<LastAction> recent_;  // actions without references, with their screens
    std::int64_t repeatCount_ = 0;
    std::int64_t noChange_ = 0;
    std::int64_t refusals_ = 0;
    std::int64_t signInTries_ = 0;
    bool signInDeclined_ = false;  // the person answered a sign-in card with "Don’t Sign In"
    std::int64_t lookFirsts_ = 0;
    bool nudged_ = false;
    FilledFields fields_;           // what the task set in the pages' fields
    std::set<Approval::Kind> did_;  // what the task's presses carried out, by what they did
    // How often each check of a finish sent the planner back.
    std::int64_t claimHints_ = 0;
    std::int64_t fieldHints_ = 0;
    std::int64_t finishHints_ = 0;
    std::int64_t notes_ = 0;
    std::int64_t fileClaimHints_ = 0;
    std::int64_t gapHints_ = 0;
    std::int64_t checkerAsks_ = 0;
    std::int64_t rechecks_ = 0;
};

AgentLoop::AgentLoop(std::shared_ptr<Computer> computer, std::shared_ptr<Planner> planner,
                     std::shared_ptr<const ActionGuard> guardian, Limits limits,
                     std::shared_ptr<const CompletionChecker> checker,
                     std::vector<std::filesystem::path> sharedFolders, Clock& clock)
    : computer_(std::move(computer)),
      planner_(std::move(planner)),
      guardian_(std::move(guardian)),
      limits_(limits),
      checker_(std::move(checker)),
      sharedFolders_(std::move(sharedFolders)),
      clock_(&clock) {}

TaskEvent AgentLoop::run(const std::string& request, TrajectorySink* log, const Ask& ask,
                         const Help& help, const Emit& emit, const Checkpoint& checkpoint,
                         const Record& record, const FailedStep& failedStep,
                         const Approved& approved, std::stop_token stop) const {
    std::optional<TaskEvent> end;
    try {
        AgentLoopRun run(*this, request, log, ask, help, emit, checkpoint, record, failedStep,
                         approved, stop);
        end = run.steps();
    } catch (const std::exception& error) {
        // A callback broke its word; the task still ends, with what went wrong.
        end = TaskEvent::failed(error.what());
    } catch (...) {
        end = TaskEvent::failed(UnknownLoopError().what());
    }
    // A run cut short by a stop has not failed, whatever the step it was in made of it.
    if (stop.stop_requested() && end->as<TaskEvent::Failed>()) {
        end = TaskEvent::stopped();
    }
    emit(*end);
    return std::move(*end);
}

ScreenSnapshot AgentLoop::markNew(const ScreenSnapshot& snapshot,
                                  std::unordered_set<std::string>& previous) {
    ScreenSnapshot marked = snapshot;
    std::unordered_set<std::string> keys;
    for (ScreenElement& element : marked.elements) {
        std::string key = element.role + "|" + element.label;
        element.isNew = !previous.empty() && !previous.contains(key);
        keys.insert(std::move(key));
    }
    previous = std::move(keys);
    return marked;
}

}  // namespace tovin
