#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QPointer>

#include "TovinCore/Task/TaskResult.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/QuickLookPanel.h"

class QAbstractButton;
class QMenu;
class QMimeData;

namespace tovin {

// One result of a finished task as a compact row: its icon and title, and the controls that suit
// it. A file on disk opens inside the app (Markdown in the Markdown sheet, anything else in the
// preview window), Space shows it in the quick-look panel, and the open-in menu takes it to any
// app; another item on disk can be shown in its folder; the caller's page can be reloaded; the
// rest goes back to the caller's `onOpen`. Every row has a context menu and drags out as its URL.
//
// Threads: the main thread only.
class ResultRow final : public QFrame {
  public:
    // What the row does, by its result's kind and location.
    struct Behaviour {
        enum class Click { enlarge, open };
        enum class Trailing { none, openIn, showInFolder };

        bool fileIcon = false;  // the file's own icon; else the kind's symbol
        Click click = Click::open;
        std::string help;
        Trailing trailing = Trailing::none;
        std::vector<std::string> menu;  // the context menu's entries
        bool spacePreviews = false;
        bool draggable = false;

        friend bool operator==(const Behaviour&, const Behaviour&) = default;
    };

    static Behaviour behaviour(const TaskResult& result);
    // The result's location when it is a file URL.
    static std::optional<Url> fileUrl(const TaskResult& result);
    // The symbol of a kind ("doc.fill").
    static std::string_view symbol(TaskResult::Kind kind);
    // "Opens " and the title, then ". Space previews it." for an item on disk.
    static std::string accessibilityHint(const TaskResult& result);

    struct Actions {
        std::function<void(const TaskResult&)> onOpen;
        // Present only on the row of the page the caller can reload.
        std::function<void()> onReload;
        // Opens the preview window on a file.
        std::function<void(const Url&)> openPreview;
    };

    ResultRow(TaskResult result, Actions actions, QWidget* parent = nullptr);

    const TaskResult& result() const { return result_; }
    QAbstractButton* mainButton() const { return main_; }
    QAbstractButton* reloadButton() const { return reload_; }
    // The open-in menu or the "Show in Folder" button, when the row has one.
    QWidget* trailingControl() const { return trailing_; }
    // The panel or sheet this row has open now, if any.
    QuickLookPanel* panel() const { return panel_; }
    MarkdownPreview* sheet() const { return sheet_; }

    // The context menu as it would open (the caller owns it).
    QMenu* makeContextMenu(QWidget* parent);
    // The data the row drags out, its location (the caller owns it); null without one.
    QMimeData* makeDragData() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void click();
    void enlarge(const Url& file);
    void quickLook(const Url& file);
    bool handleKey(QKeyEvent* event);
    bool handleMouse(QMouseEvent* event);
    void watch(QWidget* widget);

    TaskResult result_;
    Actions actions_;
    std::optional<Url> fileUrl_;
    QAbstractButton* main_;
    QAbstractButton* reload_ = nullptr;
    QWidget* trailing_ = nullptr;
    QPointer<QuickLookPanel> panel_;
    QPointer<MarkdownPreview> sheet_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

}  // namespace tovin
