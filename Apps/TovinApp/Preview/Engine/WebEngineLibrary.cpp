// The web engine's library: everything of the web preview that calls the engine, loaded by the
// program at its first web page (see WebEngine.h). It links Qt and the engine only; what it needs
// of the app comes in as functions.
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QQuickWindow>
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

#include "TovinApp/Preview/WebEngine.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

bool servedScheme(const QString& scheme) {
    return scheme == QLatin1String(WebEngine::scheme) || scheme == QLatin1String("data") ||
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

// A page that keeps to its own files: a clicked web or mail link is handed out, every other
// navigation away is refused.
class SealedPage final : public QWebEnginePage {
  public:
    SealedPage(QWebEngineProfile* profile, std::function<void(const std::string&)> openOutside,
               QObject* parent)
        : QWebEnginePage(profile, parent), openOutside_(std::move(openOutside)) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String(WebEngine::scheme) || scheme == QLatin1String("data") ||
            url.toString() == QLatin1String("about:blank")) {
            return true;
        }
        if (type == NavigationTypeLinkClicked &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
             scheme == QLatin1String("mailto"))) {
            openOutside_(url.toString(QUrl::FullyEncoded).toStdString());
        }
        return false;
    }

  private:
    std::function<void(const std::string&)> openOutside_;
};

// The view with its own off-the-record profile, the page's folder served through the scheme.
class EnginePage final : public WebEnginePage {
  public:
    EnginePage(QWidget* parent, std::function<void()> finished,
               std::function<void(const std::string&)> openOutside)
        : WebEnginePage(parent),
          profile_(new QWebEngineProfile(this)),
          files_(new PageFiles(this)),
          view_(new QWebEngineView(this)) {
        profile_->installUrlSchemeHandler(WebEngine::scheme, files_);
        profile_->setUrlRequestInterceptor(new LocalOnly(this));
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = profile_->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        view_->setPage(new SealedPage(profile_, std::move(openOutside), view_));
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        box->addWidget(view_);
        connect(view_, &QWebEngineView::loadFinished, this,
                [finished = std::move(finished)](bool) { finished(); });
    }

    ~EnginePage() override {
        // The page goes before its profile, as the web engine asks.
        delete view_;
    }

    void load(const QUrl& address, const fs::path& root) override {
        files_->setRoot(root);
        view_->load(address);
    }
    void reloadFromOrigin() override {
        view_->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    }
    bool hasPage() const override { return !view_->url().isEmpty(); }
    QWebEngineView* view() const override { return view_; }

  private:
    QWebEngineProfile* profile_;
    PageFiles* files_;
    QWebEngineView* view_;
};

WebEnginePage* makeEnginePage(QWidget* parent, std::function<void()> finished,
                              std::function<void(const std::string&)> openOutside) {
    return new EnginePage(parent, std::move(finished), std::move(openOutside));
}

QLoggingCategory::CategoryFilter previousCategories = nullptr;

// The engine reports its OpenGL set-up when it starts, reading the shared context that this
// library deliberately goes without; the report stays off, whatever the logging rules say.
void withoutEngineReport(QLoggingCategory* category) {
    if (previousCategories != nullptr) {
        previousCategories(category);
    }
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

}  // namespace
}  // namespace tovin

extern "C" __attribute__((visibility("default"))) const tovin::WebEngineParts*
tovinWebEngineParts();

const tovin::WebEngineParts* tovinWebEngineParts() {
    static const tovin::WebEngineParts parts = [] {
        // Before the engine's first profile, which closes the list of schemes.
        QWebEngineUrlScheme page(tovin::WebEngine::scheme);
        page.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        page.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(page);
        // Pages are drawn into the views by Qt Quick's software renderer, and the engine then
        // composites them in software too: the app's process never loads OpenGL for a page. The
        // engine would still open a throw-away OpenGL context to ask whether OpenGL may be used
        // from several threads; the check is skipped, as nothing here uses OpenGL at all.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (!qEnvironmentVariableIsSet("QT_OPENGL_NO_SANITY_CHECK")) {
            qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
        }
        tovin::previousCategories = QLoggingCategory::installFilter(&tovin::withoutEngineReport);
        return tovin::WebEngineParts{&tovin::makeEnginePage};
    }();
    return &parts;
}
