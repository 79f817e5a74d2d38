#include "TovinPlatform/Http/ServerSentEvents.h"

#include "TovinPlatform/Http/HttpError.h"

namespace tovin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::vector<ServerSentEvent> ServerSentEvents::feed(std::string_view piece) {
    std::vector<ServerSentEvent> out;
    if (!started_) {
        // The mark may itself arrive split across pieces.
        bomProbe_.append(piece);
        if (bomProbe_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(bomProbe_)) {
            return out;
        }
        started_ = true;
        std::string probe = std::move(bomProbe_);
        bomProbe_.clear();
        std::string_view rest = probe;
        if (rest.starts_with(kByteOrderMark)) {
            rest.remove_prefix(kByteOrderMark.size());
        }
        auto events = feed(rest);
        return events;
    }
    while (!piece.empty()) {
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (piece.front() == '\n') {
                piece.remove_prefix(1);  // the LF of a CR LF
                continue;
            }
        }
        const auto end = piece.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            partial_.append(piece);
            checkSize();
            break;
        }
        partial_.append(piece.substr(0, end));
        checkSize();
        afterCarriageReturn_ = (piece[end] == '\r');
        line(partial_, out);
        partial_.clear();
        checkSize();
        piece.remove_prefix(end + 1);
    }
    return out;
}

void ServerSentEvents::checkSize() const {
    if (partial_.size() + pending_.data.size() + pending_.event.size() > maxEventBytes_) {
        throw HttpError(HttpError::Kind::tooLarge, "An event of the stream is larger than " +
                                                       std::to_string(maxEventBytes_) + " bytes.");
    }
}

void ServerSentEvents::line(std::string_view text, std::vector<ServerSentEvent>& out) {
    if (text.empty()) {
        if (hasData_) {
            pending_.id = lastId_;
            out.push_back(std::move(pending_));
        }
        pending_ = {};
        hasData_ = false;
        return;
    }
    if (text.front() == ':') {
        return;
    }
    std::string_view field = text;
    std::string_view value;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        field = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (value.starts_with(' ')) {
            value.remove_prefix(1);
        }
    }
    if (field == "data") {
        if (hasData_) {
            pending_.data += '\n';
        }
        pending_.data.append(value);
        hasData_ = true;
    } else if (field == "event") {
        pending_.event = value;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) {
            lastId_ = value;
        }
    }
}

}  // namespace tovin
