#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/CommandBar/BarPlacement.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinUI/Input/MicState.h"

namespace tovin {

class Dictation;
class FieldText;
class MentionSearch;
class PrototypeStore;

// The window the bar lives in, as the controller sees it. The app's is CommandPanel; tests use a
// fake that records what was asked. Every call comes on the main thread.
class CommandBarWindow {
  public:
    virtual ~CommandBarWindow() = default;
    // Sizes the window to its content and places it over `detail` (see BarPlacement).
    virtual void position(const std::optional<BarRect>& detail) = 0;
    // Raises the window and gives it the keyboard.
    virtual void present() = 0;
    virtual void orderOut() = 0;
    // Lays the content out once ahead of its first show.
    virtual void layOut() = 0;
    // Draws the window now, so a measurement ends at its first display.
    virtual void displayNow() = 0;
    // Opens the file chooser without blocking; `done` gets the chosen files, or none when the
    // person cancelled, on the main thread. The window outlives the chooser.
    virtual void chooseFiles(std::function<void(std::optional<std::vector<Url>>)> done) = 0;
};

// The quick-entry bar's one object for the whole run: the bar's text, microphone state and
// attached files, the "@" file search, the window, and what the keys do while a mention is typed.
// It starts tasks through the store and opens the main window after a request is sent.
//
// The window is made on first need (prewarm or first show) by `makeWindow` and then kept; it
// reaches the controller only through the two actions it is given, which do nothing once the
// controller is gone. Hiding keeps the unsent text and files; only a sent request clears them.
//
// Threads: the main thread only (the executor given); nothing is locked.
class CommandBarController final : public WalkthroughBar {
  public:
    enum class Change { visible, text, mic, attachments };
    // The keys the bar acts on; every other key goes to the field untouched.
    enum class Key { returnKey, tab, escape, downArrow, upArrow };
    // Modifier keys held with a key, as the window reports them.
    enum Modifier : unsigned { shift = 1, control = 2, alt = 4, meta = 8 };

    // What the window is made from: its two actions; `cancel` is Escape that reached the window,
    // `resign` is the window losing the keyboard.
    struct WindowActions {
        std::function<void()> cancel;
        std::function<void()> resign;
        // Keys pressed in the window, before the field sees them; true: used up.
        std::function<bool(int qtKey, unsigned modifiers)> keyDown;
    };
    using MakeWindow =
        std::function<std::unique_ptr<CommandBarWindow>(CommandBarController&, WindowActions)>;

    // The dictation owner name of the bar.
    static constexpr std::string_view owner = "commandBar";

    struct Services {
        std::shared_ptr<MainExecutor> main;
        MakeWindow makeWindow;
        // The shared dictation of the app's message fields; none: the microphone only shows the
        // state that push-to-talk sets.
        Dictation* dictation = nullptr;
        // Seconds on a steady clock, for measureOpen.
        std::function<double()> now;
    };

    CommandBarController(PrototypeStore& store, std::unique_ptr<MentionSearch> mentions,
                         Services services);
    ~CommandBarController() override;
    CommandBarController(const CommandBarController&) = delete;
    CommandBarController& operator=(const CommandBarController&) = delete;

    // WalkthroughBar: what the walkthrough and push-to-talk drive.
    void show() override;
    void hide() override;
    std::string text() const override { return text_; }
    void setText(std::string text) override;
    void submit() override;
    MicState mic() const override { return mic_; }
    void setMic(MicState mic) override;

    void toggle();
    // Escape that reached the window: ends the bar's own listening first, else hides.
    void cancel();
    // The window lost the keyboard: hides, unless the file chooser is open or the bar dictates.
    void resign();
    void prewarm();
    void chooseFiles();
    // Adds the file URLs not attached yet, in order; other URLs are skipped.
    void attach(const std::vector<Url>& urls);
    void setAttachments(std::vector<Url> attachments);
    void pickMention(const Url& url);
    void toggleMic();

    static std::optional<Key> key(int qtKey);
    // A key pressed in the window: acted on only with no Shift, Ctrl, Alt or Meta held.
    bool keyDown(int qtKey, unsigned modifiers);
    bool handleKey(Key key);

    // How long showing the bar takes, in seconds, for each of `runs` shows; the bar is hidden
    // after each run and 0.1 s passes between runs. `done` runs on the main thread.
    void measureOpen(int runs, std::function<void(std::vector<double>)> done);

    bool isVisible() const { return visible_; }
    const std::vector<Url>& attachments() const { return attachments_; }
    // The microphone state shown: push-to-talk's when set, else the bar's own dictation's.
    MicState shownMic() const;
    // Whether the mention list shows: a mention is typed and its search is under way or done.
    bool showsMentions() const;
    bool choosingFiles() const { return choosingFiles_; }
    MentionSearch& mentions() const { return *mentions_; }
    Dictation* dictation() const { return services_.dictation; }
    CommandBarWindow* window() const { return window_.get(); }

    // The main window's detail area, in its content's coordinates; the main window reports it.
    const std::optional<BarRect>& detailFrame() const { return detailFrame_; }
    void setDetailFrame(std::optional<BarRect> frame) { detailFrame_ = frame; }
    // Asked on each show for the detail area's current frame, when given.
    void setDetailReporter(std::function<std::optional<BarRect>()> reporter) {
        detailReporter_ = std::move(reporter);
    }
    // Called after a request is sent.
    void setOpenMainWindow(std::function<void()> open) { openMainWindow_ = std::move(open); }

    [[nodiscard]] ObserverList<Change>::Token observe(std::function<void(Change)> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void makeWindow();
    bool isDictating() const;
    void measureRun(int left, std::shared_ptr<std::vector<double>> times,
                    std::function<void(std::vector<double>)> done);

    PrototypeStore& store_;
    std::unique_ptr<MentionSearch> mentions_;
    Services services_;
    bool visible_ = false;
    std::string text_;
    MicState mic_ = MicState::off;
    std::vector<Url> attachments_;
    std::unique_ptr<CommandBarWindow> window_;
    std::optional<BarRect> detailFrame_;
    std::function<std::optional<BarRect>()> detailReporter_;
    std::function<void()> openMainWindow_ = [] {};
    bool choosingFiles_ = false;
    ObserverList<Change> observers_;
    std::shared_ptr<void> dictationToken_;
    std::shared_ptr<FieldText> field_;
    // What the window's actions and the chooser's completion hold weakly.
    std::shared_ptr<CommandBarController*> self_;
};

}  // namespace tovin
