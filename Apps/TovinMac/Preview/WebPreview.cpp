#include "TovinMac/Preview/WebPreview.h"

#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <system_error>
#include <utility>

#include "TovinPlatform/Desktop/ExternalOpen.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

bool servedScheme(const QString& scheme) {
    return scheme == QLatin1String(WebPreview::scheme) || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob");
}

// Serves the files of one folder: a regular file whose real path (links resolved) lies inside
// the folder's real path, nothing else.
class PageFiles final : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void setRoot(fs::path root) { root_ = std::move(root); }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const fs::path asked(job->requestUrl().path(QUrl::FullyDecoded).toStdString());
        std::error_code error;
        const fs::path real = fs::canonical(asked, error);
        if (error || root_.empty() || !fs::is_regular_file(real, error) || error) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const auto [rootEnd, realAt] =
            std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
        if (rootEnd != root_.end() || realAt == real.end()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto* file = new QFile(QString::fromStdString(real.string()), job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file->fileName());
        job->reply(type.name().toUtf8(), file);
    }

  private:
    fs::path root_;
};

// Nothing leaves for the network or another scheme: only the page's own files and data the page
// made itself.
class LocalOnly final : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!servedScheme(info.requestUrl().scheme())) {
            info.block(true);
        }
    }
};

// A page that keeps to its own files: a clicked web or mail link opens outside the app, every
// other navigation away is refused.
class SealedPage final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String(WebPreview::scheme) || scheme == QLatin1String("data") ||
            url.toString() == QLatin1String("about:blank")) {
            return true;
        }
        if (type == NavigationTypeLinkClicked &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
             scheme == QLatin1String("mailto"))) {
            ExternalOpen::url(url.toString(QUrl::FullyEncoded).toStdString());
        }
        return false;
    }
};

}  // namespace

// The view's own off-the-record profile with the page's folder served through the scheme.
class PageProfile final : public QObject {
  public:
    explicit PageProfile(QObject* parent) : QObject(parent), profile_(new QWebEngineProfile(this)) {
        files_ = new PageFiles(this);
        interceptor_ = new LocalOnly(this);
        profile_->installUrlSchemeHandler(WebPreview::scheme, files_);
        profile_->setUrlRequestInterceptor(interceptor_);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = profile_->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    }

    QWebEngineProfile* profile() const { return profile_; }
    void setRoot(fs::path root) { files_->setRoot(std::move(root)); }

  private:
    QWebEngineProfile* profile_;
    PageFiles* files_ = nullptr;
    LocalOnly* interceptor_ = nullptr;
};

void WebPreview::registerScheme() {
    QWebEngineUrlScheme page(scheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    page.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(page);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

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
    address.setScheme(scheme);
    address.setPath(QString::fromStdString(file.string()));
    return address.toString(QUrl::FullyEncoded).toStdString();
}

WebPreview::WebPreview(Url url, int reload, QWidget* parent)
    : QWidget(parent), profile_(new PageProfile(this)), view_(new QWebEngineView(this)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    view_->setPage(new SealedPage(profile_->profile(), view_));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    box->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) { ++finished_; });
    showPage(url, reload);
}

WebPreview::~WebPreview() {
    // The page goes before its profile, as the web engine asks.
    delete view_;
}

void WebPreview::showPage(const Url& url, int reload) {
    const bool hasPage = !view_->url().isEmpty();
    const Load load = decide(loaded_, url, reload, hasPage);
    if (load == Load::none) {
        return;
    }
    loaded_ = Shown{url, reload};
    ++loads_;
    if (load == Load::reloadFromOrigin) {
        view_->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    } else {
        this->load(url);
    }
}

void WebPreview::load(const Url& url) {
    const fs::path file(url.filePath());
    std::error_code error;
    fs::path folder = fs::canonical(file.parent_path(), error);
    profile_->setRoot(error ? fs::path() : folder);
    view_->load(QUrl(QString::fromStdString(pageAddress(file))));
}

}  // namespace tovin
