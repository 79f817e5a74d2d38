#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinComputer/Browser/DefaultBrowser.h"
#include "TovinComputer/Computer/LeasableComputer.h"
#include "TovinCore/Agent/Computer.h"
#include "TovinCore/Agent/FileInspector.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class DriverLink;
class FastBrowser;
class LookPicture;
class SerialQueue;
class PipedBrowser;
class PersonFiles;
struct ActionTarget;

// The computer the agent acts on: one Chromium on a private profile, reached through the
// computer-use driver. It starts the browser through the driver on first need, binds its window
// and tab, re-binds or restarts it when the driver reports it lost, and closes it; every driver
// call goes through one wrapper that turns refusals and error replies into DriverError.
//
// A look waits only for what the planner reads: its picture is taken when someone keeps or shows
// it, through the page engine's own connection on a thread of this computer's (so the driver's
// next call need not wait for it), as a JPEG `pictureWidth` wide at most.
//
// Threads: any thread may call anything. The state sits behind one mutex that is never held
// across a driver call or a pause, so the binding is read again after every wait. Pauses run on
// the injected clock and end with Cancelled on a stop (except in `close`).
class AgentComputer : public Computer, public FileInspector, public LeasableComputer {
  public:
    // Makes a new, not yet started link to the driver.
    using DriverFactory = std::function<std::shared_ptr<DriverLink>()>;
    // Sends SIGTERM to a browser process of the profile (see `endBrowser`).
    // Ends the browser of `pid`; true when it was still running (a browser that stopped
    // answering), false when it had gone already.
    using BrowserEnder = std::function<bool(int pid)>;
    // One running process of this user and its argument list (the program first).
    struct Process {
        int pid = 0;
        std::vector<std::string> arguments;
    };
    // This user's running processes; none when they can't be listed.
    using ProcessLister = std::function<std::vector<Process>()>;
    // A browser program started on its own with a DevTools pipe: its pid, and the holder of its
    // pipe (the browser quits when that goes; none for a stand-in).
    struct StartedBrowser {
        int pid = 0;
        std::shared_ptr<PipedBrowser> browser;
    };
    // Starts a browser program with `arguments` on the profile folder `profile` and relays its
    // DevTools in that folder (output discarded, not awaited beyond its first answer).
    using ProgramStarter = std::function<StartedBrowser(const std::filesystem::path& executable,
                                                        const std::vector<std::string>& arguments,
                                                        const std::filesystem::path& profile)>;

    struct Options {
        std::string profile = "tovin";
        bool freshProfile = false;
        // Where the browser saves downloads.
        std::filesystem::path downloads;
        DriverFactory makeDriver;  // default: the app's `tovin-driver`
        BrowserEnder endProcess;   // default: `endBrowser` on the profile folder
        std::function<std::vector<int>(const std::string& profile)>
            leftoverBrowsers;    // default: `leftoverBrowsers` over /proc
        Clock* clock = nullptr;  // default: the system clock
        // The person's default browser when Tovin can drive it: started on a private profile of
        // its own as the agent's browser. Default: `DefaultBrowser::current()`.
        std::function<std::optional<DefaultBrowser>()> defaultBrowser;
        ProgramStarter startProgram;  // default: `PipedBrowser::start`
        ProcessLister lister;         // finds left-over default browsers; default: /proc
        // The virtual paths of the files the calling task can see, at most `limit`, in the
        // person's folders' order ("~/Downloads/…" for downloads). Default: none.
        std::function<std::vector<std::string>(std::size_t limit)> visibleFiles;
        // The person's folders. When given, they carry out the file actions, attachments and
        // look-ups, and stand in for `visibleFiles` and `downloads` where those are not set.
        std::shared_ptr<PersonFiles> files;
    };

    // One element action run by `retryingStale`: (element reference, target id, tab id).
    using ElementBody = std::function<void(const std::string& reference, const std::string& target,
                                           const std::string& tab)>;

    // The bound browser: its process, the driver's target id of its window and the tab driven.
    struct Bound {
        std::shared_ptr<DriverLink> driver;
        std::string target;
        std::string tab;
    };

    explicit AgentComputer(Options options);
    ~AgentComputer() override;
    AgentComputer(const AgentComputer&) = delete;
    AgentComputer& operator=(const AgentComputer&) = delete;

    // A usable browser: binds first when needed (starting the driver link and the browser).
    Bound ready(std::stop_token stop);
    // Binds again to the running browser after the driver reported the route to it lost.
    void rebind(std::stop_token stop);
    // Ends the bound browser, has the driver prepare a new one, binds it and reopens the last web
    // page (`lastAddress`) when the browser had gone by itself, and that page did not need a
    // restart before. A browser still running stopped answering, and the page it showed may be
    // what stopped it: that page is never opened again by a restart, and the next look says so.
    void restartBrowser(std::stop_token stop);
    // Ends the driver link, and with `quitBrowser` the browser too. Never fails.
    void close(bool quitBrowser);
    // The widest a page picture is taken.
    static constexpr int pictureWidth = 1024;

    // The last page picture taken (or that a browser-state reply carried).
    std::optional<Bytes> screenshot() const;
    // A picture of the bound tab taken now, on the calling thread; the last one when no browser
    // is bound or none can be taken.
    std::optional<Bytes> freshPicture(std::stop_token stop);
    // The address reopened by a restart: the page last seen. Set by observation.
    void setLastAddress(std::optional<std::string> address);
    // The pid of the bound browser, if any.
    std::optional<int> boundPid() const;

    // What the agent sees: the bound tab's page with the task's files and its last file read, or
    // the closed snapshot when no browser is bound (none is started here). A route the driver
    // reports lost is re-bound, else the browser restarted, and the state asked once more.
    ScreenSnapshot observe(std::stop_token stop) override;

    // Carries out one planned action on the browser or the person's files. Connector, command
    // and browse actions belong to other computers and fail with a sentence saying so; every
    // action but a file look (read, readPart, list, find) clears the calling task's last read.
    void perform(const ComputerAction& action, std::stop_token stop) override;

    // Types `text` into the field `reference` with "browser_type" (`page` plus the typing entries,
    // which win). Replacing a field the driver can't clear types again without "replace" when the
    // last observation saw it empty, else fails with "Couldn’t clear that field".
    void type(const std::string& text, const std::string& reference, bool replacing,
              const Json& page, DriverLink& driver, std::stop_token stop);
    // Runs `body` on the target's element; when the driver reports the reference stale or its
    // route lost, finds the same element again (same position among the elements of its label and
    // role, on a page that looks the same) and runs `body` once more. Otherwise throws
    // ComputerError pageChanged or noTarget, or the body's error.
    void retryingStale(const ActionTarget& target, const ElementBody& body, std::stop_token stop);

    // Types the person's sign-in into the form of the page shown: the user name into the nearest
    // entry field before the first password field (when both are there), the password into that
    // field, then with `submit` a line feed. A form already filled in is reloaded first. Nothing
    // is typed unless the page is of exactly `origin` (Url::origin: the scheme, host and port of
    // the page the person was shown; an empty one matches no page), before and after any reload:
    // otherwise SecureLoginError pageChanged. Throws SecureLoginError noPasswordField without a
    // password field. Nothing of the credentials is kept or logged.
    void signIn(const std::string& username, const std::string& password, bool submit,
                const std::string& origin, std::stop_token stop);

    // Copies the person's attached files into the task's folder (or Attachments/<ID8> of the
    // shared folders) and returns the virtual paths the model sees them under, in order. A file
    // whose allocated size exceeds `limitBytes` throws UploadError tooLarge (earlier copies stay).
    // A name taken by other content gets the next free name ("report 2.pdf"); the same bytes
    // reuse the file there.
    std::vector<std::string> attach(const std::vector<std::filesystem::path>& files,
                                    const Uuid& taskID, std::int64_t limitBytes,
                                    std::stop_token stop = {});

    // FileInspector, answered from the person's folders; `fileText` gives the first 4,000
    // characters and may read the downloads.
    std::vector<std::string> listFiles(const std::string& folder, std::stop_token stop) override;
    std::string fileText(const std::string& path, std::stop_token stop) override;
    std::map<std::string, std::string> fileDigests(const std::string& folder,
                                                   std::stop_token stop) override;
    // "Tovin’s browser is closed" with the task's files; `filesSnapshot` is the same.
    ScreenSnapshot closedSnapshot();
    ScreenSnapshot filesSnapshot() override { return closedSnapshot(); }
    // The element reference for a target: its own, else the first element of the last snapshot
    // with that exact label (and role, when named). Throws ComputerError::noTarget.
    std::string ref(const ActionTarget& target) const;
    // The reference of the first text field of the last snapshot. Throws ComputerError::noTarget.
    std::string focusedField() const;
    // The virtual path of a download that arrived since `before` was listed (finished: not
    // ".crdownload" or ".part"), polled 40 times 0.5 s apart; nothing when none came.
    std::optional<std::string> arrived(const std::set<std::string>& before, std::stop_token stop);
    // The snapshot id of a reference: its text before the first ":".
    static std::string snapshotID(const std::string& reference);
    // The last file text the calling task read (shown in its snapshots); nothing clears it.
    void setLastRead(std::optional<std::pair<std::string, std::string>> read);
    // Snapshots by snapshot id, the last few observed.
    std::map<std::string, ScreenSnapshot> recent() const;
    std::map<std::string, std::string> fieldValues() const;

    // The page engine on the bound tab of the agent's browser, held and shared while its session
    // stays open. Connects to the DevTools relay of the profile the bound browser runs on (the
    // driver's, or this computer's own for the default browser), 25 attempts 0.2 s apart; then
    // DriverError "Couldn’t connect to the browser".
    std::shared_ptr<FastBrowser> browserTab(std::stop_token stop);
    // Brings the bound browser's window to the front.
    void showBrowser(std::stop_token stop);
    // Minimises the bound browser's window (`away`), or shows it again behind the app's window.
    // Nothing when no browser is bound: none is started for it.
    void keepBrowserAway(bool away, std::stop_token stop);

    // The page arguments of a tool call aimed at the bound tab; `extra` wins on a clash.
    static Json args(const std::string& target, const std::string& tab, const Json& extra);
    // What a look asks the driver for: the page's outline, without a picture.
    static Json lookArguments(const std::string& target, const std::string& tab);
    // The window area of one "browser_windows" entry (width × height; missing counts as 0).
    static double area(const Json& window);
    // Sends SIGTERM to `pid` only when it is a process other than this one and the whole system
    // (pid > 1) and its command line still names `profile` (a recycled id is never hit). True
    // when the signal went.
    static bool endBrowser(int pid, const std::filesystem::path& profile);

    // One driver tool call through the wrapper: the reply's structured object, or DriverError
    // (refused for a refusal object or "effect" "refused", failed for a reply flagged as an error).
    Json call(DriverLink& driver, const std::string& tool, const Json& arguments,
              std::stop_token stop);

    // The marker the driver writes into every profile folder it made.
    static constexpr const char* profileMarker = ".tovin-driver-owned-profile.json";

    // The driver-made profile: "TovinDriver/BrowserProfiles/<name>" beside the app's own data
    // folder. Does not touch the disk.
    static std::filesystem::path profileFolder(const std::string& name);
    // Whether the driver has made (and marked) that profile.
    static bool profileExists(const std::string& name);

    // Rewrites the profile's "Default/Preferences" so the browser saves downloads into
    // `downloads` without asking and shows no prompts that would stand in the agent's way; every
    // other preference keeps its value. With `fresh` the profile's browsing state ("Default") is
    // deleted first. Throws FileError when a folder can't be made or the file can't be written
    // (the old file then stays as it was).
    static void prepareProfile(const std::filesystem::path& folder,
                               const std::filesystem::path& downloads, bool fresh);
    static void prepareProfile(const std::string& name, const std::filesystem::path& downloads,
                               bool fresh);

    // Reads /proc: this user's processes and their arguments, exactly as they were given.
    static ProcessLister systemLister();

    // The ids of this user's processes whose argument list holds `arguments` one right after
    // another, each equal byte for byte (no pattern: a "+" or "(" in a path is itself), in the
    // lister's order; this process never. A command line rewritten as one text (Chromium's main
    // process does) counts when it holds them joined by blanks, bounded by blanks. Never fails: an
    // empty list when the lister finds none.
    static std::vector<int> leftovers(const std::vector<std::string>& arguments,
                                      const ProcessLister& lister = systemLister());
    // Browsers the driver started on the profile `name`: "--user-data-dir=" and the profile's
    // folder, then "--no-first-run". A browser on another home's profile of the same name is
    // not one of them.
    static std::vector<int> leftoverBrowsers(const std::string& name,
                                             const ProcessLister& lister = systemLister());

  private:
    struct BrowserBinding {
        int pid = 0;
        std::string target;
        std::string tab;
        std::filesystem::path profile;  // the folder the browser runs on
    };
    struct Launched {
        int pid = 0;
        std::filesystem::path profile;
    };

    Launched launchBrowser(DriverLink& driver, std::stop_token stop);
    int launchDefault(const DefaultBrowser& browser, DriverLink& driver, std::stop_token stop);
    int mainWindow(int pid, DriverLink& driver, std::stop_token stop);
    void pause(Clock::Duration duration, std::stop_token stop);
    Json prepareArguments() const;
    Json browserState(DriverLink& driver, std::stop_token stop);
    // The picture of a look at `tab`, taken when asked on this computer's picture thread.
    std::shared_ptr<LookPicture> lookPicture(const std::string& tab);
    std::optional<Bytes> takePicture(const std::string& tab, std::stop_token stop);
    // The page engine on the bound tab (see `browserTab`), binding nothing.
    std::shared_ptr<FastBrowser> engineFor(const Bound& bound, std::stop_token stop);
    void startPictures();
    void endPictures();
    // Follows the driver to a new tab when a reply says it replaced the bound one.
    void followTab(const Json& reply);
    // Lets the browser save downloads into the downloads folder (or refuses them again).
    // Lets the browser save downloads, or stops it; allowed for the element `ref` a download step
    // clicks, the browser keeps only the file of its link.
    void allowDownloads(bool allow, const Bound& bound, std::stop_token stop,
                        const std::string& ref = {});
    void appendFiles(ScreenSnapshot& snapshot) const;
    std::vector<std::string> visible(std::size_t limit) const;
    PersonFiles& files() const;
    void performFile(const FileOperation& operation, std::stop_token stop);
    void pressKey(const std::string& key, const Bound& bound, std::stop_token stop);
    // Keeps in mind that a card number was typed in this run (13 to 19 digits passing the Luhn
    // check), from which on the browser's held requests are looked at after every press.
    void noteCard(std::string_view typed);
    // After a press's consequences settled: throws CardDetailsHeld when the browser holds requests
    // carrying card details typed in this run; its settle lets them go or refuses them.
    void checkHeldCards(const Bound& bound, std::stop_token stop);
    void download(const ComputerAction& action, const Bound& bound, std::stop_token stop);
    std::optional<std::pair<std::string, std::string>> currentBrowser() const;

    Options options_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<DriverLink> driver_;
    std::optional<BrowserBinding> browser_;
    std::optional<Bytes> lastScreenshot_;
    std::optional<std::string> lastAddress_;
    // The pages shown when the browser had to be restarted, and what the next look must say.
    std::set<std::string> restartedOn_;
    std::optional<std::string> restartNote_;
    std::shared_ptr<FastBrowser> fast_;
    // The default browser this computer started: the holder of its DevTools pipe.
    std::shared_ptr<PipedBrowser> ownBrowser_;
    std::optional<ScreenSnapshot> lastSnapshot_;
    std::map<std::string, ScreenSnapshot> recent_;
    std::map<Uuid, std::pair<std::string, std::string>> reads_;
    std::map<std::string, std::string> fieldValues_;
    bool cardTyped_ = false;  // a card number was typed in this run
    // What a picture being taken holds of this computer (emptied when it ends), and the thread
    // pictures are taken on (ended first of all, in the destructor).
    struct Pictures;
    std::shared_ptr<Pictures> pictures_;
    std::unique_ptr<SerialQueue> pictureQueue_;
};

}  // namespace tovin
