#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "../Settings/SettingsFixture.h"
#include "Support/TempDir.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"

namespace tovin::test {

// The settings window's surroundings for the Assistant part: the settings fixture, the online
// keys over its in-memory keyring, a trace switch that only records, and a catalogue given by the
// test.
struct AssistantFixture : SettingsFixture {
    AssistantFixture() {
        services.onlineKeys = &keys;
        services.checkPause = [](std::chrono::duration<double>, std::stop_token) {};
        services.trace.isRelease = [this] { return release; };
        services.trace.isOn = [this] { return traceOn; };
        services.trace.set = [this](bool on) {
            traceOn = on;
            traceSets.push_back(on);
        };
        services.trace.folder = [this] { return home.path() / "Logs" / "Tovin"; };
        services.openFolder = [this](const std::filesystem::path& folder) {
            openedFolders.push_back(folder);
        };
    }

    void editAssistant(const std::function<void(AssistantSettings&)>& edit) {
        TovinSettings settings = store->settings();
        edit(settings.assistant);
        store->setSettings(std::move(settings));
    }

    OnlineAssistantKey keys{keychain};
    TempDir home;
    bool release = false;
    bool traceOn = false;
    std::vector<bool> traceSets;
    std::vector<std::filesystem::path> openedFolders;
};

}  // namespace tovin::test
