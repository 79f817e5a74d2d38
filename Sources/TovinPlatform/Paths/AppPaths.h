#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovin {

// Where Tovin keeps its things, following the XDG base-directory rules:
//   applicationSupport()  $XDG_DATA_HOME/Tovin    (else ~/.local/share/Tovin): database, tasks...
//   config()              $XDG_CONFIG_HOME/tovin  (else ~/.config/tovin): the user defaults
//   logs()                $XDG_STATE_HOME/Tovin   (else ~/.local/state/Tovin): the trace
//   caches()              $XDG_CACHE_HOME/Tovin   (else ~/.cache/Tovin)
//   portalRestoreToken()  $XDG_DATA_HOME/TovinDriver/portal-restore-token: the screen portal's
//                         answer, kept by the driver once the person allowed screen control
// An XDG variable that is unset, empty or relative is ignored, as the rules require. Nothing is
// created here; writers make the folders they need with files::createPrivateDirectories.
//
// A plain value, cheap to copy. `current()` is the process-wide one, read from the environment on
// first use; tests replace it with an `Override` so code that asks `current()` never sees the real
// home. Any thread may call `current()`.
class AppPaths {
  public:
    // Looks up an environment variable; nothing when it is unset.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // Every folder at its default place below `home`, as if no XDG variable were set.
    static AppPaths underHome(const std::filesystem::path& home);
    // From the given variables; HOME when absolute, else the account's home from the password
    // database. Throws tovin::Error when there is no home at all.
    static AppPaths fromEnvironment(const Environment& environment);
    // From this process's environment.
    static AppPaths fromEnvironment();

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& applicationSupport() const { return applicationSupport_; }
    const std::filesystem::path& config() const { return config_; }
    const std::filesystem::path& logs() const { return logs_; }
    const std::filesystem::path& caches() const { return caches_; }
    const std::filesystem::path& portalRestoreToken() const { return portalRestoreToken_; }

    bool operator==(const AppPaths&) const = default;

    static AppPaths current();

    // A helper program shipped with Tovin ("tovin-driver", "tovin-bridge"): the file in
    // ../libexec/tovin/ from the running program's folder when one is there (an installed app),
    // else the path beside the running program (a build tree). Not checked for being executable.
    static std::filesystem::path helper(const std::string& name);

    // Makes `paths` the current ones until destroyed (see below).
    class Override;

  private:
    AppPaths() = default;

    std::filesystem::path home_;
    std::filesystem::path applicationSupport_;
    std::filesystem::path config_;
    std::filesystem::path logs_;
    std::filesystem::path caches_;
    std::filesystem::path portalRestoreToken_;
};

// Makes `paths` the current ones until destroyed, then restores what was current before.
// Overrides nest; destroy them in reverse order of creation.
class AppPaths::Override {
  public:
    explicit Override(const AppPaths& paths);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

  private:
    std::optional<AppPaths> previous_;
};

}  // namespace tovin
