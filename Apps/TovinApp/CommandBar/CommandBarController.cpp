#include "TovinApp/CommandBar/CommandBarController.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include <QtCore/qnamespace.h>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Input/FieldText.h"

namespace tovin {
namespace {

// Dictation's handle on the bar's text: reads "" and writes nothing once the bar is gone.
class BarText final : public FieldText {
  public:
    explicit BarText(std::weak_ptr<CommandBarController*> bar) : bar_(std::move(bar)) {}
    std::string text() const override {
        const auto bar = bar_.lock();
        return bar ? (*bar)->text() : std::string();
    }
    void setText(std::string text) override {
        if (const auto bar = bar_.lock()) {
            (*bar)->setText(std::move(text));
        }
    }

  private:
    std::weak_ptr<CommandBarController*> bar_;
};

}  // namespace

CommandBarController::CommandBarController(PrototypeStore& store,
                                           std::unique_ptr<MentionSearch> mentions,
                                           Services services)
    : store_(store),
      mentions_(std::move(mentions)),
      services_(std::move(services)),
      self_(std::make_shared<CommandBarController*>(this)) {
    if (!services_.now) {
        services_.now = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    field_ = std::make_shared<BarText>(self_);
    if (services_.dictation != nullptr) {
        dictationToken_ = services_.dictation->observe([this] { observers_.notify(Change::mic); });
    }
}

CommandBarController::~CommandBarController() {
    self_.reset();
    dictationToken_.reset();
    window_.reset();
}

void CommandBarController::makeWindow() {
    if (window_ || !services_.makeWindow) {
        return;
    }
    const std::weak_ptr<CommandBarController*> weak = self_;
    WindowActions actions;
    actions.cancel = [weak] {
        if (const auto bar = weak.lock()) {
            (*bar)->cancel();
        }
    };
    actions.resign = [weak] {
        if (const auto bar = weak.lock()) {
            (*bar)->resign();
        }
    };
    actions.keyDown = [weak](int qtKey, unsigned modifiers) {
        const auto bar = weak.lock();
        return bar && (*bar)->keyDown(qtKey, modifiers);
    };
    window_ = services_.makeWindow(*this, std::move(actions));
}

void CommandBarController::show() {
    makeWindow();
    if (detailReporter_) {
        detailFrame_ = detailReporter_();
    }
    if (window_) {
        window_->position(detailFrame_);
        window_->present();
    }
    if (!visible_) {
        visible_ = true;
        observers_.notify(Change::visible);
    }
}

void CommandBarController::hide() {
    if (isDictating()) {
        services_.dictation->cancel();
    }
    if (window_) {
        window_->orderOut();
    }
    if (visible_) {
        visible_ = false;
        observers_.notify(Change::visible);
    }
}

void CommandBarController::toggle() {
    if (visible_) {
        hide();
    } else {
        show();
    }
}

void CommandBarController::cancel() {
    if (isDictating()) {
        services_.dictation->cancel();
        return;
    }
    hide();
}

void CommandBarController::resign() {
    if (choosingFiles_) {
        return;
    }
    if (services_.dictation != nullptr && services_.dictation->owner() == std::string(owner)) {
        return;
    }
    hide();
}

void CommandBarController::prewarm() {
    if (window_) {
        return;
    }
    makeWindow();
    if (window_) {
        window_->layOut();
    }
}

void CommandBarController::setText(std::string text) {
    const bool changed = text != text_;
    text_ = std::move(text);
    mentions_->search(MentionSearch::mention(text_));
    if (changed) {
        observers_.notify(Change::text);
    }
}

void CommandBarController::setMic(MicState mic) {
    if (mic == mic_) {
        return;
    }
    mic_ = mic;
    observers_.notify(Change::mic);
}

void CommandBarController::setAttachments(std::vector<Url> attachments) {
    attachments_ = std::move(attachments);
    mentions_->setExcluded(std::set<Url>(attachments_.begin(), attachments_.end()));
    observers_.notify(Change::attachments);
}

void CommandBarController::attach(const std::vector<Url>& urls) {
    for (const Url& url : urls) {
        if (!url.isFile() ||
            std::find(attachments_.begin(), attachments_.end(), url) != attachments_.end()) {
            continue;
        }
        std::vector<Url> more = attachments_;
        more.push_back(url);
        setAttachments(std::move(more));
    }
}

void CommandBarController::pickMention(const Url& url) {
    if (const auto at = text_.rfind('@'); at != std::string::npos) {
        setText(text_.substr(0, at));
    }
    if (std::find(attachments_.begin(), attachments_.end(), url) == attachments_.end()) {
        std::vector<Url> more = attachments_;
        more.push_back(url);
        setAttachments(std::move(more));
    }
    mentions_->search(std::nullopt);
}

void CommandBarController::chooseFiles() {
    if (choosingFiles_) {
        return;
    }
    makeWindow();
    if (!window_) {
        return;
    }
    choosingFiles_ = true;
    window_->orderOut();
    const std::weak_ptr<CommandBarController*> weak = self_;
    window_->chooseFiles([weak](std::optional<std::vector<Url>> chosen) {
        const auto bar = weak.lock();
        if (!bar) {
            return;
        }
        (*bar)->choosingFiles_ = false;
        if (chosen) {
            (*bar)->attach(*chosen);
        }
        (*bar)->show();
    });
}

void CommandBarController::toggleMic() {
    if (services_.dictation == nullptr) {
        return;
    }
    services_.dictation->toggle(std::string(owner), field_, store_.settings());
}

void CommandBarController::submit() {
    const std::string request = text::trimWhitespaceAndNewlines(text_);
    if (request.empty()) {
        return;
    }
    if (isDictating()) {
        services_.dictation->cancel();
    }
    store_.start(request, attachments_);
    setText("");
    setAttachments({});
    hide();
    openMainWindow_();
}

MicState CommandBarController::shownMic() const {
    if (mic_ != MicState::off) {
        return mic_;
    }
    return services_.dictation != nullptr ? services_.dictation->mic(owner) : MicState::off;
}

bool CommandBarController::isDictating() const {
    return services_.dictation != nullptr && services_.dictation->owner() == std::string(owner) &&
           services_.dictation->phase() == Dictation::Phase::listening;
}

bool CommandBarController::showsMentions() const {
    return MentionSearch::mention(text_).has_value() &&
           mentions_->phase().kind != MentionPhase::Kind::idle;
}

std::optional<CommandBarController::Key> CommandBarController::key(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::returnKey;
        case Qt::Key_Tab:
            return Key::tab;
        case Qt::Key_Escape:
            return Key::escape;
        case Qt::Key_Down:
            return Key::downArrow;
        case Qt::Key_Up:
            return Key::upArrow;
        default:
            return std::nullopt;
    }
}

bool CommandBarController::keyDown(int qtKey, unsigned modifiers) {
    if ((modifiers & (shift | control | alt | meta)) != 0 || !window_) {
        return false;
    }
    const std::optional<Key> pressed = key(qtKey);
    return pressed && handleKey(*pressed);
}

bool CommandBarController::handleKey(Key key) {
    if (!MentionSearch::mention(text_)) {
        return false;
    }
    switch (key) {
        case Key::downArrow:
            mentions_->moveSelection(1);
            return true;
        case Key::upArrow:
            mentions_->moveSelection(-1);
            return true;
        case Key::returnKey:
        case Key::tab:
            if (const std::optional<Url> url = mentions_->selectedURL()) {
                pickMention(*url);
                return true;
            }
            // Without a file to pick, Return sends the whole text, "@" and term included.
            return key == Key::tab;
        case Key::escape:
            setText(text_.substr(0, text_.rfind('@')));
            return true;
    }
    return false;
}

void CommandBarController::measureOpen(int runs, std::function<void(std::vector<double>)> done) {
    measureRun(std::max(runs, 0), std::make_shared<std::vector<double>>(), std::move(done));
}

void CommandBarController::measureRun(int left, std::shared_ptr<std::vector<double>> times,
                                      std::function<void(std::vector<double>)> done) {
    if (left == 0) {
        done(std::move(*times));
        return;
    }
    const double started = services_.now();
    show();
    if (window_) {
        window_->displayNow();
    }
    const std::weak_ptr<CommandBarController*> weak = self_;
    // The show is counted as done once the main loop has turned once after it.
    services_.main->post([weak, left, started, times, done = std::move(done)]() mutable {
        const auto bar = weak.lock();
        if (!bar) {
            return;
        }
        times->push_back((*bar)->services_.now() - started);
        (*bar)->hide();
        (*bar)->services_.main->postAfter(
            std::chrono::milliseconds(100), [weak, left, times, done = std::move(done)]() mutable {
                if (const auto bar = weak.lock()) {
                    (*bar)->measureRun(left - 1, times, std::move(done));
                }
            });
    });
}

}  // namespace tovin
