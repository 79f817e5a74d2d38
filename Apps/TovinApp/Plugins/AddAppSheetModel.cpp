#include "TovinApp/Plugins/AddAppSheetModel.h"

#include <algorithm>

#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

std::string_view addAppTrimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

AddAppSheetModel::AddAppSheetModel(Services services, OnAdd onAdd)
    : services_(std::move(services)), onAdd_(std::move(onAdd)) {}

std::string AddAppSheetModel::cleanName() const {
    std::string clean = text::lowercased(addAppTrimmed(name));
    std::replace(clean.begin(), clean.end(), ' ', '-');
    return clean;
}

std::vector<std::string> AddAppSheetModel::parts() const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= command.size()) {
        const std::size_t end = std::min(command.find(' ', start), command.size());
        if (end > start) {
            pieces.push_back(command.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::optional<Url> AddAppSheetModel::url() const {
    std::optional<Url> parsed = Url::parse(addAppTrimmed(address));
    if (!parsed || parsed->scheme() != "https" || parsed->host().empty()) {
        return std::nullopt;
    }
    return parsed;
}

bool AddAppSheetModel::canAdd() const {
    if (cleanName().empty() || working_) {
        return false;
    }
    if (kind == Kind::web) {
        return url().has_value() && (access != Access::key || !secret.empty());
    }
    return !parts().empty() && (secretName.empty() || !secret.empty());
}

std::pair<ConnectorConfig, AddAppSheetModel::Secrets> AddAppSheetModel::result() const {
    ConnectorConfig config;
    config.name = cleanName();
    Secrets secrets;
    if (kind == Kind::command) {
        const std::vector<std::string> pieces = parts();
        if (!pieces.empty()) {
            config.command = pieces.front();
            config.arguments.assign(pieces.begin() + 1, pieces.end());
        }
        const std::string keyName(addAppTrimmed(secretName));
        if (!keyName.empty()) {
            config.secrets = {keyName};
            secrets[keyName] = secret;
        }
        return {config, secrets};
    }
    if (const std::optional<Url> address = url()) {
        config.url = address->string();
    }
    if (access == Access::key) {
        config.secrets = {"API_KEY"};
        secrets["API_KEY"] = secret;
    } else if (access == Access::signIn) {
        config.signIn = true;
    }
    return {config, secrets};
}

bool AddAppSheetModel::add() {
    if (!canAdd()) {
        return false;
    }
    if (kind == Kind::web && access == Access::signIn) {
        const Url address = *url();
        working_ = true;
        problem_.reset();
        services_.signIn(address, [self = shared_from_this(), address](SignInResult outcome) {
            self->working_ = false;
            bool closed = false;
            if (!outcome.tokens) {
                self->problem_ = "Couldn’t sign in: " + outcome.problem;
            } else if (!self->services_.keepTokens(*outcome.tokens, self->cleanName())) {
                self->problem_ = "Tovin couldn’t save the key in your keyring.";
            } else {
                // The name as it reads now; the address the sign-in was made with.
                ConnectorConfig config;
                config.name = self->cleanName();
                config.url = address.string();
                config.signIn = true;
                self->onAdd_(config, {});
                closed = true;
            }
            if (self->onSignInEnded_) {
                self->onSignInEnded_(closed);
            }
        });
        return false;
    }
    const auto [config, secrets] = result();
    onAdd_(config, secrets);
    return true;
}

}  // namespace tovin
