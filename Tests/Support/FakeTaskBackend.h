#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Backend/TaskUpdates.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

// A back end for app-side tests. It runs nothing: it records every call, keeps the tasks it made
// or was handed, and publishes them on its real update stream. `start` publishes a new running
// task ("Getting started"), `stop` and `stopAll` publish the task stopped ("Stopped"), `remove`
// forgets it; every other operation is only recorded. `screen`, `screen(task)` and `signIn`
// answer with what the test set.
//
// Thread-safe: tests may call it from the thread under test and inspect it from their own.
class FakeTaskBackend : public TaskBackend {
  public:
    // One call as the fake received it; fields an operation does not take stay empty.
    struct Call {
        std::string operation;           // "start", "steer", "setAppsOff", …
        std::optional<Uuid> task;        // the task named, or made by start
        std::vector<std::string> texts;  // text arguments in order (app names for setAppsOff)
        std::vector<Url> attachments;
        std::optional<Url> folder;
        std::optional<ApprovalAnswer> answer;
        std::optional<Uuid> approval;  // the approval an answer names
        std::optional<bool> done;      // resolveHelp's answer
        friend bool operator==(const Call&, const Call&) = default;
    };

    // Tasks made by start() are dated `now`.
    explicit FakeTaskBackend(Date now = Date(700'000'000));

    // ---- For the test ----

    // Keeps `task` as the latest copy of its task and publishes it.
    void publish(const TovinTask& task);
    std::optional<TovinTask> task(const Uuid& id) const;
    std::vector<Call> calls() const;
    // The calls of one operation, in order.
    std::vector<Call> calls(const std::string& operation) const;
    TaskUpdates& updateHub() { return updates_; }

    void setScreen(std::optional<Bytes> image);
    // What screen(task) gives for `task`; tasks without one fall back to screen().
    void setTaskScreen(const Uuid& task, Bytes image);
    void setSignInResult(SignIn outcome);
    // What takeOver() gives back (nothing unless set).
    void setTakeOverAddress(std::optional<Url> address);

    // ---- TaskBackend ----

    void setAppsOff(const std::set<std::string>& apps, const std::optional<Uuid>& task) override;
    TaskUpdates::Stream updates() override;
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder) override;
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder, const Uuid& id) override;
    void stop(const Uuid& task) override;
    void stopAll() override;
    void answer(const Uuid& task, const Uuid& approval, const ApprovalAnswer& answer) override;
    void resolveHelp(const Uuid& task, bool done) override;
    void steer(const Uuid& task, const std::string& text) override;
    void reply(const Uuid& task, const std::string& question, const std::string& answer) override;
    SignIn signIn(const Uuid& task, const std::string& username,
                  const std::string& password) override;
    std::optional<Bytes> screen() override;
    std::optional<Bytes> screen(const Uuid& task) override;
    std::optional<Url> takeOver(const Uuid& task) override;
    void handBack(const Uuid& task) override;
    void resume(const Uuid& task) override;
    void followUp(const Uuid& task, const std::string& text, const std::vector<Url>& attachments,
                  const std::optional<Url>& folder) override;
    void retry(const Uuid& task) override;
    void remove(const Uuid& task) override;
    void warmUp() override;

  private:
    void record(Call call);
    // Marks the task stopped when it is known; the copy to publish, if any.
    std::optional<TovinTask> stopLocked(const Uuid& id);

    mutable std::mutex mutex_;
    Date now_;
    std::vector<Call> calls_;
    std::map<Uuid, TovinTask> tasks_;
    std::optional<Bytes> screen_;
    std::map<Uuid, Bytes> taskScreens_;
    SignIn signInResult_ = SignIn::failed;
    std::optional<Url> takeOverAddress_;
    TaskUpdates updates_;
};

}  // namespace tovin
