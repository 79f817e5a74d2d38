#include "TovinApp/Plugins/ImportAppsSheetModel.h"

#include "TovinDaemon/Connectors/AppName.h"

namespace tovin {

ImportAppsSheetModel::ImportAppsSheetModel(std::vector<MCPImport::Found> found)
    : found_(std::move(found)) {
    for (const MCPImport::Found& entry : found_) {
        chosen_.insert(entry.id());
    }
}

void ImportAppsSheetModel::setChosen(const std::string& id, bool on) {
    if (on) {
        chosen_.insert(id);
    } else {
        chosen_.erase(id);
    }
}

std::vector<MCPImport::Found> ImportAppsSheetModel::chosen() const {
    std::vector<MCPImport::Found> picked;
    for (const MCPImport::Found& entry : found_) {
        if (chosen_.contains(entry.id())) {
            picked.push_back(entry);
        }
    }
    return picked;
}

std::string ImportAppsSheetModel::title(const MCPImport::Found& entry) {
    return appName(entry.config.name);
}

std::string ImportAppsSheetModel::detail(const MCPImport::Found& entry) {
    return "From " + entry.source + (entry.secrets.empty() ? "" : ", keys go to your keyring");
}

}  // namespace tovin
