#pragma once

#include <memory>

#include "TovinApp/Assistant/AssistantCatalogModel.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovin {

// The sheet "Choose an assistant" (680 × 560): a search field, the router's assistants that can
// use Tovin's tools with their prices, context and what they can do, each with "In use" or a
// split "Use" button (Use for Tasks, Add as Backup, Use for Browser Steps), and a footer with the
// count and "Done". The list loads once per showing; the sheet never closes by itself.
//
// Threads: the main thread only.
class AssistantCatalogSheet final : public Sheet {
  public:
    static constexpr int sheetWidth = 680;
    static constexpr int sheetHeight = 560;

    AssistantCatalogSheet(AssistantCatalogModel::Services services, QWidget* parent);
    ~AssistantCatalogSheet() override;

    // For tests: same rules as the model's.
    static std::string price(double dollars) { return AssistantCatalogModel::price(dollars); }
    static std::string size(std::int64_t tokens) { return AssistantCatalogModel::size(tokens); }

    AssistantCatalogModel& model() { return *model_; }
    QLineEdit* searchField() const { return search_; }
    QStackedWidget* content() const { return content_; }
    QWidget* list() const { return list_; }
    QLabel* footer() const { return footer_; }
    QPushButton* doneButton() const { return done_; }

  private:
    void redraw();
    void fillList();

    std::unique_ptr<AssistantCatalogModel> model_;
    QLineEdit* search_;
    QStackedWidget* content_;
    QWidget* loadingPage_;
    QWidget* problemPage_;
    QLabel* problemText_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    QWidget* emptyPage_;
    QLabel* emptyText_;
    QLabel* footer_;
    QPushButton* done_;
    ObserverList<>::Token token_;
};

}  // namespace tovin
