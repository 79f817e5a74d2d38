#include "TovinDaemon/Planners/OskaPlanner.h"

#include <algorithm>
#include <exception>
#include <variant>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinDaemon/Planners/OskaChecks.h"
#include "TovinOska/Plan/PlanParseError.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/Playbooks.h"

namespace tovin {

namespace {

constexpr std::string_view kOskaSignInStatus = "Waiting for you to sign in";
constexpr std::string_view kOskaGiveUp = "Couldn’t decide what to do next";
constexpr std::string_view kOskaNoWebsite =
    "No website is needed to start. Work with the files on screen, or open a site the task names.";

// What a path's file is called: its last component, trailing slashes ignored.
std::string oskaFileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What the feedback on a reply needs of it, taken before the reply's object is used up.
struct OskaReplyFacts {
    bool noted = false;                     // it holds a note
    std::optional<std::string> unknownKey;  // PlanParser::unknownAction
};

// The one sentence that tells the model why its reply could not be used.
std::string oskaFeedback(const PlanParseError& error, const OskaReplyFacts& reply) {
    const auto* text = std::get_if<std::string>(&error.payload());
    switch (error.kind()) {
        case PlanParseError::Case::badElement:
            if (const auto* number = std::get_if<std::int64_t>(&error.payload())) {
                return "Element " + std::to_string(*number) +
                       " does not exist. Use a number from the screen list.";
            }
            break;
        case PlanParseError::Case::badURL:
            if (text != nullptr) {
                return *text + " is not a web address. Use an https or http address.";
            }
            break;
        case PlanParseError::Case::badLabel:
            if (text != nullptr) {
                return "No element labeled \"" + *text +
                       "\" is on screen. Use a number or a label from the screen list.";
            }
            break;
        case PlanParseError::Case::ambiguousLabel:
            if (text != nullptr) {
                return *text;
            }
            break;
        case PlanParseError::Case::notAControl:
            if (text != nullptr) {
                return PlanParser::notAControlSentence(*text);
            }
            break;
        case PlanParseError::Case::readPage:
            return "Read is for files in ~/Shared. The page's text is already in the screen list: "
                   "use those lines, or reply done with the answer.";
        case PlanParseError::Case::unknownShape:
            if (reply.noted) {
                return "Noted. Now reply with the next action.";
            }
            if (const std::optional<std::string>& key = reply.unknownKey) {
                return "\"" + *key +
                       "\" is not an action. If you have what the task asks for, reply "
                       "{\"done\":\"<the answer in one sentence>\"}; otherwise use an action "
                       "from the list.";
            }
            break;
        default:
            break;
    }
    return "Your last reply was not one valid JSON object from the list. Reply with exactly one, "
           "for example {\"status\":\"Opening invoices\",\"action\":{\"click\":3}}.";
}

std::string oskaGenericFeedback() {
    return oskaFeedback(PlanParseError::noJSON(), OskaReplyFacts{});
}

// The sign-in question's situation: the title, then the labels of the first elements.
std::string oskaSignInState(const ScreenSnapshot& observation) {
    std::string state = observation.title;
    const std::size_t count = std::min(observation.elements.size(), OskaPlanner::kSignInLabels);
    for (std::size_t i = 0; i < count; ++i) {
        state += ". ";
        state += observation.elements[i].label;
    }
    return state;
}

// The answer to the single question `name`, or nothing when it is missing or the engine fails.
std::optional<DecisionAnswer> oskaAsk(DecisionEngine& decisions, std::string_view state,
                                      const std::string& name, const DecisionQuestion& question,
                                      std::stop_token stop) {
    try {
        DecisionAnswers answers =
            decisions.decide(TaskSecrets::redact(state), {{name, question}}, std::move(stop));
        const auto found = answers.find(name);
        if (found != answers.end()) {
            return found->second;
        }
    } catch (const std::exception&) {
        // An unanswered question: no tip, no sign-in shortcut.
    }
    return std::nullopt;
}

}  // namespace

void PlannerMemo::setPlan(std::vector<std::string> plan) {
    std::lock_guard lock(mutex_);
    if (!plan_) {
        plan_ = std::move(plan);
    }
}

void PlannerMemo::countSignIn() {
    std::lock_guard lock(mutex_);
    ++signIns_;
}

void PlannerMemo::finish(std::int64_t step) {
    std::lock_guard lock(mutex_);
    finished_.insert(step);
}

void PlannerMemo::remember(std::string note) {
    std::lock_guard lock(mutex_);
    if (notes_.empty() || notes_.back() != note) {
        notes_.push_back(std::move(note));
    }
}

std::int64_t PlannerMemo::signIns() const {
    std::lock_guard lock(mutex_);
    return signIns_;
}

std::vector<std::string> PlannerMemo::notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

std::optional<std::vector<std::string>> PlannerMemo::plan() const {
    std::lock_guard lock(mutex_);
    return plan_;
}

std::vector<OskaPlanStep> PlannerMemo::checklist() const {
    std::lock_guard lock(mutex_);
    std::vector<OskaPlanStep> list;
    if (plan_) {
        for (std::size_t i = 0; i < plan_->size(); ++i) {
            list.push_back({(*plan_)[i], finished_.contains(static_cast<std::int64_t>(i) + 1)});
        }
    }
    return list;
}

OskaPlanner::OskaPlanner(Oska oska, std::shared_ptr<InferenceEngine> engine,
                         std::vector<std::string> constraints, std::vector<MemoryItem> memories,
                         FollowUps followUps, std::shared_ptr<DecisionEngine> decisions,
                         bool planFirst)
    : oska_(std::move(oska)),
      engine_(std::move(engine)),
      constraints_(std::move(constraints)),
      memories_(std::move(memories)),
      followUps_(std::move(followUps)),
      decisions_(std::move(decisions)),
      planFirst_(planFirst) {}

std::string OskaPlanner::signInSite(const ScreenSnapshot& observation) {
    const auto& url = observation.context.url;
    return url && !url->host().empty() ? url->host() : observation.title;
}

PlannedStep OskaPlanner::next(const std::string& request, const std::vector<StepRecord>& history,
                              const ScreenSnapshot& observation,
                              const std::optional<std::string>& hint, std::stop_token stop) {
    // The reader gives every follow-up so far, so nothing is carried between calls.
    std::vector<std::string> rules = constraints_;
    if (followUps_) {
        for (std::string& followUp : followUps_()) {
            rules.push_back(std::move(followUp));
        }
    }

    if (planFirst_ && !memo_->plan()) {
        std::string reply;
        try {
            reply = engine_->generate(TaskSecrets::redacted(Oska::planPrompt(request, rules)),
                                      false, kPlanTokens, stop);
        } catch (const std::exception&) {
            // An empty plan, never asked for again.
        }
        memo_->setPlan(Oska::parsePlan(reply));
    }

    const std::int64_t signIns = memo_->signIns();

    if (decisions_) {
        const std::optional<DecisionAnswer> type =
            oskaAsk(*decisions_, request, "type", Playbooks::taskTypeQuestion(), stop);
        if (std::optional<std::string> tip = Playbooks::tip(type, kTipConfidence)) {
            rules.push_back(std::move(*tip));
        }
        const bool passwordOnScreen = std::any_of(
            observation.context.formFields.begin(), observation.context.formFields.end(),
            [](const FormField& field) { return field.isSecure; });
        if (passwordOnScreen && signIns <= kMaxSignInQuestions) {
            const std::optional<DecisionAnswer> login =
                oskaAsk(*decisions_, oskaSignInState(observation), "login",
                        Playbooks::signInQuestion(), stop);
            const auto* yes = login ? login->as<DecisionAnswer::YesNo>() : nullptr;
            if (yes != nullptr && yes->probability >= kSignInProbability) {
                memo_->countSignIn();
                return PlannedStep::askForHelp(HelpRequest::login(signInSite(observation)),
                                               std::string(kOskaSignInStatus));
            }
        }
    }

    const std::set<std::string> keys =
        OskaChecks::replyKeys(OskaChecks::helpAllowed(observation, history));
    std::optional<std::string> currentHint = hint;
    // Replies refused because what they named is not on screen: whatever step follows them
    // carries them to the finish rule, as failed steps; an action after them that reaches what
    // they were for makes them good there, as any later step does.
    std::vector<PlannedStep::Refused> refused;
    const auto after = [&refused](PlannedStep step) {
        step.withRefused(std::move(refused));
        return step;
    };
    for (int attempt = 0;; ++attempt) {
        OskaInput input{.request = request,
                        .constraints = rules,
                        .pendingApproval = std::nullopt,
                        .memories = memories_,
                        .history = history,
                        .snapshot = observation,
                        .hint = currentHint,
                        .notes = memo_->notes(),
                        .plan = memo_->checklist()};
        const PackedPrompt packed = oska_.pack(input);
        const bool large = packed.tier == ModelTier::large || attempt > 0;
        const std::string reply = engine_->generateJSON(TaskSecrets::redacted(packed.messages),
                                                        large, kActionTokens, keys, stop);
        OskaChecks::debugLog(packed, reply);
        // Read once: the note, the finished plan step and the step itself share the reading.
        PlanParser::Reply read(reply);
        OskaReplyFacts facts{.unknownKey = PlanParser::unknownAction(read)};
        if (std::optional<std::string> note = PlanParser::note(read)) {
            facts.noted = true;
            memo_->remember(std::move(*note));
        }
        if (std::optional<std::int64_t> done = PlanParser::doneStep(read)) {
            memo_->finish(*done);
        }

        std::string feedback;
        try {
            PlannedStep step = PlanParser::parse(std::move(read), observation);
            const auto* act = step.as<PlannedStep::Act>();
            const auto* help = step.as<PlannedStep::AskForHelp>();
            if (act != nullptr) {
                if (std::optional<std::string> source =
                        OskaChecks::unreadSource(act->action, history)) {
                    return after(
                        PlannedStep::act(ComputerAction::file(FileOperation::read(*source)),
                                         "Reading " + oskaFileName(*source)));
                }
                if (OskaChecks::typesCredentials(act->action, observation)) {
                    memo_->countSignIn();
                    return after(
                        PlannedStep::askForHelp(HelpRequest::login(signInSite(observation)),
                                                std::string(kOskaSignInStatus)));
                }
                return after(std::move(step));
            }
            if (help == nullptr || help->request.as<HelpRequest::Login>() == nullptr ||
                !OskaChecks::isBlank(observation)) {
                return after(std::move(step));
            }
            // A sign-in with no site open: open the site the task names instead.
            if (std::optional<Url> address = OskaChecks::address(request)) {
                const std::string host = address->host().empty() ? "the page" : address->host();
                return PlannedStep::act(ComputerAction::open(std::move(*address)),
                                        "Opening " + host);
            }
            if (std::optional<OskaChecks::KnownSite> site = OskaChecks::knownSite(request, rules)) {
                return PlannedStep::act(ComputerAction::open(std::move(site->url)),
                                        "Opening " + site->name);
            }
            feedback = std::string(kOskaNoWebsite);
        } catch (const PlanParseError& error) {
            feedback = oskaFeedback(error, facts);
            if (error.kind() == PlanParseError::Case::badLabel ||
                error.kind() == PlanParseError::Case::notAControl) {
                if (std::optional<PlannedStep::Act> meant =
                        PlanParser::unseen(reply, observation)) {
                    refused.push_back({std::move(meant->action), meant->status, feedback});
                }
            }
        } catch (const std::exception&) {
            feedback = oskaGenericFeedback();
        }
        if (attempt + 1 >= kAttempts) {
            return after(PlannedStep::giveUp(std::string(kOskaGiveUp)));
        }
        currentHint = std::move(feedback);
    }
}

}  // namespace tovin
