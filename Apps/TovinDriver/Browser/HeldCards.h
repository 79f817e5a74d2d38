#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovin::driver {

// The card details typed into one browser in this run, and the requests of its pages that carry
// them, held by the browser's DevTools network layer until the person says whether they may go.
// A page that posts a typed card from a control the outline can't see as a payment (a plain
// `div` with a script) is stopped here, whatever the page looked like.
//
// Any thread: the tools note and settle on the driver's thread, the connection's I/O thread
// holds what its events bring.
class HeldCards {
  public:
    // What a field was given: a card number (13 to 19 digits passing the Luhn check, blanks and
    // dashes allowed) is kept whatever the field; three or four digits when the field's name says
    // it is a card's security code. True when something new was kept.
    bool note(std::string_view typed, std::string_view fieldName);
    bool empty() const;

    // Whether a request (its address and body) carries a kept card number or security code in
    // any encoding a page sends them: plain, spaced, percent-encoded, as JSON, in Base64.
    bool carried(std::string_view url, std::string_view body) const;
    static bool carries(std::string_view url, std::string_view body,
                        const std::vector<std::string>& numbers,
                        const std::vector<std::string>& codes);

    // The sessions the network layer holds requests in, so that it is asked once per session.
    bool watching(const std::string& session);

    struct Held {
        std::string requestId;
        std::string session;
        std::string to;  // the origin the request goes to
    };
    void hold(Held held);
    std::vector<Held> held() const;
    std::vector<Held> take();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> numbers_;
    std::vector<std::string> codes_;
    std::set<std::string> sessions_;
    std::vector<Held> held_;
};

}  // namespace tovin::driver
