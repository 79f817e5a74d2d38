#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QScrollArea>

#include "TovinPlatform/Core/Url.h"

class QHBoxLayout;

namespace tovin {

// The files attached to a request still being written, as one row of chips: each chip shows the
// file's icon, its whole name and a remove button, tells its path (home as "~") on hover, and has
// a menu with "Show in Folder" and "Remove". The row scrolls sideways when the chips are wider
// than the space; with no files it is hidden and takes no room.
//
// The caller owns the list: it sets it with `setItems` after each change of its own, and a remove
// hands the new list to `onChange` (every element equal to the chip's URL is gone, the others keep
// their order) after the row has redrawn. Nothing is done to the file itself. "Show in Folder"
// goes through ExternalOpen::reveal.
//
// Threads: the main thread only.
class AttachmentChips final : public QScrollArea {
  public:
    using Change = std::function<void(const std::vector<Url>& items)>;

    explicit AttachmentChips(Change onChange, QWidget* parent = nullptr);

    void setItems(std::vector<Url> items);
    const std::vector<Url>& items() const { return items_; }
    // Removes the file as the chip's button does.
    void remove(const Url& file);

    // "Attached: " and the names of every file, also those scrolled out of sight.
    static std::string accessibilityText(const std::vector<Url>& items);
    // The chip's tooltip: the file's path with the home folder as "~".
    static std::string help(const Url& file);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void rebuild();
    void followItems();
    QWidget* chip(const Url& file);

    Change onChange_;
    std::vector<Url> items_;
    QWidget* row_;
    QHBoxLayout* chips_;
};

}  // namespace tovin
