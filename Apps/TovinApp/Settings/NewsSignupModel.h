#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TovinCore/Reporting/TovinNews.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class MainExecutor;

// The state and the rules of the news sign-up form: the address typed, the address already signed
// up (read once, when the form is made), and where the last request stands. The client keeps the
// signed-up address; the form keeps only what it shows.
//
// Each request runs on the services' worker and hands its outcome back through the main executor,
// only while the model still exists. While one runs, the form starts no other.
//
// Threads: the main thread, but for the worker's own job.
class NewsSignupModel {
  public:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Sending {
        friend bool operator==(const Sending&, const Sending&) = default;
    };
    struct Sent {
        TovinNews::Status status;
        friend bool operator==(const Sent&, const Sent&) = default;
    };
    struct Failed {
        std::string text;  // a loc key
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Phase = std::variant<Idle, Sending, Sent, Failed>;

    static constexpr const char* offlineText =
        "Tovin couldn’t reach the internet. Try again later.";
    static constexpr const char* refusedText = "That didn’t work. Check the address and try again.";

    struct Services {
        // The newsletter client; must outlive every request.
        std::shared_ptr<const TovinNews> news;
        std::shared_ptr<MainExecutor> main;
        std::function<void(std::function<void()>)> worker;
        // The language and version sent with a sign-up.
        std::string language;
        std::optional<std::string> version;

        // The shared client, a detached thread per request.
        static Services standard(std::shared_ptr<MainExecutor> main);
    };

    using Token = ObserverList<>::Token;

    NewsSignupModel(TovinNews::Source source, bool compact, Services services);
    ~NewsSignupModel();
    NewsSignupModel(const NewsSignupModel&) = delete;
    NewsSignupModel& operator=(const NewsSignupModel&) = delete;

    TovinNews::Source source() const { return source_; }
    bool compact() const { return compact_; }
    const std::string& email() const { return email_; }
    void setEmail(std::string email);
    const std::optional<std::string>& joined() const { return joined_; }
    const Phase& phase() const { return phase_; }

    // The consent sentence as shown, and as sent with each sign-up.
    static std::string consentText();
    // "Keep Me Posted": a valid address and no request under way.
    bool canSend() const;
    bool sending() const { return std::holds_alternative<Sending>(phase_); }
    // "Check your inbox to confirm." shows after a sign-up the service wants confirmed.
    bool checkInbox() const { return phase_ == Phase(Sent{TovinNews::Status::checkInbox}); }
    // The problem line's text, when the last request failed.
    std::optional<std::string> problem() const;

    // Signs the typed address up; does nothing for an invalid address or while a request runs.
    void send();
    // Stops the news for the joined address.
    void leave();

    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void changed() { observers_.notify(); }

    TovinNews::Source source_;
    bool compact_;
    Services services_;
    std::string email_;
    std::optional<std::string> joined_;
    Phase phase_ = Idle{};
    ObserverList<> observers_;
    std::shared_ptr<NewsSignupModel*> alive_;
};

}  // namespace tovin
