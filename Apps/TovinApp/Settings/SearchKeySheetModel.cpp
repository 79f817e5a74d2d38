#include "TovinApp/Settings/SearchKeySheetModel.h"

#include "TovinCore/Settings/Keychain.h"

namespace tovin {

SearchKeySheetModel::SearchKeySheetModel(WebSearchProvider provider, Keychain& keychain)
    : provider_(provider), keychain_(keychain) {}

std::string SearchKeySheetModel::title() const {
    const std::string label(WebSearchProviders::label(provider_));
    return WebSearchKey::exists(provider_, keychain_) ? "Change the " + label + " Key"
                                                      : "Add a " + label + " Key";
}

std::string SearchKeySheetModel::note() const {
    return "Saved in your keyring. Searches then use " +
           std::string(WebSearchProviders::label(provider_)) + ".";
}

bool SearchKeySheetModel::canSave() const {
    return key_.find_first_not_of(" \t") != std::string::npos;
}

bool SearchKeySheetModel::save() {
    if (WebSearchKey::save(key_, provider_, keychain_)) {
        return true;
    }
    failed_ = true;
    return false;
}

}  // namespace tovin
