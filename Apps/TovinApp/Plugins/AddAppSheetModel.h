#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinDaemon/Connectors/AppTokens.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

// The sheet that adds an app outside the catalogue, by the command that runs its MCP server or
// by its server's https address (with no access control, a key, or a sign-in in the browser). It
// checks the input, builds the connector entry and the secrets to keep, and hands both to its
// opener; for a sign-in it signs in first and keeps the tokens itself.
//
// Threads: the main thread only. A sign-in runs through `Services::signIn` and comes back on the
// main thread; the model is shared so that a sign-in outlives the sheet's window: when it
// succeeds after the sheet closed, the tokens are kept and the entry is still handed back.
class AddAppSheetModel : public std::enable_shared_from_this<AddAppSheetModel> {
  public:
    enum class Kind { command, web };
    enum class Access { none, key, signIn };

    using Secrets = std::map<std::string, std::string>;
    using OnAdd = std::function<void(const ConnectorConfig&, const Secrets&)>;
    struct SignInResult {
        std::optional<AppTokens> tokens;
        std::string problem;  // the failure's own sentence when there are no tokens
    };

    struct Services {
        // Signs in to the server's address and calls back on the main thread, once.
        std::function<void(const Url&, std::function<void(SignInResult)>)> signIn;
        // Keeps the tokens as the connector's "SIGN_IN" secret; false when the keyring refused.
        std::function<bool(const AppTokens&, const std::string& connector)> keepTokens;
    };

    AddAppSheetModel(Services services, OnAdd onAdd);

    Kind kind = Kind::command;
    std::string name;
    std::string command;
    std::string address;
    Access access = Access::none;
    std::string secretName;
    std::string secret;  // shared by both kinds, never trimmed

    const std::optional<std::string>& problem() const { return problem_; }
    bool working() const { return working_; }

    // The name trimmed of spaces and tabs, lower-cased, each space made "-".
    std::string cleanName() const;
    // The command split at spaces, empty pieces dropped; quotes mean nothing.
    std::vector<std::string> parts() const;
    // The address trimmed of spaces and tabs, when it is an https address.
    std::optional<Url> url() const;
    bool canAdd() const;
    // The entry and secrets a finished sheet hands back (for a sign-in, with the name as it reads
    // now).
    std::pair<ConnectorConfig, Secrets> result() const;

    // The default button: hands back at once and answers true (the sheet closes), or starts the
    // sign-in and answers false. Does nothing and answers false while `canAdd` does not hold.
    bool add();

    // Told when the sign-in ends: `closed` when the entry was handed back.
    void setOnSignInEnded(std::function<void(bool closed)> ended) {
        onSignInEnded_ = std::move(ended);
    }

  private:
    Services services_;
    OnAdd onAdd_;
    std::optional<std::string> problem_;
    bool working_ = false;
    std::function<void(bool)> onSignInEnded_;
};

}  // namespace tovin
