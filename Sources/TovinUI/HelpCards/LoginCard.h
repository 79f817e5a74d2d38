#pragma once

#include <functional>
#include <string>

#include "TovinCore/Task/HelpRequest.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovin {

// The card that asks for a user name and a password when a task's browser reaches a page that
// needs the person's account. Its title names where the password will be typed, as the sign-in
// request carries it (HelpRequest::Login::title: the page's host with its port when it is not the
// default, "(not secure)" for plain http off this computer), never only the model's words. When
// the person already signed in for this site on another page in this task, a warning above the
// fields says which page that sign-in is for. "Sign In" is enabled while both fields hold at
// least one character (nothing is trimmed: a password of one space counts and is sent as it is);
// "Don’t Sign In" answers that the person will not sign in, and the task goes on without it.
//
// The password field is masked and marked sensitive. After a submit the password is cleared from
// the field at once and the card keeps no copy; the user name stays for the next try. Neither
// reaches a log, trace or setting. When the host reports that nothing was typed because the page
// changed, `showProblem` says so under the fields. Return presses "Sign In" while the focus is
// inside the card. The card takes no focus by itself and never removes itself; the host does.
//
// Threads: the main thread only; `onSubmit` and `onDecline` run on it, synchronously, once per
// press.
class LoginCard final : public HelpCardContainer {
  public:
    using OnSubmit = std::function<void(const std::string& username, const std::string& password)>;
    using OnDecline = std::function<void()>;

    LoginCard(HelpRequest::Login login, OnSubmit onSubmit, OnDecline onDecline = nullptr,
              QWidget* parent = nullptr);

    // Whether "Sign In" can be pressed: both texts non-empty, by plain length.
    static bool canSubmit(const std::string& username, const std::string& password);

    // Shows a problem under the fields (plain text); an empty text hides it.
    void showProblem(const std::string& text);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* declineButton() const { return decline_; }
    // Null when the request carries no warning.
    QLabel* warningLabel() const { return warning_; }
    QLabel* problemLabel() const { return problem_; }

  private:
    void refresh();
    void submit();

    OnSubmit onSubmit_;
    OnDecline onDecline_;
    QLabel* warning_ = nullptr;
    QLineEdit* username_;
    QLineEdit* password_;
    QWidget* problemRow_;
    QLabel* problem_;
    QPushButton* decline_;
    QPushButton* signIn_;
};

}  // namespace tovin
