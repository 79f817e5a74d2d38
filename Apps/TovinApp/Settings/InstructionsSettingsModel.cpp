#include "TovinApp/Settings/InstructionsSettingsModel.h"

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinOska/Prompts/Prompts.h"

namespace tovin {

InstructionsSettingsModel::InstructionsSettingsModel(PrototypeStore& store) : store_(store) {}

const std::string& InstructionsSettingsModel::instructions() const {
    return store_.settings().assistant.instructions;
}

void InstructionsSettingsModel::setInstructions(const std::string& instructions) {
    TovinSettings settings = store_.settings();
    settings.assistant.instructions = instructions;
    store_.setSettings(std::move(settings));
}

std::vector<std::string> InstructionsSettingsModel::rules() const {
    return store_.settings().assistant.rules();
}

std::string InstructionsSettingsModel::style() const {
    const std::string& stored = store_.settings().assistant.workingStyle;
    return stored.empty() ? Prompts::defaultStyle() : stored;
}

void InstructionsSettingsModel::setStyle(const std::string& edited) {
    TovinSettings settings = store_.settings();
    settings.assistant.workingStyle = edited == Prompts::defaultStyle() ? std::string() : edited;
    store_.setSettings(std::move(settings));
}

bool InstructionsSettingsModel::canRestore() const {
    return !store_.settings().assistant.workingStyle.empty();
}

void InstructionsSettingsModel::restoreDefault() {
    TovinSettings settings = store_.settings();
    settings.assistant.workingStyle.clear();
    store_.setSettings(std::move(settings));
}

}  // namespace tovin
