#include "TovinMac/Preview/WebPreviews.h"

#include <optional>
#include <utility>

#include "TovinMac/Preview/PreviewWindow.h"
#include "TovinMac/Preview/WebEngine.h"
#include "TovinMac/Preview/WebPreview.h"
#include "TovinMac/Preview/WebPreviewSection.h"

namespace tovin {

TovinMacApp::Previews webPreviews() {
    TovinMacApp::Previews previews;
    previews.window = [](const std::string& value) -> QWidget* {
        return new PreviewWindow(Url::parse(value));
    };
    previews.section = [](const Url& page, int reload,
                          std::shared_ptr<MainExecutor> main) -> PageSection* {
        if (WebEngine::parts() == nullptr) {
            return nullptr;
        }
        return new WebPreviewSection(page, reload, std::move(main));
    };
    return previews;
}

}  // namespace tovin
