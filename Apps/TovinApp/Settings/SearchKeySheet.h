#pragma once

#include <functional>

#include "TovinApp/Settings/SearchKeySheetModel.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;

namespace tovin {

class MaskedField;
class ProblemRow;

// The sheet that takes one web-search provider's key: its title ("Add a … Key" or "Change the …
// Key"), the provider's summary, the masked field, the failure line while a save was refused,
// the note on where the key goes, and "Get a key at …", "Cancel" and "Save Key". Return saves
// wherever the focus is, also with a blank key (which is refused and says so); "Save Key" itself
// is enabled only for a key that is not blank. On success it runs `saved` and closes.
//
// Threads: the main thread only.
class SearchKeySheet final : public Sheet {
  public:
    SearchKeySheet(WebSearchProvider provider, Keychain& keychain, std::function<void()> saved,
                   std::function<void(std::string_view)> openAddress, QWidget* parent);

    SearchKeySheetModel& model() { return model_; }
    QLabel* titleLabel() const { return title_; }
    MaskedField* field() const { return field_; }
    ProblemRow* problem() const { return problem_; }
    void save();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void redraw();

    SearchKeySheetModel model_;
    std::function<void()> saved_;
    QLabel* symbol_;
    QLabel* title_;
    MaskedField* field_;
    ProblemRow* problem_;
};

}  // namespace tovin
