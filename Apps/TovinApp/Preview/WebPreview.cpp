#include "TovinApp/Preview/WebPreview.h"

#include <QUrl>
#include <QVBoxLayout>

#include <system_error>

#include "TovinApp/Preview/WebEngine.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"

namespace tovin {

namespace fs = std::filesystem;

WebPreview::Load WebPreview::decide(const std::optional<Shown>& loaded, const Url& url, int reload,
                                    bool hasPage) {
    if (loaded && loaded->url == url && loaded->reload == reload) {
        return Load::none;
    }
    const bool sameUrl = loaded && loaded->url == url;
    return sameUrl && hasPage ? Load::reloadFromOrigin : Load::load;
}

std::string WebPreview::pageAddress(const fs::path& file) {
    QUrl address;
    address.setScheme(WebEngine::scheme);
    address.setPath(QString::fromStdString(file.string()));
    return address.toString(QUrl::FullyEncoded).toStdString();
}

WebPreview::WebPreview(Url url, int reload, QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (const WebEngineParts* engine = WebEngine::parts()) {
        page_ = engine->makePage(
            this, [this] { ++finished_; },
            [](const std::string& address) { ExternalOpen::url(address); });
        box->addWidget(page_);
    }
    showPage(url, reload);
}

QWebEngineView* WebPreview::view() const {
    return page_ != nullptr ? page_->view() : nullptr;
}

void WebPreview::showPage(const Url& url, int reload) {
    const bool hasPage = page_ != nullptr && page_->hasPage();
    const Load load = decide(loaded_, url, reload, hasPage);
    if (load == Load::none) {
        return;
    }
    loaded_ = Shown{url, reload};
    ++loads_;
    if (page_ == nullptr) {
        return;
    }
    if (load == Load::reloadFromOrigin) {
        page_->reloadFromOrigin();
    } else {
        this->load(url);
    }
}

void WebPreview::load(const Url& url) {
    const fs::path file(url.filePath());
    std::error_code error;
    fs::path folder = fs::canonical(file.parent_path(), error);
    page_->load(QUrl(QString::fromStdString(pageAddress(file))), error ? fs::path() : folder);
}

}  // namespace tovin
