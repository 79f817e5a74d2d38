#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovin {

// Small local web sites for trying Tovin without any account: an energy portal with a sign-in and
// bills, three shops with a checkout, an expense-claims form, a webmail and a chair shop's page.
// The pages are compiled into the program; what visitors post (sessions, sign-in attempts without
// their passwords, drafts, sent mail, claims, orders) and the chair's price live in memory, fresh
// at each start. Served on 127.0.0.1 only; a request naming another host is refused (421), bodies
// over 64 KB are refused.
//
// Threads: start and stop from one thread; the server answers on its own thread. `state()` may be
// called from any thread.
class DemoSites {
  public:
    static constexpr int defaultPort = 8765;
    static constexpr std::size_t maxBody = 64 * 1024;

    // Throws Error when the HTTP library, loaded at the first sites made, cannot be loaded.
    DemoSites();
    ~DemoSites();
    DemoSites(const DemoSites&) = delete;
    DemoSites& operator=(const DemoSites&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port) and returns the port. Throws Error when the
    // port cannot be had.
    int start(int port = defaultPort);
    void stop();
    int port() const;

    // What was posted, as `GET /demo/state` gives it.
    nlohmann::json state() const;

    // Whether 127.0.0.1:`port` answers as our sites do (`/demo/state`); false when the HTTP
    // library cannot be loaded.
    static bool answersAt(int port);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovin
