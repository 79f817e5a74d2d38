#include "TovinPlatform/Files/StoreNotices.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "TovinPlatform/Files/ProblemLog.h"

namespace tovin::StoreNotices {
namespace {

struct NoticeBoard {
    std::mutex mutex;
    std::vector<Notice> notices;  // in the order they came, dismissed ones too
    std::set<std::string, std::less<>> dismissed;
    std::function<void()> observer;
};

NoticeBoard& noticeBoard() {
    static NoticeBoard board;
    return board;
}

void tellObserver(NoticeBoard& board) {
    std::function<void()> observer;
    {
        std::lock_guard lock(board.mutex);
        observer = board.observer;
    }
    if (observer) {
        observer();
    }
}

}  // namespace

void post(Notice notice) {
    NoticeBoard& board = noticeBoard();
    bool shows = false;
    {
        std::lock_guard lock(board.mutex);
        const auto found = std::find_if(board.notices.begin(), board.notices.end(),
                                        [&](const Notice& kept) { return kept.id == notice.id; });
        if (found != board.notices.end()) {
            if (*found == notice) {
                return;
            }
            *found = notice;
        } else {
            board.notices.push_back(notice);
        }
        shows = !board.dismissed.contains(notice.id);
    }
    ProblemLog::write(notice.logged.value_or(notice.text));
    if (shows) {
        tellObserver(board);
    }
}

void clear(std::string_view id) {
    NoticeBoard& board = noticeBoard();
    bool shown = false;
    {
        std::lock_guard lock(board.mutex);
        const auto found = std::find_if(board.notices.begin(), board.notices.end(),
                                        [&](const Notice& kept) { return kept.id == id; });
        if (found == board.notices.end()) {
            return;
        }
        board.notices.erase(found);
        if (const auto closed = board.dismissed.find(id); closed != board.dismissed.end()) {
            board.dismissed.erase(closed);
        } else {
            shown = true;
        }
    }
    if (shown) {
        tellObserver(board);
    }
}

void dismiss(std::string_view id) {
    NoticeBoard& board = noticeBoard();
    {
        std::lock_guard lock(board.mutex);
        const bool known = std::any_of(board.notices.begin(), board.notices.end(),
                                       [&](const Notice& kept) { return kept.id == id; });
        if (!known || !board.dismissed.emplace(id).second) {
            return;
        }
    }
    tellObserver(board);
}

std::vector<Notice> current() {
    NoticeBoard& board = noticeBoard();
    std::lock_guard lock(board.mutex);
    std::vector<Notice> shown;
    for (const Notice& notice : board.notices) {
        if (!board.dismissed.contains(notice.id)) {
            shown.push_back(notice);
        }
    }
    return shown;
}

std::optional<Notice> find(std::string_view id) {
    NoticeBoard& board = noticeBoard();
    std::lock_guard lock(board.mutex);
    for (const Notice& notice : board.notices) {
        if (notice.id == id) {
            return notice;
        }
    }
    return std::nullopt;
}

void setObserver(std::function<void()> observer) {
    NoticeBoard& board = noticeBoard();
    std::lock_guard lock(board.mutex);
    board.observer = std::move(observer);
}

void reset() {
    NoticeBoard& board = noticeBoard();
    std::lock_guard lock(board.mutex);
    board.notices.clear();
    board.dismissed.clear();
}

}  // namespace tovin::StoreNotices
