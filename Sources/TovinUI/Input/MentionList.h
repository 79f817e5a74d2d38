#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinUI/Input/MentionPhase.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tovin {

// The folder line under a mentioned file's name: the folder that holds it, ending with its "/",
// with a leading home folder as "~" ("~/", "~/Documents/", "/srv/data/").
std::string mentionFolderLine(const Url& file, std::string_view home);
std::string mentionFolderLine(const Url& file);  // against the current home folder

// The files matching a mention being typed, under the field that holds it: a title line that
// says what the search does (with a small spinner while it searches), then one row per file — its
// icon, name and folder line — with the row at `selected` highlighted (none when `selected` is
// outside the results). Clicking anywhere in a row, also right of its text, hands that row's file
// to `onPick`. The list shows only what it is given: the caller runs the search, keeps the
// highlighted index, handles the keys and places the list. Read out as "Matching files", the
// highlighted row as selected.
//
// Threads: the main thread only; `onPick` is called there. `now` drives the spinner (injected for
// tests); it stands still while the desktop asks for reduced motion.
class MentionList final : public QWidget {
  public:
    using Pick = std::function<void(const Url& file)>;

    explicit MentionList(Pick onPick, QWidget* parent = nullptr,
                         std::function<Date()> now = &Date::now);

    void set(std::vector<Url> results, MentionPhase phase, int selected);

    const std::vector<Url>& results() const { return results_; }
    QString title() const;
    bool showsSpinner() const;
    // The row of `results()[index]`.
    QAbstractButton* row(std::size_t index) const;
    // The index of the highlighted row; -1 for none.
    int highlighted() const;

  private:
    void rebuild();

    Pick onPick_;
    std::function<Date()> now_;
    std::vector<Url> results_;
    MentionPhase phase_;
    int selected_ = -1;
    QLabel* title_;
    QWidget* spinner_;
    QVBoxLayout* rows_;
    std::vector<QAbstractButton*> rowButtons_;
};

}  // namespace tovin
