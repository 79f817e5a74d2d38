#pragma once

#include "TovinApp/LocalModels/AssistantDownloads.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovin::test {

// A download manager the test moves by hand: it records what views ask of it, and shows what the
// test puts in its fields once the test calls `changed`.
class FakeDownloads final : public AssistantDownloads {
  public:
    bool running(std::string_view id) const override {
        return runningIds.contains(std::string(id));
    }
    std::optional<double> progress(std::string_view id) const override {
        return find(fractions, id);
    }
    std::optional<double> done(std::string_view id) const override { return find(gigabytes, id); }
    std::optional<std::string> problem(std::string_view id) const override {
        return find(problems, id);
    }
    int version() const override { return version_; }
    const std::optional<Disk>& disk() const override { return snapshot; }

    void start(const LocalModel& model, std::function<void()> then) override {
        started.push_back(model.id);
        thens[model.id] = std::move(then);
        runningIds.insert(model.id);
        changed();
    }
    void cancel(const LocalModel& model) override { cancelled.push_back(model.id); }
    void remove(const LocalModel& model) override {
        removed.push_back(model.id);
        changed();
    }
    void reloadList() override {
        ++reloads;
        changed();
    }
    void refresh(const std::string& keeping) override { refreshes.push_back(keeping); }

    ObserverList<>::Token observe(std::function<void()> observer) override {
        return observers_.add(std::move(observer));
    }
    ObserverList<>::Token observe(Field, std::function<void()> observer) override {
        return observers_.add(std::move(observer));
    }

    // Raises the version and tells every observer.
    void changed() {
        ++version_;
        observers_.notify();
    }

    std::set<std::string> runningIds;
    std::map<std::string, double> fractions;
    std::map<std::string, double> gigabytes;
    std::map<std::string, std::string> problems;
    std::optional<Disk> snapshot;

    std::vector<std::string> started;
    std::map<std::string, std::function<void()>> thens;
    std::vector<std::string> cancelled;
    std::vector<std::string> removed;
    std::vector<std::string> refreshes;
    int reloads = 0;

  private:
    template <class V>
    static std::optional<V> find(const std::map<std::string, V>& map, std::string_view id) {
        const auto found = map.find(std::string(id));
        return found == map.end() ? std::nullopt : std::optional<V>(found->second);
    }

    int version_ = 0;
    ObserverList<> observers_;
};

}  // namespace tovin::test
