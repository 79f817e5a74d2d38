#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovinApp/Window/SidebarEntries.h"

namespace tovin {

class SidebarModel;

// The name field of a task row in rename mode: Return reports the text as it stands (not
// trimmed), Escape and losing focus report none. It reports once; the caller ends rename mode.
class SidebarNameField final : public QLineEdit {
  public:
    SidebarNameField(const std::string& title, std::function<void(std::optional<std::string>)> done,
                     QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void finish(std::optional<std::string> name);

    std::function<void(std::optional<std::string>)> done_;
};

// Draws every line of the sidebar from its value: headers with their collapse arrow and add
// button, the New Task row, specialist, project and routine rows, and task rows (state badge,
// spinner and pulse dot, title, plain status, pin, and the time or the remove button). Clicks on
// a row's small buttons go to `Actions`. The running badges turn with one shared clock, `phase`,
// which the window advances.
//
// Threads: the main thread only.
class SidebarDelegate final : public QStyledItemDelegate {
  public:
    struct Actions {
        std::function<void(const SidebarEntry&)> unpin;
        std::function<void(const SidebarEntry&)> remove;
        // A header's collapse arrow, or its add button.
        std::function<void(const SidebarEntry&)> toggle;
        std::function<void(const SidebarEntry&)> add;
        std::function<void(const Uuid& task, std::optional<std::string> name)> renamed;
        // A project row's "…" button, at the point of the click (global coordinates).
        std::function<void(const SidebarEntry&, const QPoint& global)> options;
    };

    static constexpr int taskHeight = 44;
    static constexpr int rowHeight = 32;
    static constexpr int headerHeight = 28;

    SidebarDelegate(const SidebarModel& model, Actions actions, QObject* parent = nullptr);

    // Seconds on the shared animation clock.
    void setPhase(double seconds) { phase_ = seconds; }

    // Where a line's small buttons sit inside its rectangle (empty where it has none).
    static QRect removeArea(const SidebarEntry& entry, const QRect& rect);
    static QRect pinArea(const SidebarEntry& entry, const QRect& rect);
    static QRect addArea(const SidebarEntry& entry, const QRect& rect);
    static QRect optionsArea(const SidebarEntry& entry, const QRect& rect);

    // One of a row's small buttons: where it sits, its help tip and its accessible title, both
    // in English (`loc` them to show).
    struct RowButton {
        enum class Kind { unpin, remove };
        Kind kind;
        QRect area;
        std::string help;   // "Unpin", "Stop and remove" or "Remove", "Delete routine"
        std::string title;  // "Unpin " + title, "Remove " + title, "Delete " + request
    };
    // The small buttons of a task or routine line, in drawing order: the pin of a pinned task,
    // then the remove button.
    static std::vector<RowButton> rowButtons(const SidebarEntry& entry, const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The small buttons' help tips.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void paintTask(QPainter* painter, const QStyleOptionViewItem& option,
                   const SidebarEntry& entry) const;
    void paintSpecialist(QPainter* painter, const QStyleOptionViewItem& option,
                         const SidebarEntry& entry) const;
    void paintBadge(QPainter* painter, const QRect& badge, const SidebarEntry& entry,
                    bool selected) const;

    const SidebarModel& model_;
    Actions actions_;
    double phase_ = 0;
};

}  // namespace tovin
