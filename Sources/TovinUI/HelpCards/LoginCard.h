#pragma once

#include <functional>
#include <string>

#include "TovinCore/Task/HelpRequest.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"

class QLineEdit;
class QPushButton;

namespace tovin {

// The card that asks for a user name and a password when a task's browser reaches a page that
// needs the person's account. Its title names the site and the host of the page the password
// will be typed into, as the sign-in request carries it ("Sign in to Voltia Energia
// (127.0.0.1)"), never only the model's words. "Sign In" is enabled while both fields hold at
// least one character (nothing is trimmed: a password of one space counts and is sent as it is).
//
// The password field is masked and marked sensitive. After a submit the password is cleared from
// the field at once and the card keeps no copy; the user name stays for the next try. Neither
// reaches a log, trace or setting. Return presses "Sign In" while the focus is inside the card.
// The card takes no focus by itself and never removes itself; the host does.
//
// Threads: the main thread only; `onSubmit` runs on it, synchronously, once per press.
class LoginCard final : public HelpCardContainer {
  public:
    using OnSubmit = std::function<void(const std::string& username, const std::string& password)>;

    LoginCard(HelpRequest::Login login, OnSubmit onSubmit, QWidget* parent = nullptr);

    // Whether "Sign In" can be pressed: both texts non-empty, by plain length.
    static bool canSubmit(const std::string& username, const std::string& password);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* signInButton() const { return signIn_; }

  private:
    void refresh();
    void submit();

    OnSubmit onSubmit_;
    QLineEdit* username_;
    QLineEdit* password_;
    QPushButton* signIn_;
};

}  // namespace tovin
