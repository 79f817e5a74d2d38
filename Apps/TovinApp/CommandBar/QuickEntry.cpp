#include "TovinApp/CommandBar/QuickEntry.h"

#include <QWidget>

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <cstdlib>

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
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"

namespace tovin {

QuickEntry::QuickEntry(PrototypeStore& store, Wiring wiring) {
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
    hotKey_.reset();
    commandBar_.reset();
    dictation_.reset();
}

void QuickEntry::mainWindowShown() {
    if (hotKey_) {
        return;
    }
    commandBar_->prewarm();
    CommandBarController* bar = commandBar_.get();
    hotKey_ = std::make_unique<GlobalHotKey>(1, XK_space, XCB_MOD_MASK_1, [bar] { bar->toggle(); });
}

}  // namespace tovin
