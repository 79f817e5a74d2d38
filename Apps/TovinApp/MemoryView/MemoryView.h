#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Memory/MemoryItem.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Text/DateText.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tovin {

class PrototypeStore;

// One remembered fact in the memory window: its text in a borderless field that grows with it,
// and when it last changed, in words ("yesterday").
//
// Threads: the main thread only.
class MemoryRow final : public QWidget {
  public:
    MemoryRow(const MemoryItem& item, const std::string& when, QWidget* parent = nullptr);

    const Uuid& id() const { return id_; }
    QPlainTextEdit* field() const { return field_; }
    QLabel* dateLabel() const { return date_; }
    // Puts the store's text in, unless it is already there.
    void setText(const std::string& text);
    void setWhen(const std::string& when);
    // Grows the field to every line its text wraps to when the row is `width` wide; returns the
    // row's height.
    int fitTo(int width);

  private:
    Uuid id_;
    QPlainTextEdit* field_;
    QLabel* date_;
};

// The memory window's content: what Tovin remembers about the person, newest first, a search over
// the facts' texts, editing in place, an add bar, and forgetting one fact or the selected ones
// (the row's "Forget", the Delete key). Everything is read from and written through the store;
// the window keeps no copy of the facts.
//
// An edited fact is written to the memory service when the person presses Return in it, when its
// field loses the focus and when the window closes; a text that did not change writes nothing.
//
// Threads: the main thread only.
class MemoryView final : public QWidget {
  public:
    struct Services {
        std::function<Date()> now = &Date::now;
        text::DateText dates = text::DateText::current();
        // The language the search folds case in, as ICU names it; empty: the person's.
        std::string locale;
    };

    MemoryView(PrototypeStore& store, Services services, QWidget* parent = nullptr);
    ~MemoryView() override;

    void setSearch(const QString& text);
    // The add field's text, then `remember` on the store; the field is emptied either way.
    void add();
    // Forgets what a row's "Forget" forgets.
    void forgetFrom(const Uuid& row);
    // Forgets the selected facts the list shows (the Delete key).
    void forgetSelected();
    // Writes every edited fact whose text changed.
    void commitAll();

    std::set<Uuid> selection() const;
    void select(const std::set<Uuid>& ids);
    std::vector<Uuid> shownIds() const;
    MemoryRow* row(const Uuid& id) const;

    // For tests and pictures.
    QListWidget* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QLineEdit* addField() const { return draft_; }
    QPushButton* addButton() const { return addButton_; }
    // The empty-state or no-results view, while one shows.
    QWidget* overlay() const { return overlay_; }
    QLabel* overlayTitle() const { return overlayTitle_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void reconcile();
    void rebuild(const std::vector<Uuid>& ids);
    void edited(const Uuid& id, const std::string& text);
    void commit(const Uuid& id);
    void takeDraft();
    void showMenu(const QPoint& at);
    void placeOverlay();
    // Fits every row to the list's width (the fields grow with their text).
    void fitRows();
    std::string when(const MemoryItem& item) const;

    PrototypeStore& store_;
    Services services_;
    // The text the memory service holds for each fact shown, as far as this window knows.
    std::map<Uuid, std::string> saved_;
    // Facts whose text the person changed here and that are not written yet.
    std::set<Uuid> dirty_;
    bool rebuilding_ = false;
    QLineEdit* search_;
    QListWidget* list_;
    QWidget* overlay_;
    QLabel* overlaySymbol_;
    QLabel* overlayTitle_;
    QLabel* overlayText_;
    QLineEdit* draft_;
    QPushButton* addButton_;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
