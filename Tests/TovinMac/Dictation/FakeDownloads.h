#pragma once

#include "TovinMac/Dictation/DictationSettings.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovin::test {

// A download manager the test moves by hand.
class FakeDownloads final : public AssistantDownloads {
  public:
    bool running(std::string_view id) const override {
        return runningIds.contains(std::string(id));
    }
    std::optional<double> progress(std::string_view id) const override {
        const auto found = fractions.find(std::string(id));
        return found == fractions.end() ? std::nullopt : std::optional<double>(found->second);
    }
    int version() const override { return version_; }
    void start(const LocalModel& model, std::function<void()>) override {
        started.push_back(model.id);
        runningIds.insert(model.id);
        changed();
    }
    ObserverList<>::Token observe(std::function<void()> observer) override {
        return observers_.add(std::move(observer));
    }
    void changed() {
        ++version_;
        observers_.notify();
    }

    std::set<std::string> runningIds;
    std::map<std::string, double> fractions;
    std::vector<std::string> started;

  private:
    int version_ = 0;
    ObserverList<> observers_;
};

}  // namespace tovin::test
