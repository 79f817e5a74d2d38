#include "TovinPlatform/Desktop/ExternalOpen.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::ExternalOpen {
namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

RefusalHook& hookSlot() {
    static RefusalHook hook;
    return hook;
}

void refuse(std::string_view asked, std::string_view why) {
    RefusalHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    if (hook) {
        hook(asked, why);
        return;
    }
    const std::string line = std::string(why) + ": " + std::string(asked);
    syslog(LOG_NOTICE, "%s", line.c_str());
}

// The scheme of an address, lower-cased: the letters before the first ":" when they form a
// scheme (a letter, then letters, digits, "+", "-" or "."). Empty when there is none.
std::string schemeOf(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        const bool ok =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Hands the argument to `gio open`, released: the opened app outlives nothing of ours.
bool gioOpen(const std::string& argument) {
    try {
        ChildProcess::Options options;
        options.executable = "gio";
        options.arguments = {"open", argument};
        ChildProcess opener(std::move(options));
        opener.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string fileUri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return {};
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

bool showItems(const std::vector<std::string>& uris, GCancellable* cancellable) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) {
        g_variant_builder_add(&builder, "s", uri.c_str());
    }
    // A file manager that is not running yet may be started by the bus for this call.
    constexpr int kShowItemsTimeoutMs = 10000;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &builder, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, cancellable, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// One reveal: the items for the file manager, and the folder to open without one.
struct RevealJob {
    std::vector<std::string> uris;
    std::string parent;
};

// The one worker behind `reveal`: jobs run in order on a thread of its own, so the D-Bus call
// never waits on the caller's thread. It lives in a function's static and ends with the process's
// static destruction: the call in flight is cancelled and the thread joined, so it never runs on
// into destroyed statics. What it uses is made before it (and so destroyed after it): the refusal
// hook's statics here, and the process reaper of ChildProcess, which is never destroyed.
class RevealWorker {
  public:
    static RevealWorker& shared() {
        static RevealWorker worker;
        return worker;
    }

    void add(RevealJob job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    ~RevealWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        g_cancellable_cancel(cancellable_);
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
        g_object_unref(cancellable_);
    }

    RevealWorker(const RevealWorker&) = delete;
    RevealWorker& operator=(const RevealWorker&) = delete;

  private:
    RevealWorker() : cancellable_(g_cancellable_new()) {
        hookMutex();
        hookSlot();
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        for (;;) {
            RevealJob job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (!showItems(job.uris, cancellable_) && !g_cancellable_is_cancelled(cancellable_) &&
                !job.parent.empty()) {
                gioOpen(job.parent);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RevealJob> jobs_;
    bool stopping_ = false;
    GCancellable* cancellable_;
    std::thread thread_;
};

// The path made absolute and plain, without a trailing separator ("/a/b/" is "/a/b"), so that
// its parent is the folder that holds it.
std::filesystem::path plainAbsolute(const std::filesystem::path& path) {
    std::filesystem::path plain = std::filesystem::absolute(path).lexically_normal();
    if (plain.filename().empty() && plain.has_parent_path() && plain != plain.root_path()) {
        plain = plain.parent_path();
    }
    return plain;
}

}  // namespace

void setRefusalHook(RefusalHook hook) {
    std::lock_guard lock(hookMutex());
    hookSlot() = std::move(hook);
}

bool url(std::string_view address) {
    const std::string scheme = schemeOf(address);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        refuse(address, "Refused to open an address that is not http, https or mailto");
        return false;
    }
    if (hasControlCharacters(address)) {
        refuse(address, "Refused to open an address with control characters");
        return false;
    }
    return gioOpen(std::string(address));
}

bool isProgram(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return true;
    }
    std::string extension = resolved.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".desktop";
}

bool file(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    if (isProgram(resolved)) {
        refuse(path.string(), "Revealed a program instead of opening it");
        reveal({resolved});
        return true;
    }
    const std::string uri = fileUri(resolved);
    return !uri.empty() && gioOpen(uri);
}

void reveal(const std::vector<std::filesystem::path>& paths) {
    RevealJob job;
    for (const auto& path : paths) {
        const std::string uri = fileUri(plainAbsolute(path));
        if (!uri.empty()) {
            job.uris.push_back(uri);
        }
    }
    if (job.uris.empty()) {
        return;
    }
    job.parent = fileUri(plainAbsolute(paths.front()).parent_path());
    RevealWorker::shared().add(std::move(job));
}

}  // namespace tovin::ExternalOpen
