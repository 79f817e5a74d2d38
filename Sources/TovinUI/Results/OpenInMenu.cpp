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

OpenInMenu::OpenInMenu(const Url& file, std::function<void()> onPreview, QWidget* parent)
    : QToolButton(parent), file_(file), onPreview_(std::move(onPreview)), menu_(new QMenu(this)) {
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setToolTip(QStringLiteral("Open in its app; the menu lists other apps"));
    setText(label(DesktopApps::defaultApp(file_.filePath())));
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    connect(this, &QToolButton::clicked, this, [this] { openFile(); });
}

void OpenInMenu::openFile() const {
    // The app the label names, which may not be the desktop's default for the type (a picture
    // tool that also takes PDFs); a program is shown in its folder instead, and the refusal
    // traced, either way.
    const std::string path = file_.filePath();
    if (const std::optional<DesktopApps::App> app = DesktopApps::defaultApp(path);
        app && DesktopApps::launch(app->id, path)) {
        return;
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
