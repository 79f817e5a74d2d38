#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovin {

// The person's preferences and the app's switches, by dotted key ("tovin.settings",
// "tovin.chrome.enabled"), as on the platform Tovin was first written for.
//
// Values are JSON values whose types survive storage: string, boolean, integer, real, data
// (a JSON binary value, see `data`), array and dictionary. A null value cannot be stored: setting
// null removes the key, as setting nil does on the platform.
//
// Two domains are searched, in order:
//   1. the argument domain: values given as launch arguments for this run only (see
//      LaunchArguments.h). Fixed at construction, never stored.
//   2. the persistent domain: what the implementation keeps (a file, memory).
// `set` and `remove` change only the persistent domain, so a key given as a launch argument keeps
// its argument value for the whole run even after a `set`.
//
// Thread safety: every member may be called from any thread at the same time.
// Errors: `set`/`remove` throw UserDefaultsError for a value that cannot be kept, and
// implementations may throw their own errors when the change cannot be stored (see there); the
// change stays in force for this run either way, so readers agree with the writer.
class UserDefaults {
  public:
    // Told the key after its stored value changed (set to a different value, or removed).
    // Called on the thread that made the change, after it is stored, with no lock of this object
    // held, so an observer may read and write these defaults. Observers must not throw; if one
    // does, the others are still told and the first exception leaves `set`/`remove`.
    using Observer = std::function<void(const std::string& key)>;

    // Keeps an observer registered. Dropping it (destroying, reset()) unregisters it and waits
    // until no other thread is running it, so once it is gone the callback never runs again and
    // whatever it captured may be destroyed. Dropping it from inside its own callback is allowed.
    // It may outlive the defaults it came from.
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void reset();

      private:
        friend class UserDefaults;
        struct Entry;
        struct Registry;
        Subscription(std::shared_ptr<Registry> registry, std::shared_ptr<Entry> entry);

        std::shared_ptr<Registry> registry_;
        std::shared_ptr<Entry> entry_;
    };

    virtual ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The value in force: the argument domain's, else the persistent one.
    std::optional<nlohmann::json> get(const std::string& key) const;
    // The persistent domain only, ignoring launch arguments (for choices that must reflect what
    // the person saved, such as the interface language).
    std::optional<nlohmann::json> persistentValue(const std::string& key) const;

    void set(const std::string& key, const nlohmann::json& value);
    // Stores `bytes` as data (a JSON binary value).
    void setData(const std::string& key, std::string_view bytes);
    void remove(const std::string& key);

    // The same changes for the places that store a preference as the person makes it (a key
    // press, a switch): nothing is thrown, so a failed write never ends what the person was doing.
    // The change is in force for the run either way; false when it could not be kept, which the
    // store says to the person itself (FileUserDefaults posts a notice).
    bool trySet(const std::string& key, const nlohmann::json& value) noexcept;
    bool trySetData(const std::string& key, std::string_view bytes) noexcept;
    bool tryRemove(const std::string& key) noexcept;

    // Typed reads of the value in force, lenient where the platform is:
    // - boolean: a boolean; a number that is not zero; a string whose first character after
    //   leading white space, signs and zeros is one of Y y T t 1-9. Anything else, or no value:
    //   false.
    // - string: a string, or a number written out ("12", "0.5").
    // - integer: an integer that fits, a real truncated toward zero when it fits, or a string that
    //   is a whole decimal number.
    // - real: a number, or a string that is a finite decimal number.
    // - stringArray: an array whose elements are all strings.
    // - data: data only, as its bytes.
    // Otherwise nothing.
    bool boolean(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<std::string> data(const std::string& key) const;

    [[nodiscard]] Subscription observe(Observer observer);

    // The app's one store. The app sets it once at start-up (with its launch arguments), before
    // any other thread asks; until then the first call makes a FileUserDefaults at its default
    // place with no arguments. Tests use their own instances.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

  protected:
    // `arguments` is the argument domain: a JSON object, or null for none.
    explicit UserDefaults(const nlohmann::json& arguments);

    struct StoreResult {
        bool changed = false;        // observers are told only when true
        std::exception_ptr failure;  // thrown to the caller after observers were told
    };

    // The persistent domain. Called with no lock of this base class held; implementations do
    // their own locking. `store` with a null `value` removes the key; it must apply the change
    // in memory even when keeping it fails, and report that failure in the result.
    virtual std::optional<nlohmann::json> load(const std::string& key) const = 0;
    virtual StoreResult store(const std::string& key, const nlohmann::json* value) = 0;

  private:
    void finish(const std::string& key, const StoreResult& result);
    std::exception_ptr notify(const std::string& key);

    std::unique_ptr<const nlohmann::json> arguments_;
    std::shared_ptr<Subscription::Registry> observers_;
};

}  // namespace tovin
