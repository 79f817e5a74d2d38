#pragma once

#include <string>

#include <QWidget>

#include "TovinCore/Task/TovinTask.h"

namespace tovin {

// The drawn stand-in for a task's screen while the app runs on sample data, where no back end
// keeps pictures: an address bar with a padlock and an address that fits the request, a page of
// grey placeholder bars, and, only while the task asks the person for help, an outlined box in
// the needs-you colour where the person would type. It has no actions.
//
// The host (`TaskScreen`) hands it each new snapshot of the task.
//
// Threads: the main thread only.
class MockScreen final : public QWidget {
  public:
    // Shown when the request names none of the sample sites.
    static constexpr std::string_view placeholderAddress = "webmail.example.com";

    // The first sample site the request names, lower-cased, with ".it"; else the placeholder.
    static std::string address(const TovinTask& task);

    explicit MockScreen(TovinTask task, QWidget* parent = nullptr);

    void setTask(TovinTask task);
    const TovinTask& task() const { return task_; }
    // Whether the outlined field box is drawn.
    bool showsFieldBox() const { return task_.help.has_value(); }

    QSize sizeHint() const override { return {320, 200}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TovinTask task_;
};

}  // namespace tovin
