#include "TovinInfer/Models/ModelDownloader.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/PercentEncoding.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kDownloadSampleEvery{400};

std::string encodedPath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        out += text::percentEncode(segment, text::PercentEncodeSet::urlPathSegment());
        if (slash == std::string_view::npos) {
            return out;
        }
        out += '/';
        start = slash + 1;
    }
}

std::string trimmedHub(std::string_view hub) {
    while (!hub.empty() && hub.back() == '/') {
        hub.remove_suffix(1);
    }
    return std::string(hub);
}

// True when `inner`, made lexically normal, lies strictly inside `outer`.
bool liesInside(const fs::path& inner, const fs::path& outer) {
    const fs::path a = inner.lexically_normal();
    const fs::path b = outer.lexically_normal();
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) {
            continue;  // the trailing "" of a path that ends in "/"
        }
        if (ai == a.end() || *ai != *bi) {
            return false;
        }
    }
    return ai != a.end();
}

class DownloadTempFile {
  public:
    explicit DownloadTempFile(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const std::error_code code(errno, std::generic_category());
            throw FileError(fmt::format("Couldn't write {}: {}", path_.string(), code.message()),
                            path_, code);
        }
    }
    ~DownloadTempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    DownloadTempFile(const DownloadTempFile&) = delete;
    DownloadTempFile& operator=(const DownloadTempFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("write");
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void moveTo(const fs::path& destination) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail("close");
        }
        std::error_code code;
        fs::rename(path_, destination, code);
        if (code) {
            throw FileError(fmt::format("Couldn't move a download to {}: {}", destination.string(),
                                        code.message()),
                            destination, code);
        }
        kept_ = true;
    }

  private:
    [[noreturn]] void fail(const char* what) {
        const std::error_code code(errno, std::generic_category());
        throw FileError(fmt::format("Couldn't {} {}: {}", what, path_.string(), code.message()),
                        path_, code);
    }

    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Streams one file to a temporary file beside `destination` and renames it into place.
void fetchModelFile(const std::string& address, const fs::path& destination,
                    const std::function<void(std::int64_t)>& received,
                    const ModelDownloader::Options& options, std::stop_token stop) {
    const HttpClient& session = options.session ? *options.session : ModelDownloader::client();
    Clock& clock = options.clock ? *options.clock : SystemClock::shared();
    DownloadTempFile temporary(
        destination.parent_path() /
        ("." + destination.filename().string() + "." + Uuid::random().string() + ".part"));
    std::int64_t count = 0;
    Clock::TimePoint nextSample = clock.now() + kDownloadSampleEvery;
    int status = 0;
    HttpRequest request;
    request.url = address;
    session.stream(
        request,
        [&](const HttpResponse& head) {
            status = head.status;
            return status == 200;
        },
        [&](std::string_view piece) {
            temporary.write(piece);
            count += static_cast<std::int64_t>(piece.size());
            if (const auto now = clock.now(); now >= nextSample) {
                nextSample = now + kDownloadSampleEvery;
                received(count);
            }
            return true;
        },
        stop);
    if (status != 200) {
        throw ModelDownloadError::notFound();
    }
    temporary.moveTo(destination);
}

}  // namespace

ModelDownloadError::ModelDownloadError(Kind kind, double needed, double free,
                                       const std::string& text)
    : Error(text), kind_(kind), needed_(needed), free_(free) {}

ModelDownloadError ModelDownloadError::noSpace(double needed, double free) {
    return ModelDownloadError(Kind::noSpace, needed, free,
                              fmt::format("noSpace(needed: {}, free: {})", needed, free));
}

ModelDownloadError ModelDownloadError::notFound() {
    return ModelDownloadError(Kind::notFound, 0, 0, "notFound");
}

namespace ModelDownloader {

std::string hub(const UserDefaults& defaults) {
    return trimmedHub(defaults.string(std::string(hubKey)).value_or(std::string(defaultHub)));
}

std::string hub() {
    return hub(*UserDefaults::standard());
}

const HttpClient& client() {
    static const HttpClient shared([] {
        HttpClient::Options options;
        options.redirects = [](const std::string& from, const std::string& to) {
            const auto target = UrlParts::parse(to);
            if (!target) {
                return false;
            }
            if (target->scheme == "https") {
                return true;
            }
            const auto source = UrlParts::parse(from);
            return source && source->origin() == target->origin();
        };
        return options;
    }());
    return shared;
}

std::string listingAddress(std::string_view hub, std::string_view repository) {
    return trimmedHub(hub) + "/api/models/" + encodedPath(repository) + "?blobs=true";
}

std::string fileAddress(std::string_view hub, std::string_view repository, std::string_view name) {
    return trimmedHub(hub) + "/" + encodedPath(repository) + "/resolve/main/" + encodedPath(name);
}

bool isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool wanted(std::string_view name) {
    if (name.find('/') != std::string_view::npos && !name.starts_with("tokenizer") &&
        !name.starts_with("encoder/")) {
        return false;
    }
    return name.ends_with(".safetensors") || name.ends_with(".json") || name.ends_with(".jinja") ||
           (name.ends_with(".txt") && name.find("merges") != std::string_view::npos) ||
           name.ends_with(".model") || name.ends_with(".tiktoken");
}

std::vector<File> filesIn(std::string_view listing, const std::optional<std::string>& only) {
    std::vector<File> result;
    const Json body = tryParseJson(listing).value_or(Json());
    if (!body.is_object()) {
        return result;
    }
    const auto siblings = body.find("siblings");
    if (siblings == body.end() || !siblings->is_array()) {
        return result;
    }
    for (const Json& sibling : *siblings) {
        if (!sibling.is_object()) {
            return {};
        }
    }
    for (const Json& sibling : *siblings) {
        const auto name = sibling.find("rfilename");
        if (name == sibling.end() || !name->is_string()) {
            continue;
        }
        const std::string text = name->get<std::string>();
        if (only ? text != *only : !wanted(text)) {
            continue;
        }
        std::int64_t size = 0;
        if (const auto listed = sibling.find("size"); listed != sibling.end()) {
            if (listed->is_number_integer()) {
                size = listed->is_number_unsigned()
                           ? static_cast<std::int64_t>(
                                 std::min<std::uint64_t>(listed->get<std::uint64_t>(), INT64_MAX))
                           : listed->get<std::int64_t>();
            } else if (listed->is_number_float()) {
                const double value = listed->get<double>();
                size = value >= 9.2e18 || value <= -9.2e18 ? 0 : static_cast<std::int64_t>(value);
            }
        }
        result.push_back(File{text, size});
    }
    return result;
}

std::vector<File> files(std::string_view repository, const std::optional<std::string>& only,
                        const Options& options, std::stop_token stop) {
    const HttpClient& session = options.session ? *options.session : client();
    HttpRequest request;
    request.url = listingAddress(options.hub.value_or(hub()), repository);
    const HttpResponse response = session.send(request, stop);
    if (response.status != 200) {
        throw ModelDownloadError::notFound();
    }
    return filesIn(response.body, only);
}

bool complete(const File& file, const fs::path& folder) {
    std::error_code code;
    const fs::path path = folder / file.name;
    const auto status = fs::status(path, code);
    if (code || !fs::is_regular_file(status)) {
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, code);
    if (code) {
        return false;
    }
    return file.size == 0 || static_cast<std::int64_t>(size) == file.size;
}

void download(const LocalModel& model, const Progress& progress, const Options& options,
              std::stop_token stop) {
    if (!LocalModel::isValidRepository(model.repo)) {
        throw ModelDownloadError::notFound();
    }
    const std::string hubAddress = options.hub.value_or(hub());
    const std::vector<File> listed = files(model.repo, model.file, options, stop);
    if (listed.empty()) {
        throw ModelDownloadError::notFound();
    }
    const fs::path root = options.folder.value_or(LocalModel::folder());
    const fs::path location = LocalModel::storage(model.repo, root);
    // A listing names where each file goes; a name that climbs out of the model's folder must not
    // be written anywhere.
    for (const File& file : listed) {
        if (!isSafeName(file.name) || !liesInside(location / file.name, location)) {
            throw ModelDownloadError::notFound();
        }
    }

    std::int64_t total = 0;
    std::int64_t have = 0;
    for (const File& file : listed) {
        total += file.size;
        if (complete(file, location)) {
            have += file.size;
        }
    }
    const double needed = static_cast<double>(total - have) / 1e9 + 0.5;
    const double free = options.freeSpace ? options.freeSpace() : freeSpace();
    if (!(free > needed)) {
        throw ModelDownloadError::noSpace(needed, free);
    }

    files::createPrivateDirectories(location);
    LocalModel::prepareStorage(model.repo, root);
    files::writeAtomically(location / LocalModel::partialMarker, "");
    progress(have, total);

    for (const File& file : listed) {
        if (complete(file, location)) {
            continue;
        }
        throwIfStopped(stop);
        const fs::path destination = location / file.name;
        files::createPrivateDirectories(destination.parent_path());
        fetchModelFile(
            fileAddress(hubAddress, model.repo, file.name), destination,
            [&](std::int64_t received) { progress(have + received, total); }, options, stop);
        have += file.size;
        progress(have, total);
    }
    std::error_code ignored;
    fs::remove(location / LocalModel::partialMarker, ignored);
}

void remove(const LocalModel& model) {
    const fs::path location = model.location();
    const fs::path target =
        LocalModel::repoOf(location) ? location.parent_path().parent_path() : location;
    std::error_code code;
    if (fs::exists(fs::symlink_status(target, code))) {
        fs::remove_all(target, code);
        if (code) {
            throw FileError(fmt::format("Couldn't remove {}: {}", target.string(), code.message()),
                            target, code);
        }
    }
    for (const fs::path& entry : savedStarts(location)) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

double sizeOnDisk(const LocalModel& model) {
    std::error_code code;
    fs::recursive_directory_iterator walk(model.location(), code);
    if (code) {
        return 0;
    }
    std::uintmax_t bytes = 0;
    for (auto it = fs::begin(walk); it != fs::end(walk); it.increment(code)) {
        if (code) {
            break;
        }
        std::error_code sizeCode;
        if (it->is_regular_file(sizeCode)) {
            const std::uintmax_t size = it->file_size(sizeCode);
            if (!sizeCode) {
                bytes += size;
            }
        }
    }
    return static_cast<double>(bytes) / 1e9;
}

double freeSpace() {
    // A fresh install has no data folder yet; the volume it will be made on is the one that counts.
    fs::path place = AppPaths::current().applicationSupport();
    std::error_code code;
    while (!place.empty() && !fs::exists(place, code) && place != place.parent_path()) {
        place = place.parent_path();
    }
    struct statvfs figures {};
    if (place.empty() || ::statvfs(place.c_str(), &figures) != 0) {
        return 0;
    }
    return static_cast<double>(figures.f_bavail) * static_cast<double>(figures.f_frsize) / 1e9;
}

std::vector<fs::path> savedStarts(const fs::path& folder, const std::optional<fs::path>& cache) {
    const fs::path where = cache.value_or(MLXRuntime::savedStartsFolder());
    std::string path = folder.string();
    while (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    }
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    std::string byPath;
    for (const char c : path) {
        if (c == '/') {
            byPath += "--";
        } else {
            byPath += c;
        }
    }
    byPath = "--" + byPath + "--";
    std::optional<std::string> byRepository;
    if (const auto repository = LocalModel::repoOf(folder)) {
        std::string name;
        for (const char c : *repository) {
            if (c == '/') {
                name += "--";
            } else {
                name += c;
            }
        }
        byRepository = name + "--";
    }
    std::vector<fs::path> found;
    std::error_code code;
    fs::directory_iterator listing(where, code);
    if (code) {
        return found;
    }
    for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(code)) {
        if (code) {
            break;
        }
        const std::string name = it->path().filename().string();
        if (name.starts_with(byPath) || (byRepository && name.starts_with(*byRepository))) {
            found.push_back(where / name);
        }
    }
    return found;
}

}  // namespace ModelDownloader

}  // namespace tovin
