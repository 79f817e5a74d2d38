#include "TovinApp/Shell/Notifier.h"

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {
namespace {

constexpr std::size_t kBodyCharacters = 180;

bool wasActive(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ||
           state == TaskState::waiting;
}

std::map<std::string, std::string> taskInfo(const TovinTask& task) {
    return {{"task", task.id().string()}};
}

}  // namespace

Notifier::Notifier(PrototypeStore& store, std::function<void(const Uuid&)> openTask,
                   Services services)
    : store_(store), openTask_(std::move(openTask)), services_(std::move(services)) {}

Notifier::~Notifier() {
    *alive_ = false;
}

void Notifier::install() {
    if (installed_ || !services_.server || !services_.server->available()) {
        return;
    }
    installed_ = true;
    std::weak_ptr<bool> alive = alive_;
    services_.server->setClicked(
        [this, alive](const std::string& action, const std::map<std::string, std::string>& info) {
            if (const auto still = alive.lock(); still && *still) {
                clicked(action, info);
            }
        });
    for (const TaskEntry& task : store_.tasks()) {
        states_[task.id()] = task.state;
    }
    // Every change of the list gets one pass, after the change is over; changes that come
    // while a pass waits share it.
    token_ = store_.observe(PrototypeStore::Field::tasks, [this, alive] {
        const std::shared_ptr<MainExecutor>& main = store_.mainExecutor();
        if (passPending_ || !main) {
            return;
        }
        passPending_ = true;
        main->post([this, alive] {
            if (const auto still = alive.lock(); still && *still) {
                passPending_ = false;
                postNew();
            }
        });
    });
    postNew();
}

void Notifier::postNew() {
    if (!installed_) {
        return;
    }
    postEnds();
    std::vector<Uuid> waiting;
    for (const TaskEntry& entry : store_.tasks()) {
        if (entry.state == TaskState::needsYou) {
            waiting.push_back(entry.id());
        }
    }
    for (const Uuid& id : waiting) {
        // A task that needs the person is held whole.
        const TovinTask* stored = store_.storedTask(id);
        if (stored == nullptr || !stored->help) {
            continue;
        }
        const TovinTask& task = *stored;
        // The request last seen for the task is compared first: a pass over an unchanged list
        // writes no keys.
        const auto last = lastHelp_.find(task.id());
        if (last != lastHelp_.end() && last->second == *task.help) {
            continue;
        }
        lastHelp_.insert_or_assign(task.id(), *task.help);
        if (notified_.insert(helpKey(task)).second) {
            services_.server->post(helpNotice(task));
        }
    }
}

void Notifier::postEnds() {
    const bool inFront = services_.appActive && services_.appActive();
    std::vector<Uuid> ended;
    for (const TaskEntry& task : store_.tasks()) {
        const auto seen = states_.find(task.id());
        const bool active = seen != states_.end() && wasActive(seen->second);
        states_[task.id()] = task.state;
        if (!active || (task.state != TaskState::done && task.state != TaskState::failed)) {
            continue;
        }
        if (inFront && store_.selection() == SidebarItem::task(task.id())) {
            continue;  // the person is looking at it
        }
        ended.push_back(task.id());
    }
    // The notice says the task's words: read whole, after the pass over the entries.
    for (const Uuid& id : ended) {
        if (const std::optional<TovinTask> task = store_.task(id)) {
            services_.server->post(endNotice(*task));
        }
    }
}

void Notifier::clicked(const std::string& action,
                       const std::map<std::string, std::string>& userInfo) {
    const auto named = userInfo.find("task");
    const std::optional<Uuid> id =
        named != userInfo.end() ? Uuid::parse(named->second) : std::nullopt;
    if (!id) {
        return;
    }
    if (action == "approve") {
        // A locked session asks for the person first; the notice's button cannot, so the click
        // answers nothing.
        if (services_.server->sessionLocked()) {
            return;
        }
        // The notice answers the approval it showed, never a later one the person has not seen.
        const auto card = userInfo.find("approval");
        const std::optional<Uuid> approval =
            card != userInfo.end() ? Uuid::parse(card->second) : std::nullopt;
        const std::optional<TovinTask> task = store_.task(*id);
        const auto* waiting =
            task && task->help ? task->help->as<HelpRequest::ApprovalNeeded>() : nullptr;
        if (waiting != nullptr && approval && waiting->approval.id == *approval) {
            store_.approve(*id, false, approval);
            return;
        }
    }
    if (openTask_) {
        openTask_(*id);
    }
}

std::string Notifier::plain(std::string_view status) {
    std::string unmarked;
    unmarked.reserve(status.size());
    for (const char c : status) {
        if (c != '*' && c != '_' && c != '`' && c != '#' && c != '>' && c != '|') {
            unmarked.push_back(c);
        }
    }
    std::vector<std::string> pieces;
    for (std::string& piece : text::splitLines(unmarked)) {
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
    }
    const std::string line = text::joined(pieces, " ");
    if (text::characterCount(line) <= kBodyCharacters) {
        return line;
    }
    return text::prefix(line, kBodyCharacters) + "…";
}

std::string Notifier::helpKey(const TovinTask& task) {
    return task.id().string() + "-" + (task.help ? encodeJsonText(*task.help) : std::string());
}

NotificationServer::Notice Notifier::helpNotice(const TovinTask& task) {
    NotificationServer::Notice notice;
    notice.id = task.id().string();
    notice.category = "help";
    notice.userInfo = taskInfo(task);
    notice.actions = {{"default", loc("Open")}, {"open", loc("Open")}};
    if (!task.help) {
        return notice;
    }
    std::visit(
        [&](const auto& help) {
            using T = std::decay_t<decltype(help)>;
            if constexpr (std::is_same_v<T, HelpRequest::Login>) {
                notice.title = help.title();
                notice.body = "Tovin needs you to sign in to continue.";
            } else if constexpr (std::is_same_v<T, HelpRequest::Choice>) {
                notice.title = help.question;
                notice.body = task.title;
            } else if constexpr (std::is_same_v<T, HelpRequest::ApprovalNeeded>) {
                notice.category = "approval";
                notice.title = help.approval.summary;
                notice.body =
                    help.approval.details.empty() ? task.title : help.approval.details.front();
                notice.userInfo["approval"] = help.approval.id.string();
                notice.actions = {
                    {"default", loc("Open")}, {"approve", loc("Approve")}, {"open", loc("Open")}};
            } else {
                notice.title = formatText(loc("Connect %@"), {help.app});
                notice.body = help.reason.empty() ? task.title : help.reason;
            }
        },
        task.help->value());
    return notice;
}

NotificationServer::Notice Notifier::endNotice(const TovinTask& task) {
    NotificationServer::Notice notice;
    notice.id = task.id().string() + "-end";
    notice.category = "result";
    notice.title = task.state == TaskState::done ? task.title : "Couldn’t finish: " + task.title;
    notice.body = plain(task.status);
    notice.actions = {{"default", loc("Open")}, {"open", loc("Open")}};
    notice.userInfo = taskInfo(task);
    return notice;
}

}  // namespace tovin
