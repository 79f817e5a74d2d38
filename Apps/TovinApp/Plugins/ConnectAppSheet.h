#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "TovinApp/Plugins/ConnectAppSheetModel.h"
#include "TovinUI/Form/Sheet.h"

namespace tovin {

class FormSection;
class LinkButton;
class MaskedField;

// The sheet that takes the key of one catalogue app: the key field, a link to the maker's page on
// getting a key (only for an app that has one), and where the key goes. "Connect" hands the key,
// trimmed, to `onConnect`; "Cancel" and Escape hand back nothing. It stores nothing.
//
// Threads: the main thread only.
class ConnectAppSheet final : public Sheet {
  public:
    ConnectAppSheet(const CatalogApp& app, std::function<void(const std::string&)> onConnect,
                    std::function<void(std::string_view)> openAddress, QWidget* parent);

    ConnectAppSheetModel& model() { return model_; }
    MaskedField* field() const { return field_; }
    LinkButton* link() const { return link_; }
    FormSection* section() const { return section_; }

  private:
    ConnectAppSheetModel model_;
    MaskedField* field_;
    LinkButton* link_ = nullptr;
    FormSection* section_;
};

}  // namespace tovin
