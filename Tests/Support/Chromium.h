#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovin::test {

// A headless Chromium for integration tests: /usr/bin/chromium in a process group of its own,
// with a private profile in `folder`, DevTools over a pipe (relayed at a socket in the profile),
// and about:blank as its one page. The constructor returns once the browser answers; the
// destructor ends the whole group. Throws std::runtime_error when the browser does not start.
class Chromium {
  public:
    explicit Chromium(const std::filesystem::path& folder);
    // The same with `userData` itself as the profile folder and `extra` arguments before the page.
    Chromium(const std::filesystem::path& userData, const std::vector<std::string>& extra);
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // The browser's DevTools relay socket.
    const std::string& endpoint() const;
    // Sends one browser-wide DevTools command over the pipe and gives its result.
    std::string call(const std::string& method, const std::string& params);
    // Opens a new page at `url` and gives its target id.
    std::string openPage(const std::string& url = "about:blank");
    void closePage(const std::string& targetId);

  private:
    void start(const std::filesystem::path& profile, const std::vector<std::string>& extra);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tovin::test
