#include "TovinApp/Plugins/ConnectAppSheetModel.h"

namespace tovin {
namespace {

std::string_view connectKeyTrimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string ConnectAppSheetModel::title() const {
    return "Connect " + app_.shownName();
}

std::string ConnectAppSheetModel::placeholder() const {
    return "Paste the key from " + app_.shownName();
}

std::optional<std::string> ConnectAppSheetModel::helpLink() const {
    if (!app_.keyHelp) {
        return std::nullopt;
    }
    return "How to get a key from " + app_.shownName();
}

std::string ConnectAppSheetModel::footer() const {
    if (const auto* command = std::get_if<CatalogApp::Command>(&app_.setup)) {
        return "Needs " + command->needs + " on this computer. The key is kept in your keyring.";
    }
    return "Tovin talks to " + app_.shownName() + "’s own server. The key is kept in your keyring.";
}

bool ConnectAppSheetModel::canConnect() const {
    return !connectKeyTrimmed(key_, " \t").empty();
}

std::string ConnectAppSheetModel::handedKey() const {
    return std::string(connectKeyTrimmed(key_, " \t\r\n"));
}

}  // namespace tovin
