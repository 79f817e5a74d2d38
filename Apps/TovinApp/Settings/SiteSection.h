#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "TovinApp/Settings/SiteSectionModel.h"

class QLineEdit;
class QToolButton;

namespace tovin {

class FormSection;

// The editable list of sites as a form section: the title, a row per site (globe, the site as
// plain text, a remove control named "Remove " + the site), the entry row "Add a site" with its
// add control (Return adds too), and the footer. `title` and `footer` are loc() keys.
//
// Threads: the main thread only.
class SiteSection final : public QWidget {
  public:
    SiteSection(const std::string& title, const std::string& footer,
                SiteSectionModel::Binding sites, QWidget* parent = nullptr);

    SiteSectionModel& model() { return model_; }
    QLineEdit* field() const { return field_; }
    QToolButton* addButton() const { return add_; }
    // Draws the rows again from the owner's list.
    void refresh();

  private:
    void add();

    SiteSectionModel model_;
    FormSection* section_;
    QWidget* entry_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* add_ = nullptr;
};

}  // namespace tovin
