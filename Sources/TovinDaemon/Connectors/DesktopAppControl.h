#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Agent/AppConnection.h"
#include "TovinCore/Task/PlacePaths.h"
#include "TovinDaemon/Connectors/AppFrames.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class DriverLink;

// The desktop-apps connector: the model lists the person's apps, reads an app's front window as
// numbered elements ("a look") and acts on it through our driver, one driver process per
// connector, started on the first call that needs it.
//
// Threads: any. The state sits behind one mutex that is never held while the driver works; calls
// of several tasks may interleave, so a look of one task may replace another's between steps.
// A call waits for the driver at most `callLimit`: past it the call fails ("The app didn’t answer
// in time"), and two such time-outs in a row restart the driver. The call's stop token ends the
// wait at once with Cancelled.
class DesktopAppControl final : public AppConnection, public AppFrames {
  public:
    struct Element {
        std::string token;
        std::string role;
        std::string label;
        bool secure = false;
        bool cell = false;
        // As the look showed it: greyed out, or a field that can't be typed into, and what it
        // held (a field's text, a drop-down's choice).
        bool disabled = false;
        bool readOnly = false;
        bool chosen = false;  // checked or selected
        std::string value;
        friend bool operator==(const Element&, const Element&) = default;
    };

    struct Look {
        std::int64_t pid = 0;
        std::int64_t window = 0;  // 0: the app had no window
        std::map<std::int64_t, Element> elements;
        friend bool operator==(const Look&, const Look&) = default;
    };

    struct Found {
        std::string bundle;  // the desktop-entry id
        std::string name;
        std::optional<std::int64_t> pid;
        friend bool operator==(const Found&, const Found&) = default;
    };

    // A failure the driver reported for one request, or a request that took too long. It never
    // leaves the connector: `call` turns it into AppError::failed or a restart of the driver.
    class DriverTrouble : public Error {
      public:
        explicit DriverTrouble(const std::string& message) : Error(message) {}
    };

    // Finds a file the model named in the task's folders.
    using FileResolver =
        std::function<std::filesystem::path(const std::string& name, std::stop_token stop)>;
    // Starts a driver process (the handshake is the connector's).
    using DriverLauncher = std::function<std::shared_ptr<DriverLink>()>;
    // Opens an app by its desktop-entry id, with a file or none, and gives the exit status of
    // the program that did it.
    using AppLauncher = std::function<int(const std::string& bundle,
                                          const std::optional<std::filesystem::path>& file)>;

    struct Options {
        DriverLauncher launch;   // our driver with "mcp" and "--direct" when empty
        Clock* clock = nullptr;  // SystemClock::shared() when null
        AppLauncher gio;         // `gio launch` of the app's desktop entry when empty
        std::function<bool(std::int64_t pid)> alive;  // kill(pid, 0) when empty
        // The program file a process runs (/proc/PID/exe when empty): an app that turns out to
        // run a terminal emulator is refused, and ended where Tovin started it.
        std::function<std::optional<std::filesystem::path>(std::int64_t pid)> executable;
        std::function<void(std::int64_t pid)> end;  // SIGTERM when empty
        // How long a process has run; none when it can't be told. Its start time in /proc when
        // empty.
        std::function<std::optional<std::chrono::seconds>(std::int64_t pid)> age;
        // The calling task's folders: the paths the model types into an app are handed to it
        // as the real ones, and the real ones in what comes back are named as the model knows
        // them. None when empty.
        std::function<std::vector<PlacePaths::Place>()> places;
    };

    static constexpr Clock::Duration callLimit = std::chrono::seconds(45);
    // How long one look waits, in short steps, for an app to show a window once opened and to
    // answer for it; past it the look says the app is still starting and the model looks again
    // (the driver's reading of a window has a bound of its own, so the look ends well inside the
    // call's limit). How long after Tovin started an app a missing window is taken as coming.
    static constexpr Clock::Duration kWindowWait = std::chrono::seconds(30);
    static constexpr Clock::Duration kStartingTime = std::chrono::seconds(90);
    // How long an app Tovin started and that has shown no window since is still taken as
    // starting: on a busy machine a large app's first window comes minutes after its start.
    static constexpr Clock::Duration kFirstWindowTime = std::chrono::seconds(300);

    explicit DesktopAppControl(FileResolver files = {});
    DesktopAppControl(FileResolver files, Options options);
    ~DesktopAppControl() override;
    DesktopAppControl(const DesktopAppControl&) = delete;
    DesktopAppControl& operator=(const DesktopAppControl&) = delete;

    // The tools that act on an app's window: every desktop-app tool but list_apps.
    static const std::set<std::string, std::less<>>& windowTools();

    std::vector<AppToolInfo> listTools(std::stop_token stop) override;
    // A path of the task's folders that the model types ("~/Shared/Task/a.ods") reaches the
    // app as the real one; the reply and the failure name the folders as the model knows them.
    std::string call(const std::string& tool, const std::string& arguments,
                     std::stop_token stop) override;
    void close() noexcept override;

    // A click or typing on an element the last look showed disabled, or typing into a read-only
    // one, is refused with the reason before anything is asked or sent; nothing otherwise.
    std::optional<std::string> refusal(const std::string& tool,
                                       const std::string& arguments) override;
    // A click on a dialog's confirming button: the labels of the window's checked or selected
    // radio buttons, check boxes, list rows and options in the last look.
    std::vector<std::string> chosenWith(const std::string& tool,
                                        const std::string& arguments) override;

    std::optional<AppFrame> latestFrame(const Uuid& task) override;
    void forget(const Uuid& task) override;

    // The last look at an app, by its id; for tests and the back end.
    std::optional<Look> lookAt(const std::string& app);

    // The driver's message for one failed request: the first non-empty line, at most 300
    // characters, or "The app didn’t respond".
    static std::string plain(const std::string& text);
    // Whether a driver message means the connection to the driver is gone.
    static bool connectionLost(const std::string& message);
    // The window to look at among list_windows' records.
    static std::optional<std::int64_t> mainWindow(const Json& windows);
    // The window among list_windows' records that shows the file `name` by its title ("b.ods -
    // LibreOffice Calc"): one whose title starts with the name first, else one that holds it.
    static std::optional<std::int64_t> fileWindow(const Json& windows, const std::string& name);
    // The element a tool call's "element" argument numbers in `look`. Throws AppError::failed.
    static Element element(const Json& arguments, const Look& look);
    // Whether the label the model gave fits the element's label.
    static bool matches(const std::string& given, const std::string& label);
    // Whether a get_window_state reply shows an open or save panel: GTK 3's file chooser, or a
    // window with a file name field, a Cancel button and one that saves or opens (GTK 4's file
    // chooser and LibreOffice's own panel have no role of their own).
    static bool isFilePanel(const Json& state);
    // The key names of a press_keys_in_app argument, however the model wrote them.
    static std::vector<std::string> keyList(const Json& keys);
    // Spreadsheet column letters: 0 is A, 26 is AA.
    static std::string columnName(std::int64_t column);
    // The element table of a get_window_state reply.
    static std::map<std::int64_t, Element> elements(const Json& state);
    // What a get_window_state reply shows of a pane that draws its content without offering it
    // to accessibility (a sheet with no cells, a canvas with nothing in it), and what the model
    // may use instead; empty when every pane offers what it shows.
    static std::string unoffered(const Json& state);
    // What the model reads of a window.
    static std::string describe(const std::string& name, const std::string& bundle,
                                const std::string& outline,
                                const std::map<std::int64_t, Element>& elements);
    static std::string filePanel(const std::string& name, const std::string& bundle,
                                 const std::map<std::int64_t, Element>& elements);

  private:
    // A file a task opened into the app: that task's looks and acts go to the file's window,
    // whichever of the app's windows has the focus, once it shows. `window` is 0 while it
    // hasn't; `before` holds the app's windows when it came, so that those opened later (its own
    // dialogs and panels) are read in front of it.
    struct Document {
        Uuid task;
        std::string file;
        std::int64_t window = 0;
        std::set<std::int64_t> before;
        // The app's windows by their titles when it was asked to open the file: an app whose
        // titles never name a file shows it in a window that is new or retitled.
        std::map<std::int64_t, std::string> prior;
    };

    struct Installed {
        Clock::TimePoint at;
        std::vector<Found> apps;
        // The driver's sentence about the apps it can't see on this desktop; empty on X11.
        std::string unseen;
    };

    std::string callFor(const std::string& tool, const Json& map, std::stop_token stop);
    // The label the model gave, or the element's own when the model gave it as the look showed
    // it (its real folders named as the model knows them).
    std::optional<std::string> labelShown(const Json& map,
                                          const std::vector<PlacePaths::Place>& places,
                                          const std::string& home);
    std::shared_ptr<DriverLink> connected(std::stop_token stop);
    std::string limited(const std::function<std::string(std::stop_token)>& operation,
                        std::stop_token stop);
    std::string dispatch(const std::string& name, const Json& arguments, std::stop_token stop);
    std::string act(const std::string& name, const Json& arguments, DriverLink& driver,
                    std::stop_token stop);
    // `opening`: a file was just opened into the app (see `open`). `opened`: the window an act
    // just opened, read in place of the one in front.
    std::string look(const std::string& bundle, const std::string& name,
                     std::optional<std::int64_t> pid, DriverLink& driver, std::stop_token stop,
                     bool opening = false, std::optional<std::int64_t> opened = std::nullopt);
    std::optional<std::int64_t> frontWindow(std::int64_t pid, DriverLink& driver,
                                            std::stop_token stop);
    // The window a look at the app reads: the front one, or the window of a file opened into it
    // (none while that hasn't shown).
    // `last`: the look's bound is over, and a file's window that its title doesn't name is
    // taken.
    std::optional<std::int64_t> lookWindow(const std::string& bundle, std::int64_t pid,
                                           DriverLink& driver, std::stop_token stop,
                                           bool last = false);
    // The app's process once it shows a window, waited for until `until` (the look's bound).
    // `opening`: the app was just asked to open a file, which starts it when it wasn't running;
    // it is then found, never started or asked for a window again (a second start of an office
    // suite makes a new empty document).
    std::int64_t open(const std::string& bundle, std::optional<std::int64_t> pid,
                      DriverLink& driver, std::stop_token stop, Clock::TimePoint until,
                      bool opening = false);
    // Starts the app; the process that runs it, or none while it is starting (D-Bus activation
    // names no process until the app has claimed its name).
    std::optional<std::int64_t> launch(const std::string& bundle, DriverLink& driver,
                                       std::stop_token stop);
    // The app's process as the driver finds it now, by what the app is.
    std::optional<std::int64_t> runningPid(const std::string& bundle, DriverLink& driver,
                                           std::stop_token stop);
    // Whether Tovin started the app a short while ago, or its process `pid` started a short
    // while ago however it was started: it may still be bringing its window up.
    bool recentlyStarted(const std::string& bundle, std::optional<std::int64_t> pid = {});
    // Whether the process still runs.
    bool alive(std::int64_t pid) const;
    // The sentence for an app whose process ended while Tovin worked on it; its look is
    // forgotten, so that the next look opens it again.
    std::string closed(const std::string& bundle, const std::string& while_);
    // The app's name as the app list gives it, else as its desktop entry does.
    std::string displayName(const std::string& bundle);
    std::vector<Found> installed(DriverLink& driver, std::stop_token stop);
    Installed listInstalled(DriverLink& driver, std::stop_token stop);
    Found find(const std::string& app, DriverLink& driver, std::stop_token stop);
    std::optional<std::string> seenApp(const std::string& app);
    std::filesystem::path openable(const std::string& path, std::stop_token stop);
    void openIn(const std::filesystem::path& file, const std::string& bundle);
    void reopen(const std::string& bundle);
    void restart();
    void pause(Clock::Duration duration, std::stop_token stop);

    const FileResolver files_;
    const Options options_;
    Clock& clock_;
    std::mutex startMutex_;  // merges concurrent starts of the driver
    std::mutex mutex_;       // guards everything below; never held while the driver works
    std::shared_ptr<DriverLink> driver_;
    std::map<std::string, Look, std::less<>> looks_;
    std::map<Uuid, AppFrame> frames_;
    std::optional<Installed> installedCache_;
    std::map<std::string, Clock::TimePoint, std::less<>> launched_;  // when Tovin started each app
    std::map<std::string, Document, std::less<>> documents_;         // by the app's id
    std::set<std::string, std::less<>> shownSinceLaunch_;  // apps whose window a look has read
    int timeoutsInARow_ = 0;
};

}  // namespace tovin
