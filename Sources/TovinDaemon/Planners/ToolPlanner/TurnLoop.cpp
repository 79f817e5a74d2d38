#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Connectors/AppToolIndex.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ContextLimited.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Engine/SharedStart.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Skills/SkillMatch.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinDaemon/Planners/ToolPlanner/Draft.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/TurnState.h"
#include "TovinDaemon/Web/PageCache.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

constexpr std::string_view kTurnCouldntFinish =
    "The assistant couldn\u2019t finish this. Try asking for one part at a time.";
constexpr std::string_view kTurnCutOffGiveUp =
    "The assistant\u2019s replies kept getting cut off. Ask for a smaller part, or pick another "
    "assistant.";
constexpr std::string_view kTurnAnnounceGiveUp =
    "The assistant said what it would do but didn't do it. Try again, or pick a stronger "
    "assistant.";
constexpr std::string_view kTurnRepeatGiveUp =
    "The assistant got stuck repeating itself. Try again, or pick a stronger assistant.";
constexpr std::string_view kTurnEmptyNote = "Reply with the result in words, or call a tool.";
constexpr std::string_view kTurnAnnounceNote =
    "You said what you will do next but didn't do it. Do it now with a tool call; answer in words "
    "only when the task is done.";
constexpr std::string_view kTurnRepeatNote =
    "Your last reply repeated the same words over and over. Take the next step with one tool "
    "call, or answer briefly.";
constexpr std::string_view kTurnNotAToolNote =
    "That was not a tool call Tovin could run. Call one of the tools you were given by its exact "
    "name, or answer in words.";

constexpr std::string_view kTurnDeniedPhrases[] = {"can't browse",
                                                   "cannot browse",
                                                   "can't access the internet",
                                                   "cannot access the internet",
                                                   "don't have access to real-time",
                                                   "do not have access to real-time",
                                                   "don't have real-time",
                                                   "no access to real-time",
                                                   "unable to browse",
                                                   "can't access real-time",
                                                   "cannot access real-time",
                                                   "as of my last update",
                                                   "my knowledge cutoff",
                                                   "my training data"};

bool turnDeniesLookUp(std::string_view text) {
    std::string lowered = text::lowercased(text);
    for (std::size_t at = lowered.find("\u2019"); at != std::string::npos;
         at = lowered.find("\u2019", at)) {
        lowered.replace(at, 3, "'");
    }
    for (const std::string_view phrase : kTurnDeniedPhrases) {
        if (lowered.find(phrase) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void turnSay(const TaskEvent& event) {
    Narration::say(event);
}

// The first `bytes` of `text` at most, never cut inside a character.
std::string_view turnHead(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string turnCallList(const std::vector<ToolCall>& calls) {
    std::string list = "[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        list += (i ? ", \"" : "\"") + calls[i].name + "\"";
    }
    return list + "]";
}

void turnTraceLine(std::string_view lead, const AgentReply& reply) {
    if (reply.usage && std::getenv("TOVIN_TRACE") != nullptr) {
        const std::string line = std::string(lead) + reply.usage->summary() + " \u00B7 calls " +
                                 turnCallList(reply.calls) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

// ---- ReplyCount -----------------------------------------------------------------------------

bool ToolPlanner::ReplyCount::begin() {
    const std::lock_guard lock(mutex_);
    ++running_;
    return running_ > 1;
}

void ToolPlanner::ReplyCount::end() {
    const std::lock_guard lock(mutex_);
    if (running_ > 0) {
        --running_;
    }
}

int ToolPlanner::ReplyCount::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

ToolPlanner::ReplyCount& ToolPlanner::onThisComputerReplies() {
    static ReplyCount count;
    return count;
}

// ---- Making a planner -------------------------------------------------------------------------

ToolPlanner::ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options, Apps liveApps,
                         bool compact, Surroundings surroundings)
    : ToolPlanner(std::move(engine), std::move(options), std::move(liveApps), compact,
                  std::move(surroundings), 0) {}

ToolPlanner::ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options,
                         std::vector<ConnectorTool> apps, Surroundings surroundings)
    : ToolPlanner(
          std::move(engine), std::move(options), [apps = std::move(apps)] { return apps; }, false,
          std::move(surroundings), 0) {}

ToolPlanner::ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options, Apps apps,
                         bool compact, Surroundings surroundings, int)
    : engine_(std::move(engine)),
      followUps_(std::move(options.followUps)),
      commands_(options.commands),
      browsing_(options.browsing),
      ownChrome_(options.browsing && options.ownChrome),
      webSearch_(options.webSearch),
      search_(std::move(options.search)),
      denied_(std::move(options.denied)),
      apps_(std::move(apps)),
      pages_(std::make_shared<PageCache>()),
      onThisComputer_(compact),
      memories_(std::move(options.memories)),
      surroundings_(std::move(surroundings)) {
    if (!surroundings_.permissions) {
        surroundings_.permissions = &DesktopPermissions::current;
    }
    if (!surroundings_.installedApps) {
        surroundings_.installedApps = &InstalledApps::names;
    }
    if (!surroundings_.catalogueMentioned) {
        surroundings_.catalogueMentioned = &AppCatalog::mentioned;
    }
    if (!surroundings_.clock) {
        surroundings_.clock = std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock*) {});
    }
    std::set<std::string, std::less<>> reliable;
    for (const ToolSpec& tool : tools({}, commands_, browsing_, ownChrome_, true, denied_, false)) {
        reliable.insert(tool.name);
    }
    for (const ToolSpec& tool : ToolPrompts::webTools()) {
        reliable.insert(tool.name);
    }
    reliable.insert(ToolPrompts::findAppTools().name);
    reliable.insert(ToolPrompts::useAppTool().name);
    for (SkillGuide& skill : options.skills) {
        if (std::all_of(skill.needs.begin(), skill.needs.end(),
                        [&](const std::string& need) { return reliable.contains(need); })) {
            skills_.push_back(std::move(skill));
        }
    }
    system_ = ToolPrompts::system(options.style, options.rules, skills_, ownChrome_, compact);
    Conversation::Place place = Conversation::Place::current();
    if (surroundings_.now) {
        place.now = surroundings_.now;
    }
    if (surroundings_.zone) {
        place.zone = *surroundings_.zone;
    }
    if (surroundings_.locale) {
        place.locale = *surroundings_.locale;
    }
    conversation_ = std::make_shared<Conversation>(compact, std::move(place));
}

std::optional<std::int64_t> ToolPlanner::contextLimit() const {
    if (const auto* limited = dynamic_cast<const ContextLimited*>(engine_.get())) {
        return limited->contextLimit();
    }
    return std::nullopt;
}

DesktopPermissions ToolPlanner::permissionsNow() const {
    return surroundings_.permissions();
}

std::vector<ToolSpec> ToolPlanner::offered(const std::vector<ConnectorTool>& apps,
                                           bool connect) const {
    return tools(apps, commands_, browsing_, ownChrome_, webSearch_, denied_, connect);
}

std::vector<AgentMessage> ToolPlanner::blankStart(std::string_view request) const {
    ScreenSnapshot blank;
    blank.title = std::string(ToolPrompts::closedTitle);
    const Conversation::Place place = Conversation::Place::current();
    const Date now = surroundings_.now ? surroundings_.now() : place.now();
    const std::string text =
        ToolPrompts::task(request, blank, {}, ConnectorToolTable(), {}, now,
                          surroundings_.zone ? *surroundings_.zone : place.zone,
                          surroundings_.locale ? *surroundings_.locale : place.locale);
    return {AgentMessage::system(system_), AgentMessage::user(text)};
}

void ToolPlanner::warmUp(std::stop_token stop) const {
    try {
        const std::vector<ToolSpec> list = tools(permissionsNow().usable(apps_()), commands_,
                                                 browsing_, ownChrome_, webSearch_, denied_, false);
        if (auto* shared = dynamic_cast<SharedStart*>(engine_.get())) {
            shared->prime(system_, list, stop);
            return;
        }
        (void)engine_->respond(blankStart("Reply with the word OK."), list, false, 1, stop);
    } catch (...) {
        // A cold engine only costs the first task its start-up; nothing to report.
    }
}

// ---- The step ---------------------------------------------------------------------------------

PlannedStep ToolPlanner::next(const std::string& request, const std::vector<StepRecord>& history,
                              const ScreenSnapshot& observation,
                              const std::optional<std::string>& hint, std::stop_token stop) {
    Step step;
    step.history = &history;
    step.observation = &observation;
    step.follow = followUps_ ? followUps_() : std::vector<std::string>{};
    step.current = step.follow.empty() ? request : step.follow.back();

    const std::vector<ConnectorTool> allApps = apps_();
    bool namesConnector =
        std::any_of(allApps.begin(), allApps.end(), [&](const ConnectorTool& tool) {
            return Vocabulary::mentions(step.current, tool.connector);
        });
    // A request that names a desktop app the person has ("In Parcel Desk, send…") is work in
    // that app, however short it is: never answered in words without the app's tools.
    if (!namesConnector &&
        std::any_of(allApps.begin(), allApps.end(),
                    [](const ConnectorTool& tool) { return tool.connector == "mac-apps"; })) {
        namesConnector = InstalledApps::mentioned(step.current, surroundings_.installedApps());
    }
    const std::optional<SkillMatch::Named> namedSkill = SkillMatch::named(step.current, skills_);
    step.light = !namesConnector && !namedSkill && weigh(step.current, *conversation_);
    const bool isNew = conversation_->isNew();
    const std::optional<SkillMatch::Named> askedSkill = SkillMatch::named(request, skills_);
    step.asked = askedSkill ? askedSkill->request : request;
    std::optional<SkillGuide> upFront;
    if (isNew && !step.light) {
        upFront = pickSkill(step.current, skills_);
    }
    if (isNew || !namedSkill) {
        step.note = hint;
    } else {
        TaskStep used;
        used.id = Uuid::random();
        used.text = "Using the skill \u201C" + namedSkill->skill.title() + "\u201D";
        used.status = TaskStep::Status::done;
        used.date = Date::now();
        used.sender = TaskStep::Sender::assistant;
        used.icon = "wand.and.stars";
        turnSay(TaskEvent::step(std::move(used)));
        const std::string guide = ToolPrompts::skillUpFront(namedSkill->skill);
        step.note = hint ? *hint + "\n" + guide : guide;
    }

    for (;;) {
        throwIfStopped(stop);
        Pass pass;
        const std::vector<ConnectorTool> every = apps_();
        const DesktopPermissions permissions = permissionsNow();
        pass.usable = permissions.usable(every);
        std::string words = step.asked;
        for (const std::string& said : step.follow) {
            words += " " + said;
        }
        std::vector<std::string> mentioned;
        std::optional<std::vector<std::string>> installed;
        for (const ConnectorTool& tool : pass.usable) {
            if (std::find(mentioned.begin(), mentioned.end(), tool.connector) != mentioned.end()) {
                continue;
            }
            bool named = Vocabulary::mentions(words, tool.connector);
            if (!named && tool.connector == "mac-apps") {
                if (!installed) {
                    installed = surroundings_.installedApps();
                }
                named = InstalledApps::mentioned(words, *installed);
            }
            if (named) {
                mentioned.push_back(tool.connector);
            }
        }
        pass.connect = surroundings_.catalogueMentioned(words);
        std::vector<ConnectorTool> appTools;
        if (!mentioned.empty() && !step.light) {
            std::vector<ConnectorTool> ofMentioned;
            for (const ConnectorTool& tool : pass.usable) {
                if (std::find(mentioned.begin(), mentioned.end(), tool.connector) !=
                    mentioned.end()) {
                    ofMentioned.push_back(tool);
                }
            }
            // Nothing is done in a desktop app before a look at it: the look is always offered
            // with the app tools the task's words call for.
            std::set<std::string> always;
            for (const ConnectorTool& tool : ofMentioned) {
                if (tool.connector == "mac-apps" && tool.name == "look_at_app") {
                    always.insert(tool.toolName());
                }
            }
            appTools = AppToolIndex::select(ofMentioned, words, always);
        }
        const std::vector<std::string> missing = permissions.missing(every);
        (void)conversation_->prepare(system_, step.asked, history, observation, step.note,
                                     step.follow, memories_,
                                     ConnectorToolTable(pass.usable).subset(appTools),
                                     upFront ? &*upFront : nullptr, missing);
        upFront.reset();

        std::optional<PlannedStep> outcome;
        if (const std::optional<ToolCall> queued = conversation_->dequeue()) {
            outcome = dispatch(step, *queued, step.previousApps, pass.connect, stop);
        } else {
            outcome = ask(step, pass, stop);
        }
        step.previousApps = pass.usable;
        if (outcome) {
            // The refused calls go to the finish rule as failed steps, whatever follows them: an
            // action that reaches what they were for makes them good there.
            outcome->withRefused(std::move(step.refused));
            return *outcome;
        }
    }
}

std::optional<PlannedStep> ToolPlanner::goOn(Step& step, TurnNote how, std::string nudge,
                                             bool free) {
    if (free && step.free < freeLookUps) {
        ++step.free;
    } else {
        ++step.pass;
    }
    if (step.answerOnly) {
        return PlannedStep::giveUp(std::string(kCouldntDecide));
    }
    if (step.pass > passLimit) {
        step.answerOnly = true;
        step.note = std::string(ToolPrompts::answerNow);
        return std::nullopt;
    }
    switch (how) {
        case TurnNote::cleared:
            step.note.reset();
            break;
        case TurnNote::nudged:
            step.note = std::move(nudge);
            break;
        case TurnNote::kept:
            break;
    }
    return std::nullopt;
}

// ---- One engine request -----------------------------------------------------------------------

AgentReply ToolPlanner::request(Step& step, const std::vector<ToolSpec>& tools,
                                std::stop_token stop) {
    auto text = std::make_shared<Draft>(surroundings_.clock);
    // Tool results and the screen listing may hold what the person typed into a sign-in card
    // (an address of a form sent by GET): the model never gets it.
    const std::vector<AgentMessage> messages = TaskSecrets::redacted(conversation_->messages());
    if (Narration::sink()) {
        turnSay(TaskEvent::context(
            usage(messages, tools, system_, skills_, onThisComputer_, contextLimit())));
    }
    const Clock::TimePoint since = Trace::now();
    Trace::event(
        "assistant.turn.request",
        [&] {
            nlohmann::json described = nlohmann::json::array();
            for (const AgentMessage& message : messages) {
                described.push_back(Trace::describe(message));
            }
            nlohmann::json names = nlohmann::json::array();
            for (const ToolSpec& tool : tools) {
                names.push_back(tool.name);
            }
            return nlohmann::json{{"messages", described}, {"tools", names}};
        },
        TaskScope::id());
    auto thinking = std::make_shared<Draft>(surroundings_.clock);
    auto first = std::make_shared<FirstPiece>();
    auto moment = std::make_shared<Moment>();
    const Narration::Say say = Narration::sink();
    const std::shared_ptr<Clock> clock = surroundings_.clock;
    const Clock::TimePoint started = clock->now();

    AgentReply reply;
    {
        // The engine may call this from its reader thread: it touches only the per-request
        // drafts and marks and the narration, and never waits.
        const Streaming::Binding streaming([=](const std::string& chunk) {
            if (const auto status = Streaming::statusLine(chunk)) {
                if (say) {
                    say(TaskEvent::status(*status));
                }
                return;
            }
            if (const auto writing = Streaming::writingProgress(chunk)) {
                if (const auto shown = text->handOver(); shown && say) {
                    TaskStep message;
                    message.id = Uuid::random();
                    message.text = *shown;
                    message.status = TaskStep::Status::done;
                    message.date = Date::now();
                    message.sender = TaskStep::Sender::message;
                    say(TaskEvent::step(std::move(message)));
                }
                if (say) {
                    say(TaskEvent::status(
                        writingStatus(writing->tool, writing->characters, writing->path)));
                }
                return;
            }
            const Streaming::Split piece = Streaming::split(chunk);
            Trace::count("StreamPiece");
            if (first->claim()) {
                if (say) {
                    say(TaskEvent::status(piece.thinking ? "Thinking" : "Writing"));
                }
                moment->set(
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - started)
                        .count());
            }
            if (piece.thinking) {
                if (const auto shown = thinking->add(piece.text); shown && say) {
                    say(TaskEvent::thinking(*shown));
                }
            } else if (const auto shown = text->add(piece.text)) {
                Trace::count("DraftSent");
                if (say) {
                    say(TaskEvent::draft(*shown));
                }
            }
        });
        const TaskContext::Scope reasoning(TaskContext::current().with(ReasoningOverride{
            step.light ? std::optional(AssistantSettings::Reasoning::off) : std::nullopt}));
        try {
            reply = engine_->respond(messages, tools, webSearch_, 0, stop);
        } catch (const SlowAssistant&) {
            if (onThisComputer_) {
                onThisComputerReplies().end();
            }
            // The turn ends here for good: what it wrote stays, as a message of its own.
            if (const auto written = text->handOver(); written && say) {
                TaskStep message;
                message.id = Uuid::random();
                message.text = *written;
                message.status = TaskStep::Status::done;
                message.date = Date::now();
                message.sender = TaskStep::Sender::message;
                say(TaskEvent::step(std::move(message)));
            }
            throw;
        } catch (...) {
            if (onThisComputer_) {
                onThisComputerReplies().end();
            }
            throw;
        }
    }
    if (onThisComputer_) {
        onThisComputerReplies().end();
    }
    throwIfStopped(stop);

    if (text->started()) {
        turnSay(TaskEvent::draft(std::nullopt));
    }
    if (thinking->started()) {
        turnSay(TaskEvent::thinking(std::nullopt));
    }
    if (reply.calls.empty() && !tools.empty() && reply.text && reply.text->size() <= salvageBytes) {
        if (auto salvaged = salvagedCalls(*reply.text, tools)) {
            Trace::event(
                "tool.salvaged",
                [&] {
                    nlohmann::json names = nlohmann::json::array();
                    for (const ToolCall& call : *salvaged) {
                        names.push_back(call.name);
                    }
                    return nlohmann::json{{"calls", names}};
                },
                TaskScope::id());
            reply.calls = std::move(*salvaged);
            reply.text.reset();
        }
    }
    Trace::event(
        "assistant.turn.reply",
        [&] {
            nlohmann::json calls = nlohmann::json::array();
            for (const ToolCall& call : reply.calls) {
                calls.push_back({{"name", call.name}, {"arguments", call.arguments}});
            }
            const auto firstMs = moment->value();
            return nlohmann::json{
                {"ms", Trace::milliseconds(since)},
                {"firstPieceMs", firstMs ? nlohmann::json(*firstMs) : nlohmann::json()},
                {"text", reply.text ? nlohmann::json(*reply.text) : nlohmann::json()},
                {"calls", calls},
                {"usage", reply.usage ? nlohmann::json(reply.usage->summary()) : nlohmann::json()}};
        },
        TaskScope::id());
    narrate(reply, text->handedOver());
    if (reply.usage) {
        turnSay(TaskEvent::usage(*reply.usage));
        turnTraceLine("turn: ", reply);
    }
    std::string line;
    if (!reply.calls.empty()) {
        line = "Asked for ";
        for (std::size_t i = 0; i < reply.calls.size(); ++i) {
            line += (i ? ", " : "") + reply.calls[i].name;
        }
    } else {
        line = "Answered";
        if (reply.text) {
            line += ": " + text::prefix(*reply.text, 80);
        }
    }
    turnSay(TaskEvent::log(std::move(line)));
    return reply;
}

std::optional<PlannedStep> ToolPlanner::ask(Step& step, const Pass& pass, std::stop_token stop) {
    std::string status = "Reading";
    if (onThisComputer_ && onThisComputerReplies().begin()) {
        status = "Waiting for the assistant";
    }
    turnSay(TaskEvent::status(status));
    const std::vector<ToolSpec> tools = step.light || step.answerOnly
                                            ? std::vector<ToolSpec>{}
                                            : offered(pass.usable, pass.connect);
    step.sentAnswerOnly = step.answerOnly;
    AgentReply reply = request(step, tools, stop);

    if (reply.calls.empty()) {
        conversation_->answered(reply.text);
        return readWords(step, std::move(reply));
    }
    if (step.answerOnly) {
        return PlannedStep::giveUp(std::string(kTurnCouldntFinish));
    }
    if (reply.cutOff) {
        conversation_->cutOff(reply.text, reply.calls);
        return goOn(step, TurnNote::kept);
    }
    conversation_->called(reply.text, reply.calls, batchable(reply.calls), reply.reasoningDetails);
    if (const std::optional<ToolCall> call = conversation_->dequeue()) {
        return dispatch(step, *call, pass.usable, pass.connect, stop);
    }
    return goOn(step, TurnNote::kept);
}

std::optional<PlannedStep> ToolPlanner::readWords(Step& step, AgentReply&& reply) {
    // Read in place: the answer is moved into the step that ends the task, never copied.
    std::string text = reply.text ? std::move(*reply.text) : std::string();
    const std::string_view trimmed = text::trimmedWhitespaceAndNewlines(text);
    // The beginning is what the checks of what kind of reply it is read.
    const std::string_view head = turnHead(text, readBytes);
    if (reply.cutOff && (trimmed.empty() || announcesNextStep(head) || startsWithAPlan(head))) {
        if (step.cutOffNudges >= 2) {
            return PlannedStep::giveUp(std::string(kTurnCutOffGiveUp));
        }
        conversation_->remind(std::string(ToolPrompts::cutOffBeforeCall));
        ++step.cutOffNudges;
        return goOn(step, TurnNote::kept);
    }
    if (trimmed.empty()) {
        return goOn(step, TurnNote::nudged, std::string(kTurnEmptyNote));
    }
    if (announcesNextStep(head)) {
        if (step.announceNudged) {
            return PlannedStep::giveUp(std::string(kTurnAnnounceGiveUp));
        }
        step.announceNudged = true;
        return goOn(step, TurnNote::nudged, std::string(kTurnAnnounceNote));
    }
    if (repeatsItself(head)) {
        if (step.repeatNudged) {
            return PlannedStep::giveUp(std::string(kTurnRepeatGiveUp));
        }
        step.repeatNudged = true;
        return goOn(step, TurnNote::nudged, std::string(kTurnRepeatNote));
    }
    if (!step.denialDone && turnDeniesLookUp(head) && conversation_->hasLookedUp()) {
        step.denialDone = true;
        return goOn(step, TurnNote::nudged, std::string(ToolPrompts::useWhatYouFound));
    }
    if (step.notToolNudges <= 1 && text.size() <= salvageBytes && looksLikeToolCall(text)) {
        ++step.notToolNudges;
        return goOn(step, TurnNote::nudged, std::string(kTurnNotAToolNote));
    }
    if (const auto unseen = conversation_->unseenFile(text)) {
        conversation_->remind(ToolPrompts::noSuchFile(*unseen));
        return goOn(step, TurnNote::kept);
    }
    if (const auto plan = conversation_->refuseUnproven()) {
        turnSay(TaskEvent::status("Checking the plan"));
        conversation_->remind(ToolPrompts::unproven(*plan));
        return goOn(step, TurnNote::kept);
    }
    return PlannedStep::finish(plainAnswer(std::move(text)), {});
}

}  // namespace tovin
