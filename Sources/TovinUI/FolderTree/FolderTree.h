#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "TovinUI/Accessible.h"
#include "TovinUI/FolderTree/FolderListing.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;
class QVBoxLayout;

namespace tovin {

class FolderNode;

// A small file browser rooted at one folder: each folder is a row that opens to show what it
// holds, read from disk only when it is opened; each file is a row that previews the file on a
// click. Rows show the file's icon and name, and while the pointer is over them a Preview button
// (files) and an Open button; their menu has Preview, Open and Show in Folder; a row can be dragged
// out as its file's URL. A folder shows at most `limit` rows and then a button that shows the
// folder in the file manager; nothing below a closed folder is read.
//
// A root that is not a folder (a file, a link, a path that does not exist) is one file row.
//
// Loading: an open folder is read on the background runner, keyed by the tree's `version` while
// it is open; the result comes back to the node through a queued call that does nothing once the
// node is gone, and a result read under an older key is dropped. Closing keeps what was read;
// reopening reads again (showing the old rows until the new ones come); a new `version` re-reads
// every open folder, never a closed one.
//
// Threads: the main thread only; `Actions::read` runs on the background runner's threads and
// every other action on the main thread.
class FolderTree final : public QWidget {
  public:
    static constexpr std::size_t limit = 200;

    struct Actions {
        // Opens the file in Tovin's preview window.
        std::function<void(const Url& file)> preview;
        // Opens the file in its app or the folder in the file manager; a program is shown in its
        // folder instead of being started (ExternalOpen::file).
        std::function<bool(const std::filesystem::path&)> open;
        // Shows the item selected in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        // Lists one folder level; FolderListing::read unless a test counts reads.
        std::function<std::optional<FolderListing>(const std::filesystem::path&, std::size_t)> read;
        // Runs a read off the main thread; a shared thread pool unless a test runs it inline.
        std::function<void(std::function<void()>)> background;

        // The desktop's opener and file manager, FolderListing::read on Qt's thread pool, and no
        // preview until one is given.
        static Actions desktop(std::function<void(const Url& file)> preview = {});
    };

    FolderTree(std::filesystem::path root, std::optional<std::string> title, int version,
               bool startsOpen, Actions actions, QWidget* parent = nullptr);
    ~FolderTree() override;

    // Whether the path is a folder the tree opens: a directory that is not a link.
    static bool isFolder(const std::filesystem::path& path);

    int version() const { return version_; }
    // Re-reads every open folder.
    void setVersion(int version);

    FolderNode* rootNode() const { return root_; }
    const Actions& actions() const { return *actions_; }

  private:
    std::shared_ptr<Actions> actions_;
    int version_;
    FolderNode* root_;
};

// One row of the tree and, for a folder, what it holds below it. Made only by the tree; public so
// that tests and the gallery can reach rows.
class FolderNode final : public QWidget {
  public:
    FolderNode(FolderListing::Entry entry, std::optional<std::string> title, int version,
               bool startsOpen, std::shared_ptr<const FolderTree::Actions> actions,
               QWidget* parent = nullptr);

    const FolderListing::Entry& entry() const { return entry_; }
    // The row's name: the title when given, else the entry's name.
    std::string name() const;
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void setVersion(int version);
    const std::optional<FolderListing>& listing() const { return listing_; }
    bool missing() const { return missing_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);

    // What a click on the row does: a folder opens or closes, a file is previewed.
    void activate();
    void preview();
    void openInApp();
    void showInFolder();

    // The row's help tip: the name, for a file followed by " — click to preview".
    QString help() const;
    // The row's menu, made afresh (the caller owns it).
    QMenu* menu();
    // What a drag out of the row carries: the file's URL as "text/uri-list" (the caller owns it).
    QMimeData* dragData() const;

    // Parts, for tests and the gallery.
    QWidget* row() const { return row_; }
    QToolButton* disclosure() const { return disclosure_; }
    QAbstractButton* previewButton() const { return previewButton_; }
    QAbstractButton* openButton() const { return openButton_; }
    // The note in place of children ("Loading…", "Empty", "Can’t read this folder"); empty when
    // none shows.
    QString note() const;
    QAbstractButton* moreButton() const { return more_; }
    std::vector<FolderNode*> children() const;

  private:
    void load();
    void rebuildChildren();
    void refreshRow();
    void paintSymbols();
    int key() const { return open_ ? version_ : -1; }

    FolderListing::Entry entry_;
    std::optional<std::string> title_;
    int version_;
    std::shared_ptr<const FolderTree::Actions> actions_;
    bool open_ = false;
    std::optional<FolderListing> listing_;
    bool missing_ = false;
    bool hovering_ = false;
    // Counts key changes, so that a read started under an older key, even one equal in value to
    // today's (open, close, open again), is told apart from the latest.
    std::uint64_t generation_ = 0;

    QWidget* row_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QAbstractButton* previewButton_ = nullptr;
    QAbstractButton* openButton_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentBox_ = nullptr;
    QLabel* note_ = nullptr;
    QAbstractButton* more_ = nullptr;
    std::vector<FolderNode*> children_;
};

}  // namespace tovin
