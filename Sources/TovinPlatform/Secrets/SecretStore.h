#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// One place that keeps secrets as items addressed by a service and an account text, holding
// bytes. The keychain (TovinCore) is written over one or two of these.
//
// Every member may be called from any thread and never throws: a failure is an answer (nothing,
// false, a status that is not 0) together with lastProblem().
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // What the result of add() says: 0 is success.
    static constexpr int ok = 0;

    // The item's bytes, or nothing when there is none or it cannot be read.
    virtual std::optional<std::string> copy(std::string_view service, std::string_view account) = 0;
    // Whether the item exists, without reading its secret.
    virtual bool contains(std::string_view service, std::string_view account) = 0;
    // Stores the bytes in one step, replacing an item of the same service and account; an old
    // item stays as it was when this fails. Returns the status (ok on success).
    virtual int add(std::string_view bytes, std::string_view service, std::string_view account) = 0;
    // Removes the item; a missing item is not an error.
    virtual void erase(std::string_view service, std::string_view account) = 0;
    // A sentence on the last failure ("The keyring is locked…"), empty after a success.
    virtual std::string lastProblem() const = 0;
};

}  // namespace tovin
