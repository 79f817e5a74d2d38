#include "TovinApp/CommandBar/QuickEntry.h"

#include <QWidget>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "TovinApp/CommandBar/CommandBarController.h"
#include "TovinApp/CommandBar/CommandPanel.h"
#include "TovinApp/CommandBar/GlobalHotKey.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/HomeFileQuery.h"
#include "TovinPlatform/Desktop/PortalShortcut.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"

namespace tovin {

QuickEntry::QuickEntry(PrototypeStore& store, Wiring wiring) : defaults_(wiring.defaults) {
    std::shared_ptr<UserDefaults> defaults = wiring.defaults;
    auto voice = std::make_shared<LiveVoiceInput>(
        wiring.main,
        [defaults] {
            return defaults ? LiveTranscriber::speechLocale(*defaults) : std::string("en-US");
        },
        std::make_shared<Microphone>());
    dictation_ = std::make_unique<Dictation>(
        Dictation::Services{std::move(voice), dictationTidying(wiring.main), {}});

    const char* home = std::getenv("HOME");
    auto mentions = std::make_unique<MentionSearch>(wiring.main, HomeFileQuery::maker(wiring.main),
                                                    home != nullptr ? home : "/");
    CommandBarController::Services services;
    services.main = wiring.main;
    services.dictation = dictation_.get();
    services.makeWindow = CommandPanel::maker(std::move(wiring.mainWindow), soundSettingsOpener());
    commandBar_ =
        std::make_shared<CommandBarController>(store, std::move(mentions), std::move(services));
    commandBar_->setDetailReporter(std::move(wiring.detailFrame));
    commandBar_->setOpenMainWindow(std::move(wiring.openMain));
}

QuickEntry::~QuickEntry() {
    portalKey_.reset();
    hotKey_.reset();
    commandBar_.reset();
    dictation_.reset();
}

void QuickEntry::mainWindowShown() {
    if (keyGiven_) {
        return;
    }
    keyGiven_ = true;
    commandBar_->prewarm();
    chooseKey(defaults_ ? CommandBarKey::chosen(*defaults_)
                        : std::string(CommandBarKey::defaultChord));
}

void QuickEntry::chooseKey(const std::string& chord) {
    if (defaults_ && chord != CommandBarKey::chosen(*defaults_)) {
        defaults_->set(CommandBarKey::defaultsKey, chord);
    }
    CommandBarController* bar = commandBar_.get();
    // The portal's answer comes later (the desktop may ask the person): it updates the status
    // that Keyboard settings and the welcome window read.
    keyStatus_ = CommandBarKey::install(
        chord,
        CommandBarKey::Installer::standard([bar] { bar->toggle(); }, hotKey_, portalKey_,
                                           [this](CommandBarKey::State now) {
                                               if (keyStatus_.way == CommandBarKey::Way::portal) {
                                                   keyStatus_.state = now;
                                               }
                                           }));
}

void QuickEntry::toggleBar() {
    commandBar_->toggle();
}

}  // namespace tovin
