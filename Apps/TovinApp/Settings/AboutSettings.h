#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "TovinApp/Services/Updater.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovin {

class FormSection;
class NewsSignup;
class UsageCountsToggle;

// The settings' About part: the app's name, version and tag line with this computer; the update
// status with "Check Now" (or "Update and Restart" while a version is offered); the news sign-up
// and the contact address; the usage-counts switch; and links to the web site. It follows the
// updater through its observer and starts its check() and install(), nothing else.
//
// Threads: the main thread only. The updater, when given, must outlive the view; without one
// the Updates row is left out.
class AboutSettings final : public QWidget {
  public:
    struct Services {
        Updater* updater = nullptr;
        // Results of the news sign-up come back through it.
        std::shared_ptr<MainExecutor> main;
        // Opens a web or mail address (ExternalOpen::url in the app).
        std::function<void(std::string_view)> openAddress;
        // Whether this is a release install, and its version and build.
        bool installedApp = false;
        std::string version;
        std::string build;
        // This computer in one line.
        std::string computer;
        // Dates the "checked … ago" status.
        std::function<Date()> now;
        // The sign-up form's own services; none: the shared newsletter client.
        std::function<NewsSignup*()> makeNewsSignup;
    };

    // The maker's contact address, and the community chat's (none in this build).
    static constexpr std::string_view contact = "hello@tovin.app";
    static constexpr std::string_view community = "";

    explicit AboutSettings(Services services, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QLabel* statusLabel() const { return status_; }
    QProgressBar* checkingIndicator() const { return checking_; }
    QPushButton* updateButton() const { return button_; }
    QWidget* headerIcon() const { return icon_; }

  private:
    void refresh();

    Services services_;
    Updater::Token watching_;
    QWidget* icon_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* checking_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace tovin
