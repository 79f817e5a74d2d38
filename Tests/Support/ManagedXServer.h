#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tovin {
class ChildProcess;
}

namespace tovin::test {

// An X server of the test's own (Xvfb at `screen`, "WIDTHxHEIGHTxDEPTH") with openbox managing
// it: DISPLAY names it while the object lives, for this process and the programs it starts, and
// is put back after. The window manager's frames and placement are the ones a person gets.
// `started()` is false when Xvfb or openbox could not be started; the caller opens the display
// and waits for the manager to announce itself (its _NET_SUPPORTING_WM_CHECK on the root window).
// Not thread-safe: DISPLAY is the process's.
class ManagedXServer {
  public:
    explicit ManagedXServer(const std::string& screen);
    ~ManagedXServer();
    ManagedXServer(const ManagedXServer&) = delete;
    ManagedXServer& operator=(const ManagedXServer&) = delete;

    bool started() const { return manager_ != nullptr; }

  private:
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> manager_;
    std::optional<std::string> saved_;
    bool displaySet_ = false;
};

}  // namespace tovin::test
