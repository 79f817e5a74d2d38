#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinUI/ConnectWay.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovin {

class LinkButton;

// The card that asks the person to connect an app a task needs, in the one way that app can be
// connected: a pasted key, a sign-in on the app's own page, an allow for desktop access, or, for
// an app Tovin does not know, "Open Plugins". It runs the host's connect operation, shows that it
// is working, shows the problem the operation reports, and offers "Not Now" at all times. The
// card never removes itself; the host does when the request is answered.
//
// The key is a secret: its field is masked and marked sensitive, it is trimmed and taken out of
// the field the moment "Connect" is pressed, handed to `onKey` and not kept; it reaches no log,
// trace or setting. Return presses the primary button while the focus is inside the card (a
// disabled one does nothing); the card takes no focus by itself.
//
// Threads: the main thread only. An operation is started on it; the host finishes it by calling
// the `Completion` it was given, once, from any thread: the result reaches the card through the
// main executor, and does nothing when the card is gone by then. Nothing cancels an operation,
// and none starts while one runs (the primary button is disabled meanwhile).
class ConnectCard final : public HelpCardContainer {
  public:
    using Way = ConnectWay;
    using Problem = std::optional<std::string>;
    // Reports how an operation ended: nothing on success, else a short sentence for the person.
    using Completion = std::function<void(Problem problem)>;
    // Connects by signing in on the app's page, or by allowing desktop access.
    using SignInOperation = std::function<void(Completion done)>;
    // Stores the pasted key (already trimmed) for the app.
    using KeyOperation = std::function<void(const std::string& key, Completion done)>;
    using Action = std::function<void()>;

    // What the primary button is and does, by way.
    struct Primary {
        enum class Does { runKey, runSignIn, openPlugins };
        std::string title;
        Does does = Does::openPlugins;

        friend bool operator==(const Primary&, const Primary&) = default;
    };
    static Primary primary(const Way& way, std::string_view app);
    // Whether the primary button is disabled: while working (except "Open Plugins", never), and
    // for the key way while the trimmed key is empty.
    static bool primaryDisabled(const Way& way, std::string_view key, bool working);
    // "Connect <app>", looked up and filled.
    static std::string title(std::string_view app);
    // The way's explanation under the reason.
    static std::string explanation(const Way& way, std::string_view app);
    // The line beside the progress indicator while an operation runs.
    static std::string workingText(const Way& way);

    // The card's state and rules, without a view: the key being typed, whether an operation
    // runs and the problem the last one reported. `changed` is called after every change.
    // Main thread only, like the card.
    class State {
      public:
        State(Way way, SignInOperation onSignIn, KeyOperation onKey, Action onPlugins,
              std::shared_ptr<MainExecutor> main);

        const Way& way() const { return way_; }
        const std::string& key() const { return key_; }
        bool working() const { return working_; }
        const Problem& problem() const { return problem_; }
        bool primaryEnabled() const { return !primaryDisabled(way_, key_, working_); }

        void setKey(std::string key);
        void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
        // The primary button's action; does nothing while it is disabled.
        void pressPrimary();
        // Starts `operation`: working, the old problem cleared; its completion sets the problem
        // (or clears it) and ends the work.
        void run(const SignInOperation& operation);

      private:
        void notify() const;
        void finish(Problem problem);

        Way way_;
        SignInOperation onSignIn_;
        KeyOperation onKey_;
        Action onPlugins_;
        std::shared_ptr<MainExecutor> main_;
        std::string key_;
        bool working_ = false;
        Problem problem_;
        std::function<void()> changed_;
        // Completions hold this weakly: one that arrives after the card is gone finds nothing.
        std::shared_ptr<State*> alive_;
    };

    // `main` is where completions are delivered; the views' executor (ViewTime.h) when null. With
    // neither (a bare test), a completion is applied where it is called, which must then be the
    // main thread.
    ConnectCard(std::string app, std::string reason, Way way, SignInOperation onSignIn,
                KeyOperation onKey, Action onPlugins, Action onNotNow,
                std::shared_ptr<MainExecutor> main = nullptr, QWidget* parent = nullptr);

    const State& state() const { return *state_; }
    // Null when the reason is empty.
    QLabel* reasonLabel() const { return reason_; }
    QLabel* explanationLabel() const { return explanation_; }
    // Null unless the way is key.
    QLineEdit* keyField() const { return key_; }
    // Null unless the way is key with a help page.
    LinkButton* keyHelpLink() const { return keyHelp_; }
    QWidget* problemRow() const { return problemRow_; }
    QLabel* problemLabel() const { return problem_; }
    QWidget* workingRow() const { return workingRow_; }
    QLabel* workingLabel() const { return working_; }
    QPushButton* notNowButton() const { return notNow_; }
    QPushButton* primaryButton() const { return primary_; }

  private:
    void refresh();

    std::unique_ptr<State> state_;
    Action onNotNow_;
    QLabel* reason_ = nullptr;
    QLabel* explanation_;
    QLineEdit* key_ = nullptr;
    LinkButton* keyHelp_ = nullptr;
    QWidget* problemRow_;
    QLabel* problemIcon_;
    QLabel* problem_;
    QWidget* workingRow_;
    QLabel* working_;
    QPushButton* notNow_;
    QPushButton* primary_;
};

}  // namespace tovin
