#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// One server-sent event: the "event:" name (empty when the event named none), its data lines
// joined with "\n", and the last "id:" seen in the stream so far.
struct ServerSentEvent {
    std::string event;
    std::string data;
    std::string id;

    bool operator==(const ServerSentEvent&) const = default;
};

// Splits a "text/event-stream" body into events as its pieces arrive, following the HTML
// living standard's rules: lines end in LF, CR LF or CR (a CR LF may be split across pieces);
// a blank line ends an event; lines starting with ":" are comments; "field: value" drops one
// space after the colon; "retry:" and unknown fields are ignored; an event without any "data:"
// line is not handed over; a leading byte-order mark is skipped. Whatever is left when the
// stream ends without a blank line is dropped, as a browser drops it.
// Feed it from one thread at a time (typically the streamed call's chunk handler).
//
// One event may hold at most `maxEventBytes` (its name, its data and the line being read,
// comments included): a longer one throws HttpError tooLarge from `feed`, so a stream that never
// ends its event costs no more memory than that.
class ServerSentEvents {
  public:
    explicit ServerSentEvents(std::size_t maxEventBytes = std::numeric_limits<std::size_t>::max())
        : maxEventBytes_(maxEventBytes) {}

    // The events that this piece completes, in order.
    std::vector<ServerSentEvent> feed(std::string_view piece);

  private:
    void line(std::string_view text, std::vector<ServerSentEvent>& out);
    void checkSize() const;

    std::size_t maxEventBytes_;
    std::string partial_;  // the current line so far
    bool afterCarriageReturn_ = false;
    bool started_ = false;  // past the optional byte-order mark
    std::string bomProbe_;
    ServerSentEvent pending_;
    bool hasData_ = false;
    std::string lastId_;
};

}  // namespace tovin
