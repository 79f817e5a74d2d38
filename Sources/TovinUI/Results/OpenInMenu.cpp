#include "TovinUI/Results/OpenInMenu.h"

#include <QMenu>

#include "TovinPlatform/Desktop/ExternalOpen.h"

namespace tovin {

QString OpenInMenu::label(const std::optional<DesktopApps::App>& defaultApp) {
    if (!defaultApp || defaultApp->name.empty()) {
        return QStringLiteral("Open");
    }
    return QStringLiteral("Open in ") + QString::fromStdString(defaultApp->name);
}

OpenInMenu::Click OpenInMenu::click(std::string_view contentType,
                                    const std::vector<DesktopApps::App>& apps, bool hasPreview) {
    if (!apps.empty() && DesktopApps::fits(contentType, apps.front())) {
        return {Click::Kind::app, apps.front().id, label(apps.front())};
    }
    if (hasPreview) {
        return {Click::Kind::preview, {}, QStringLiteral("Open in Preview")};
    }
    if (!apps.empty()) {
        return {Click::Kind::showInFolder, {}, QStringLiteral("Show in Folder")};
    }
    return {Click::Kind::open, {}, label(std::nullopt)};
}

OpenInMenu::OpenInMenu(const Url& file, std::function<void()> onPreview, QWidget* parent)
    : QToolButton(parent), file_(file), onPreview_(std::move(onPreview)), menu_(new QMenu(this)) {
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setToolTip(QStringLiteral("Open in its app; the menu lists other apps"));
    const std::string type = DesktopApps::contentType(file_.filePath());
    setText(click(type, DesktopApps::appsForType(type), static_cast<bool>(onPreview_)).label);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    connect(this, &QToolButton::clicked, this, [this] { openFile(); });
}

void OpenInMenu::openFile() const {
    // What the label says, asked afresh: the app it names (which may not be the desktop's default
    // for the type), else the preview, else the folder. A program is shown in its folder instead,
    // and the refusal traced, either way.
    const std::string path = file_.filePath();
    const std::string type = DesktopApps::contentType(path);
    const Click chosen = click(type, DesktopApps::appsForType(type), static_cast<bool>(onPreview_));
    switch (chosen.kind) {
        case Click::Kind::app:
            if (DesktopApps::launch(chosen.appId, path)) {
                return;
            }
            break;
        case Click::Kind::preview:
            onPreview_();
            return;
        case Click::Kind::showInFolder:
            ExternalOpen::reveal({path});
            return;
        case Click::Kind::open:
            break;
    }
    ExternalOpen::file(path);
}

void OpenInMenu::rebuildMenu() {
    menu_->clear();
    if (onPreview_) {
        menu_->addAction(QStringLiteral("Preview"), this, [this] { onPreview_(); });
        menu_->addSeparator();
    }
    const std::string path = file_.filePath();
    for (const DesktopApps::App& app : DesktopApps::otherApps(path, maxOtherApps)) {
        menu_->addAction(QString::fromStdString(app.name), this,
                         [id = app.id, path] { DesktopApps::launch(id, path); });
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Show in Folder"), this,
                     [path] { ExternalOpen::reveal({path}); });
}

}  // namespace tovin
