#include "TovinApp/Preview/WebPreviews.h"

#include <optional>
#include <utility>

#include "TovinApp/Preview/PreviewWindow.h"
#include "TovinApp/Preview/WebEngine.h"
#include "TovinApp/Preview/WebPreview.h"
#include "TovinApp/Preview/WebPreviewSection.h"

namespace tovin {

TovinApp::Previews webPreviews() {
    TovinApp::Previews previews;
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
