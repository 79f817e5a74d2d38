#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TovinApp/Connect/AppConnector.h"
#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinUI/ConnectWay.h"

namespace tovin {

class PrototypeStore;
class UserDefaults;

// The connector as the help cards use it: each call works off the main thread and calls `done`
// on the main thread with the outcome. The app's is the app connector; tests use a fake.
class HelpConnector {
  public:
    using Problem = std::optional<std::string>;  // none: connected

    virtual ~HelpConnector() = default;
    // Connects the app by the name the task gave.
    virtual void connect(std::string name, std::function<void(Problem)> done) = 0;
    // Stores a pasted key for the app and connects it.
    virtual void save(std::string key, std::string name, std::function<void(Problem)> done) = 0;
    // Connects an app of the catalogue named in a choice answer.
    virtual void connect(CatalogApp app, std::function<void(AppConnector::Outcome)> done) = 0;

    // Through the app connector, whose `later` runs each call on a thread of its own and posts
    // the result to its main executor. The connector must outlive the calls.
    static std::shared_ptr<HelpConnector> through(AppConnector& connector);
};

// What the help card of a waiting task does when the person acts: every answer goes to the store
// for the task it was made for, an approval is answered by its own id (so a click on a card whose
// approval has ended answers nothing), a standing "Always Allow" is written before the approval,
// and a connection's answer is sent once the connector is done — also after the page closed,
// since the actions hold the store's lifetime, not the page.
//
// Threads: the main thread only.
class HelpActions {
  public:
    // The standing approvals go to `defaults`.
    HelpActions(PrototypeStore& store, Uuid task, std::shared_ptr<HelpConnector> connector,
                std::shared_ptr<UserDefaults> defaults);

    // The answers sent on the person's behalf; fixed English, never translated.
    static constexpr std::string_view noPreference = "No preference, you decide";
    static std::string connectedFromCard(std::string_view name);
    static std::string notNowAnswer(std::string_view name);
    static std::string connectedFromChoice(std::string_view name);
    static std::string failedFromChoice(std::string_view sentence);
    // What the sign-in card says when nothing was typed because the page had moved on.
    static constexpr std::string_view pageChangedProblem = "The page changed before you signed in.";

    const Uuid& task() const { return task_; }

    // Sign-in card. `problem`, when given, is called on the main thread with what the card
    // should say when nothing was typed because the page changed.
    void signIn(const std::string& username, const std::string& password,
                std::function<void(const std::string& problem)> problem = nullptr) const;
    void declineSignIn() const;

    // Choice card: a picked or typed answer; one that asks to connect a catalogue app connects it
    // and answers with the outcome, one whose app needs a key opens Plugins and answers nothing.
    void choose(const std::string& option, const std::string& question) const;
    void dismiss(const std::string& question) const;

    // Approval card. "Always Allow" is offered only for kinds that may stand (`showsAlways`).
    static bool showsAlways(Approval::Kind kind) { return Approval::allowsAlways(kind); }
    // The project holding the task, for an approval that names no destination of its own.
    std::optional<std::string> destination() const;
    void approve(const Approval& approval) const;
    void decline(const Approval& approval) const;
    void always(const Approval& approval) const;
    // The card came on screen / left it: it names this task as the one a spoken answer acts on,
    // and lets go of it only while it still names this task.
    void shown() const;
    void hidden() const;

    // Connect card, for the app name the task gave.
    struct Connect {
        std::string name;      // the catalogue's name, else the task's wording
        std::string question;  // "Connect Google Calendar"
        ConnectWay way;
    };
    static Connect connectCard(std::string_view app);
    // Sign in (or allow): `done` gets the problem for the card to show, none once connected (the
    // answer is sent first).
    void connect(const std::string& app, std::function<void(HelpConnector::Problem)> done) const;
    void saveKey(const std::string& key, const std::string& app,
                 std::function<void(HelpConnector::Problem)> done) const;
    void openPlugins() const;
    void notNow(const std::string& app) const;

  private:
    PrototypeStore& store_;
    Uuid task_;
    std::shared_ptr<HelpConnector> connector_;
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace tovin
