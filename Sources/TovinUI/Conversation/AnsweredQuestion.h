#pragma once

#include <string>

#include <QWidget>

#include "TovinUI/Accessible.h"

class QLabel;

namespace tovin {

// A question the task asked the person and the answer they chose, as a small card with a tick.
// Both are shown verbatim, as plain text; read as one element, "<question> You chose <answer>".
//
// Threads: the main thread only.
class AnsweredQuestion final : public QWidget, public AccessibleElement {
  public:
    static std::string accessibilityLabel(const std::string& question, const std::string& answer);

    AnsweredQuestion(std::string question, std::string answer, QWidget* parent = nullptr);

    QLabel* questionLabel() const { return question_; }
    QLabel* answerLabel() const { return answer_; }

  private:
    QLabel* question_;
    QLabel* tick_;
    QLabel* answer_;
};

}  // namespace tovin
