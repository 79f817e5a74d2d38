#include "TovinApp/Preview/PreviewWindow.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <unistd.h>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "TovinApp/Preview/WebEngine.h"
#include "TovinApp/Preview/WebPreview.h"
#include "TovinComputer/Office/OfficeConverter.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

QString previewText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string previewLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A folder of our own in the temporary folder (0700, a fresh name), removed with the last copy.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "tovin-preview-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code error;
            fs::remove_all(path_, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

bool officeType(const std::string& mime) {
    static const char* const prefixes[] = {"application/vnd.openxmlformats-officedocument.",
                                           "application/vnd.oasis.opendocument.",
                                           "application/msword",
                                           "application/vnd.ms-excel",
                                           "application/vnd.ms-powerpoint",
                                           "application/rtf"};
    for (const char* prefix : prefixes) {
        if (mime.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

QWidget* missingState(QWidget* parent) {
    auto* state = new QWidget(parent);
    state->setObjectName("fileNotFound");
    auto* box = new QVBoxLayout(state);
    box->addStretch(1);
    auto* symbol = new QLabel(state);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(Symbol::pixmap("doc.questionmark", 40, qColor(Palette::secondaryText()),
                                     state->devicePixelRatioF()));
    box->addWidget(symbol);
    auto* title = new QLabel(previewText(loc("File not found")), state);
    title->setObjectName("missingTitle");
    title->setAlignment(Qt::AlignCenter);
    title->setFont(qFont(Typography::preferred(TextStyle::title3)));
    box->addWidget(title);
    auto* detail = new QLabel(previewText(loc("It may have been moved or deleted.")), state);
    detail->setAlignment(Qt::AlignCenter);
    setTextColor(detail, qColor(Palette::secondaryText()));
    box->addWidget(detail);
    box->addStretch(1);
    return state;
}

}  // namespace

PreviewWindow::Content PreviewWindow::contentFor(const std::optional<Url>& url) {
    if (!url || !url->isFile()) {
        return Content::missing;
    }
    const fs::path path(url->filePath());
    std::error_code error;
    if (!fs::exists(path, error) || error) {
        return Content::missing;
    }
    const std::string extension = previewLower(path.extension().string());
    return extension == ".html" || extension == ".htm" ? Content::web : Content::quickLook;
}

QuickLookView::Converter PreviewWindow::officeConverter() {
    const std::optional<fs::path> soffice = OfficeConverter::findSoffice();
    if (!soffice) {
        return {};
    }
    auto scratch = std::make_shared<ScratchFolder>();
    QuickLookView::Converter converter;
    converter.takes = &officeType;
    converter.toPdf = [scratch, office = OfficeConverter(soffice)](
                          const fs::path& file) -> std::optional<fs::path> {
        if (scratch->path().empty()) {
            return std::nullopt;
        }
        try {
            return office.run(file, "pdf", scratch->path(), true);
        } catch (const std::exception&) {
            return std::nullopt;  // the quick look shows the file's card instead
        }
    };
    return converter;
}

PreviewWindow::PreviewWindow(std::optional<Url> url, QuickLookView::Converter converter,
                             QWidget* parent)
    : QWidget(parent), url_(std::move(url)), content_(contentFor(url_)) {
    // Without the web engine a page shows as the file it is.
    if (content_ == Content::web && WebEngine::parts() == nullptr) {
        content_ = Content::quickLook;
    }
    setObjectName("previewWindow");
    const std::string name = url_ ? url_->lastPathComponent() : std::string();
    setWindowTitle(url_ ? QString::fromStdString(name) : previewText(loc("Preview")));
    setAccessibleName(previewText(loc("Preview of ")) +
                      (url_ ? QString::fromStdString(name) : previewText(loc("a file"))));
    setMinimumSize(minimumContent);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    const auto addTool = [this](const char* text, const char* symbol, const char* help) {
        QAction* action = toolBar_->addAction(Symbol::icon(symbol), previewText(loc(text)));
        action->setToolTip(previewText(loc(help)));
        return action;
    };
    switch (content_) {
        case Content::web:
            toolBar_ = new QToolBar(this);
            toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            reloadAction_ = addTool("Reload", "arrow.clockwise", "Reload the page");
            reloadAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
            reloadAction_->setShortcutContext(Qt::WindowShortcut);
            connect(reloadAction_, &QAction::triggered, this, [this] { reload(); });
            openAction_ = addTool("Open in Browser", "safari", "Open the page in your browser");
            connect(openAction_, &QAction::triggered, this, [this] { openOutside(); });
            box->addWidget(toolBar_);
            web_ = new WebPreview(*url_, reload_, this);
            box->addWidget(web_, 1);
            break;
        case Content::quickLook:
            toolBar_ = new QToolBar(this);
            toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            openAction_ = addTool("Open", "arrow.up.forward.app", "Open with its app");
            connect(openAction_, &QAction::triggered, this, [this] { openOutside(); });
            box->addWidget(toolBar_);
            quickLook_ = new QuickLookView(this, std::move(converter));
            quickLook_->setFile(*url_);
            box->addWidget(quickLook_, 1);
            break;
        case Content::missing:
            box->addWidget(missingState(this), 1);
            break;
    }
}

void PreviewWindow::reload() {
    if (web_ == nullptr) {
        return;
    }
    ++reload_;
    web_->showPage(*url_, reload_);
}

void PreviewWindow::openOutside() {
    if (url_ && url_->isFile()) {
        // A program is shown in its folder, never started.
        ExternalOpen::file(url_->filePath());
    }
}

}  // namespace tovin
