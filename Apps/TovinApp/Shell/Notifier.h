#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class PrototypeStore;

// Where desktop notices go: the desktop's notification server, or a fake in tests.
//
// Threads: the main thread only; clicks are reported there.
class NotificationServer {
  public:
    struct Notice {
        std::string id;        // ours: a task's id text, or that followed by "-end"
        std::string category;  // "approval", "help" or "result"
        std::string title;
        std::string body;  // plain text; the server escapes it where it reads markup
        // The buttons, by action id and title, after the click on the notice ("default").
        std::vector<std::pair<std::string, std::string>> actions;
        // Handed back with each click on this notice: "task", and "approval" for an approval.
        std::map<std::string, std::string> userInfo;

        friend bool operator==(const Notice&, const Notice&) = default;
    };
    using Clicked =
        std::function<void(const std::string& action, const std::map<std::string, std::string>&)>;

    virtual ~NotificationServer() = default;

    // Whether notices can be shown at all (a server runs, or can be started by the bus).
    virtual bool available() = 0;
    // A newer notice with the same `id` replaces the older one on screen.
    virtual void post(const Notice& notice) = 0;
    // Who is told of the person's clicks; set once, before the first post.
    virtual void setClicked(Clicked clicked) = 0;
    // Whether the desktop session is locked now (an approval waits until it is not).
    virtual bool sessionLocked() = 0;
};

// Turns changes of the store's task list into desktop notices: one when a task starts to need the
// person (each distinct help request once), one when a task that was under way ends as done or
// failed. "Approve" on an approval's notice answers that very approval, and only while the task
// still waits for it; every other click brings the task up in the main window.
//
// Threads: the main thread only. A change of the task list posts one posting pass to the store's
// executor; a pass that comes after the notifier is gone does nothing.
class Notifier {
  public:
    struct Services {
        std::shared_ptr<NotificationServer> server;
        // Whether the app is in front (an ended task the person is looking at posts nothing).
        std::function<bool()> appActive;
    };

    // `openTask` selects the task, opens the main window and brings the app to the front.
    Notifier(PrototypeStore& store, std::function<void(const Uuid&)> openTask, Services services);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Seeds the states of the tasks already listed (those that already ended post nothing),
    // starts watching the store and runs the first posting pass. Without a server it does
    // nothing, now or later. Called once.
    void install();

    // One pass over the task list: ended tasks first, then help requests not yet announced.
    void postNew();
    // A click on one of our notices (`action` "default" for the notice itself).
    void clicked(const std::string& action, const std::map<std::string, std::string>& userInfo);

    // A status as one short line: no Markdown marks (* _ ` # > |), its lines joined by one space
    // with empty ones dropped, at most 180 characters and then "…".
    static std::string plain(std::string_view status);
    // The key under which a task's help request is announced once.
    static std::string helpKey(const TovinTask& task);
    // The notice for a task's help request and for its end.
    static NotificationServer::Notice helpNotice(const TovinTask& task);
    static NotificationServer::Notice endNotice(const TovinTask& task);

  private:
    void postEnds();

    PrototypeStore& store_;
    std::function<void(const Uuid&)> openTask_;
    Services services_;
    bool installed_ = false;
    bool passPending_ = false;
    std::set<std::string> notified_;
    std::map<Uuid, TaskState> states_;
    std::map<Uuid, HelpRequest> lastHelp_;
    ObserverList<>::Token token_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovin
