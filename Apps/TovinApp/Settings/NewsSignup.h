#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/Settings/NewsSignupModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovin {

class ProblemRow;

// The news sign-up form. The card form (the first run's last step): "Stay in touch", then either
// the joined line or the e-mail field, "Keep Me Posted", the consent line and the problem line.
// The compact form (the About part, dropped into a form section's row): the row "News by email"
// with the field and "Keep Me Posted", or the joined address and "Stop News", then the consent or
// confirmation line and the problem line. Addresses and failures are plain text.
//
// Threads: the main thread only.
class NewsSignup final : public QWidget {
  public:
    // Over the shared newsletter client; results come back through `main`.
    NewsSignup(TovinNews::Source source, bool compact, std::shared_ptr<MainExecutor> main,
               QWidget* parent = nullptr);
    NewsSignup(TovinNews::Source source, bool compact, NewsSignupModel::Services services,
               QWidget* parent = nullptr);

    NewsSignupModel& model() { return model_; }
    QLineEdit* field() const { return field_; }
    QPushButton* keepMePosted() const { return send_; }
    QPushButton* stopNews() const { return stop_; }
    // The joined line (card) or the address row (compact); hidden while nobody is joined.
    QWidget* joinedView() const { return joinedView_; }
    QLabel* joinedText() const { return joinedText_; }
    QLabel* confirmHint() const { return confirm_; }
    QLabel* consentLine() const { return consent_; }
    ProblemRow* problemLine() const { return problem_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void redraw();

    NewsSignupModel model_;
    QWidget* form_ = nullptr;  // the field, the button and the consent line
    QLineEdit* field_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* joinedView_ = nullptr;
    QLabel* joinedSymbol_ = nullptr;
    QLabel* joinedText_ = nullptr;
    QLabel* confirm_ = nullptr;
    QLabel* consent_ = nullptr;
    ProblemRow* problem_ = nullptr;
    NewsSignupModel::Token token_;
};

}  // namespace tovin
