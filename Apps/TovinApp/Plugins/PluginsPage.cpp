#include "TovinApp/Plugins/PluginsPage.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/Connect/AppConnector.h"
#include "TovinApp/Plugins/AddAppSheet.h"
#include "TovinApp/Plugins/CatalogRow.h"
#include "TovinApp/Plugins/ConnectAppSheet.h"
#include "TovinApp/Plugins/ImportAppsSheet.h"
#include "TovinApp/Plugins/PageGrid.h"
#include "TovinApp/Plugins/PluginRow.h"
#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/Plugins/SkillRow.h"
#include "TovinApp/Settings/PageHeader.h"
#include "TovinApp/Settings/SearchKeySheet.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinDaemon/Connectors/AppName.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SidebarList.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString pageText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

// The search field's capsule: the bubble colour behind rounded ends.
class SearchCapsule final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::bubble()));
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

}  // namespace

// ---- SkillFolderPicker

SkillFolderPicker::SkillFolderPicker(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowTitle(pageText("Add Skills"));
    setLabelText(QFileDialog::Accept, pageText("Add"));
    allowSeveral();
}

void SkillFolderPicker::allowSeveral() {
    for (auto* view : findChildren<QAbstractItemView*>()) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
}

void SkillFolderPicker::showEvent(QShowEvent* event) {
    // The dialog may make its views only now.
    allowSeveral();
    QFileDialog::showEvent(event);
}

void SkillFolderPicker::accept() {
    picked_.clear();
    // Folders as well as files: the views' selection, not the dialog's file list, which would
    // step into a chosen folder.
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* files = view != nullptr ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
    if (view != nullptr && files != nullptr) {
        for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
            picked_.emplace_back(files->filePath(index).toStdString());
        }
    }
    if (picked_.empty()) {
        for (const QString& file : selectedFiles()) {
            picked_.emplace_back(file.toStdString());
        }
    }
    QDialog::accept();
}

// ---- PluginsPage

PluginsPage::PluginsPage(PluginsPageModel::Services services, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<PluginsPageModel>(std::move(services))) {
    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);

    std::vector<SidebarList::Item> rows;
    for (const PluginsPart part : PluginsParts::allCases) {
        rows.push_back({std::string(PluginsParts::id(part)), pageText(PluginsParts::title(part)),
                        std::string(PluginsParts::symbol(part)), PluginsParts::tile(part)});
    }
    sidebar_ = new SidebarList({rows});
    sidebar_->setOnSelect([this](const std::string& id) {
        for (const PluginsPart part : PluginsParts::allCases) {
            if (PluginsParts::id(part) == id) {
                model_->select(part);
            }
        }
    });
    auto* sidebarColumn = new QWidget;
    auto* sidebarBox = new QVBoxLayout(sidebarColumn);
    sidebarBox->setContentsMargins(10, 12, 10, 12);
    sidebarBox->addWidget(sidebar_);
    sidebarColumn->setMinimumWidth(200);
    sidebarColumn->setMaximumWidth(260);
    sidebarColumn->resize(220, sidebarColumn->height());
    whole->addWidget(sidebarColumn);

    auto* detail = new QWidget;
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader({}, {});
    auto* headerBox = new QVBoxLayout;
    headerBox->setContentsMargins(32, 24, 32, 0);
    headerBox->addWidget(header_);
    column->addLayout(headerBox);

    auto* capsule = new SearchCapsule;
    capsule->setMaximumWidth(936);
    auto* searchLine = new QHBoxLayout(capsule);
    searchLine->setContentsMargins(16, 12, 16, 12);
    searchLine->setSpacing(4);
    auto* glass = new QLabel;
    searchLine->addWidget(glass);
    search_ = new QLineEdit;
    search_->setFrame(false);
    search_->setPlaceholderText(pageText("Search apps and skills"));
    searchLine->addWidget(search_, 1);
    clear_ = new QPushButton;
    clear_->setFlat(true);
    clear_->setToolTip(pageText("Clear Search"));
    clear_->setAccessibleName(pageText("Clear Search"));
    clear_->setCursor(Qt::PointingHandCursor);
    searchLine->addWidget(clear_);
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(32, 16, 32, 0);
    searchBox->addWidget(capsule);
    column->addLayout(searchBox);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setSearch(text.toStdString()); });
    connect(clear_, &QPushButton::clicked, this, [this] { search_->clear(); });

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* holderLine = new QHBoxLayout(holder);
    holderLine->setContentsMargins(32, 32, 32, 32);
    auto* stack = new QWidget;
    stack->setMaximumWidth(1000);
    auto* stackColumn = new QVBoxLayout(stack);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    stackColumn->setSpacing(32);
    banner_ = new ProblemRow;
    stackColumn->addWidget(banner_);
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    stackColumn->addLayout(sections_);
    stackColumn->addStretch(1);
    holderLine->addWidget(stack, 1);
    holderLine->addStretch(0);
    scroll_->setWidget(holder);
    column->addWidget(scroll_, 1);
    whole->addWidget(detail, 1);

    followStyle(this, [this, glass] {
        QPalette palette = windowPalette();
        setPalette(palette);
        setAutoFillBackground(true);
        QPalette side = palette;
        side.setColor(QPalette::Base, qColor(Palette::windowBackground()));
        sidebar_->setPalette(side);
        scroll_->viewport()->setAutoFillBackground(false);
        search_->setFont(qFont(Typography::body()));
        // On the capsule's own fill: no background of its own (a palette, not a style sheet,
        // which would keep the colours of the appearance the field was first drawn in).
        QPalette field = palette;
        field.setColor(QPalette::Base, Qt::transparent);
        search_->setPalette(field);
        const QColor secondary = qColor(Palette::secondaryText());
        glass->setPixmap(Symbol::pixmap("magnifyingglass", 16, secondary, devicePixelRatioF()));
        clear_->setIcon(
            QIcon(Symbol::pixmap("xmark.circle.fill", 16, secondary, devicePixelRatioF())));
        rebuild();
    });

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

PluginsPage::~PluginsPage() = default;

void PluginsPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PluginsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_->reload();
    }
}

void PluginsPage::redraw() {
    const PluginsPart shown = model_->shown();
    sidebar_->select(model_->part() ? std::optional(std::string(PluginsParts::id(*model_->part())))
                                    : std::nullopt);
    header_->set(std::string(PluginsParts::title(shown)),
                 std::string(PluginsParts::summary(shown)));
    if (search_->text().toStdString() != model_->search()) {
        search_->setText(QString::fromStdString(model_->search()));
    }
    clear_->setVisible(!model_->search().empty());
    banner_->setText(model_->problem() ? QString::fromStdString(loc(*model_->problem()))
                                       : QString());
    rebuild();
    openSheets();
}

void PluginsPage::rebuild() {
    if (model_ == nullptr || sections_ == nullptr) {
        return;
    }
    // The old sections go once the event that changed them (a click in one of their rows) is over.
    if (content_ != nullptr) {
        sections_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget;
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(32);
    for (const PluginsSection& each : model_->content(model_->shown())) {
        stack->addWidget(section(each));
    }
    sections_->addWidget(content_);
}

QWidget* PluginsPage::section(const PluginsSection& section) {
    using Kind = PluginsSection::Kind;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    if (section.kind == Kind::noResults || section.kind == Kind::noApps) {
        const bool none = section.kind == Kind::noResults;
        auto* symbol = new QLabel;
        symbol->setPixmap(Symbol::pixmap(none ? "magnifyingglass" : "puzzlepiece.extension", 32,
                                         qColor(Palette::secondaryText()), devicePixelRatioF()));
        auto* title = new QLabel(none ? pageText("No Results") : pageText("No Apps Yet"));
        title->setFont(qFont(Typography::title()));
        auto* text = new QLabel(
            none ? pageText("Nothing matches “") + QString::fromStdString(section.title) +
                       QStringLiteral("”.")
                 : pageText("Add one from a group on the left. Tovin uses it only when a task "
                            "needs it."));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        setTextColor(text, qColor(Palette::secondaryText()));
        for (QLabel* label : {symbol, title, text}) {
            column->addWidget(label, 0, Qt::AlignHCenter);
        }
        box->setObjectName(none ? QStringLiteral("noResults") : QStringLiteral("noApps"));
        return box;
    }
    if (section.kind == Kind::yours) {
        column->addLayout(skillButtons());
        if (section.skills.empty()) {
            if (model_->search().empty()) {
                auto* hint =
                    new QLabel(pageText("Write a skill, or add one from Claude, OpenClaw "
                                        "or Hermes. Save as Skill on a finished task "
                                        "makes one too."));
                hint->setObjectName(QStringLiteral("noOwnSkills"));
                hint->setTextFormat(Qt::PlainText);
                hint->setWordWrap(true);
                hint->setFont(qFont(Typography::status()));
                setTextColor(hint, qColor(Palette::secondaryText()));
                column->addWidget(hint);
            }
            return box;
        }
    }
    if (!section.title.empty()) {
        auto* headerLine = new QHBoxLayout;
        auto* title = new QLabel(pageText(section.title));
        title->setTextFormat(Qt::PlainText);
        title->setFont(qFont(Typography::title()));
        headerLine->addWidget(title);
        headerLine->addStretch(1);
        column->addLayout(headerLine);
    }
    auto* gridHolder = new QWidget;
    auto* grid = new PageGrid(gridHolder);
    for (const CatalogApp& app : section.apps) {
        PluginsPageModel* model = model_.get();
        grid->addWidget(new CatalogRow(
            app, model->isAdded(app), model->signingIn() == app.id,
            [model, app] { model->connect(app); }, [model, app] { model->remove(app.config()); }));
    }
    for (const ConnectorConfig& other : section.others) {
        auto* button = new QPushButton(pageText("Added"));
        auto* menu = new QMenu(button);
        PluginsPageModel* model = model_.get();
        connect(menu->addAction(pageText("Remove")), &QAction::triggered, button,
                [model, other] { model->remove(other); });
        button->setMenu(menu);
        grid->addWidget(
            new PluginRow("puzzlepiece.extension", appName(other.name), "Added by you", button));
    }
    for (const SkillGuide& skill : section.skills) {
        grid->addWidget(skillRow(skill));
    }
    for (const WebSearchProvider provider : section.providers) {
        grid->addWidget(providerRow(provider));
    }
    if (section.kind == Kind::addYourOwn) {
        grid->addWidget(
            new PluginRow("plus", "Another app",
                          "Any app that works with assistants: by its command or its web address.",
                          capsuleButton(pageText("Add"), [this] { openAddApp(); })));
        grid->addWidget(
            new PluginRow("square.and.arrow.down", "Import apps",
                          "Use the apps you already set up in Claude, Cursor or VS Code.",
                          capsuleButton(pageText("Import…"), [this] { openImport(); })));
    }
    column->addWidget(gridHolder);
    return box;
}

QLayout* PluginsPage::skillButtons() {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    PluginsPageModel* model = model_.get();
    auto* write = new QPushButton(pageText("New Skill…"));
    write->setObjectName(QStringLiteral("newSkill"));
    write->setDefault(true);  // the prominent one
    connect(write, &QPushButton::clicked, this, [model] { model->setEditing(SkillDraft()); });
    line->addWidget(write);
    QWidget* add = capsuleButton(pageText("Add from Folder…"), [this] { openFolderPicker(); });
    add->setObjectName(QStringLiteral("addFromFolder"));
    add->setToolTip(pageText("A folder with a SKILL.md from Claude, OpenClaw, Hermes or your own"));
    line->addWidget(add);
    QWidget* folder =
        capsuleButton(pageText("Open Skills Folder"), [model] { model->openSkillsFolder(); });
    folder->setObjectName(QStringLiteral("openSkillsFolder"));
    line->addWidget(folder);
    line->addStretch(1);
    return line;
}

SkillRow* PluginsPage::skillRow(const SkillGuide& skill) {
    PluginsPageModel* model = model_.get();
    const SkillMenu shape = PluginsPageModel::skillMenu(skill);
    auto* button = new QPushButton(pageText(shape.label));
    button->setObjectName(QStringLiteral("skillMenu"));
    auto* menu = new QMenu(button);
    for (const std::string& item : shape.items) {
        if (item.empty()) {
            menu->addSeparator();
            continue;
        }
        // The menu acts after it closed, once the rows may have been made again.
        connect(menu->addAction(pageText(item)), &QAction::triggered, this,
                [this, model, skill, item] {
                    QMetaObject::invokeMethod(
                        this, [model, skill, item] { model->skillItem(skill, item); },
                        Qt::QueuedConnection);
                });
    }
    button->setMenu(menu);
    auto* row = new SkillRow(skill, button);
    if (!skill.builtIn) {
        row->setOnOpen([model, skill] { model->openSkill(skill); });
    }
    return row;
}

QWidget* PluginsPage::providerRow(WebSearchProvider provider) {
    const ProviderRow row = model_->providerRow(provider);
    PluginsPageModel* model = model_.get();
    QWidget* action = nullptr;
    if (row.addKeyButton) {
        action = capsuleButton(pageText("Add Key…"),
                               [model, provider] { model->providerItem(provider, "Add Key…"); });
    } else {
        auto* button = new QToolButton;
        button->setText(pageText(row.label));
        button->setToolButtonStyle(row.checkmark ? Qt::ToolButtonTextBesideIcon
                                                 : Qt::ToolButtonTextOnly);
        if (row.checkmark) {
            button->setIcon(QIcon(Symbol::pixmap("checkmark", 14, qColor(Palette::primaryText()),
                                                 devicePixelRatioF())));
        }
        button->setEnabled(row.enabled);
        auto* menu = new QMenu(button);
        for (const std::string& item : row.items) {
            connect(menu->addAction(pageText(item)), &QAction::triggered, button,
                    [model, provider, item] { model->providerItem(provider, item); });
        }
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        connect(button, &QToolButton::clicked, button,
                [model, provider] { model->providerPrimary(provider); });
        action = button;
    }
    return new PluginRow(WebSearchProviders::symbol(provider),
                         std::string(WebSearchProviders::label(provider)),
                         std::string(WebSearchProviders::summary(provider)), action);
}

void PluginsPage::openSheets() {
    if (sheet_ != nullptr) {
        return;
    }
    const PluginsPageModel::Services& services = model_->services();
    if (const std::optional<CatalogApp> app = model_->connecting()) {
        PluginsPageModel* model = model_.get();
        auto* sheet = new ConnectAppSheet(
            *app, [model, app = *app](const std::string& key) { model->finishConnect(app, key); },
            services.openAddress, this);
        connect(sheet, &QDialog::finished, this, [this] { model_->setConnecting(std::nullopt); });
        sheet_ = sheet;
        sheet->open();
        return;
    }
    if (const std::optional<SkillDraft> draft = model_->editing()) {
        PluginsPageModel* model = model_.get();
        auto* sheet = new SkillEditor(
            *draft, [model] { model->skillSaved(); }, this, services.ownSkills);
        connect(sheet, &QDialog::finished, this, [this] { model_->setEditing(std::nullopt); });
        sheet_ = sheet;
        sheet->open();
        return;
    }
    if (const std::optional<WebSearchProvider> provider = model_->keySheet()) {
        PluginsPageModel* model = model_.get();
        auto* sheet = new SearchKeySheet(
            *provider, *services.keychain,
            [model, provider = *provider] { model->keySaved(provider); }, services.openAddress,
            this);
        connect(sheet, &QDialog::finished, this, [this] { model_->setKeySheet(std::nullopt); });
        sheet_ = sheet;
        sheet->open();
    }
}

void PluginsPage::openAddApp() {
    if (sheet_ != nullptr) {
        return;
    }
    AppConnector* connector = model_->services().connector;
    const std::shared_ptr<MainExecutor> main = model_->services().main;
    AddAppSheetModel::Services sheetServices;
    sheetServices.signIn = [connector, main](
                               const Url& address,
                               std::function<void(AddAppSheetModel::SignInResult)> done) {
        connector->later(
            [address](const AppConnector& signer, std::stop_token stop) {
                AddAppSheetModel::SignInResult result;
                try {
                    result.tokens = signer.signIn(address, stop);
                } catch (const std::exception& error) {
                    result.problem = error.what();
                }
                return result;
            },
            std::move(done));
    };
    sheetServices.keepTokens = [connector](const AppTokens& tokens, const std::string& name) {
        return connector->keepTokens(tokens, name);
    };
    // A sign-in that ends after the page closed finds no page to add to.
    PluginsPageModel* model = model_.get();
    QPointer<PluginsPage> self(this);
    auto* sheet = new AddAppSheet(
        std::move(sheetServices),
        [self, model](const ConnectorConfig& config, const AddAppSheetModel::Secrets& secrets) {
            if (self != nullptr) {
                model->finishAdd(config, secrets);
            }
        },
        this);
    sheet_ = sheet;
    sheet->open();
}

void PluginsPage::openImport() {
    if (sheet_ != nullptr) {
        return;
    }
    PluginsPageModel* model = model_.get();
    auto* sheet = new ImportAppsSheet(
        MCPImport::scan(model_->services().importFiles),
        [model](const std::vector<MCPImport::Found>& found) { model->finishImport(found); }, this);
    sheet_ = sheet;
    sheet->open();
}

void PluginsPage::openFolderPicker() {
    auto* picker = new SkillFolderPicker(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QDialog::accepted, this,
            [this, picker] { model_->installSkills(picker->picked()); });
    picker->open();
}

}  // namespace tovin
