#include "TovinInfer/Models/ModelDownloader.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinLazy/crypto.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Json/Codec.h"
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

// Thrown from the chunk handler when the disk is full, so the caller can say how much is needed.
struct DownloadDiskFull {};

// The SHA-256 of a file's bytes as they are written.
class DownloadDigest {
  public:
    DownloadDigest()
        : context_(tovin_lazy_crypto_load() == nullptr ? EVP_MD_CTX_new() : nullptr) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context_);
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    ~DownloadDigest() { EVP_MD_CTX_free(context_); }
    DownloadDigest(const DownloadDigest&) = delete;
    DownloadDigest& operator=(const DownloadDigest&) = delete;

    void add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest, &length);
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += fmt::format("{:02x}", digest[i]);
        }
        return text;
    }

  private:
    EVP_MD_CTX* context_;
};

// The part of a file still coming in: kept between attempts, so a cut download carries on.
class DownloadPart {
  public:
    explicit DownloadPart(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            fail("open");
        }
    }
    ~DownloadPart() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DownloadPart(const DownloadPart&) = delete;
    DownloadPart& operator=(const DownloadPart&) = delete;

    // The bytes already there, fed to `digest`; the file is left positioned at its end.
    std::int64_t resume(DownloadDigest& digest) {
        std::vector<char> buffer(1 << 20);
        std::int64_t size = 0;
        ::lseek(fd_, 0, SEEK_SET);
        for (;;) {
            const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("read");
            }
            if (count == 0) {
                return size;
            }
            digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            size += count;
        }
    }
    // Starts the file over.
    void empty() {
        if (::ftruncate(fd_, 0) != 0) {
            fail("empty");
        }
        ::lseek(fd_, 0, SEEK_SET);
    }
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == ENOSPC || errno == EDQUOT) {
                    throw DownloadDiskFull{};
                }
                fail("write");
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void moveTo(const fs::path& destination) {
        if (::fsync(fd_) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
            throw DownloadDiskFull{};
        }
        const int fd = std::exchange(fd_, -1);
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
    }
    void remove() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

  private:
    [[noreturn]] void fail(const char* what) {
        const std::error_code code(errno, std::generic_category());
        throw FileError(fmt::format("Couldn't {} {}: {}", what, path_.string(), code.message()),
                        path_, code);
    }

    fs::path path_;
    int fd_ = -1;
};

// Fetches one file into ".<name>.part" beside `destination`, carrying on from the bytes already
// there, checks its size and SHA-256 against the listing and renames it into place.
void fetchModelFile(const std::string& address, const ModelDownloader::File& file,
                    const fs::path& destination, const std::function<void(std::int64_t)>& received,
                    const ModelDownloader::Options& options, std::stop_token stop) {
    const HttpClient& session = options.session ? *options.session : ModelDownloader::client();
    Clock& clock = options.clock ? *options.clock : SystemClock::shared();
    const fs::path partPath =
        destination.parent_path() / ("." + destination.filename().string() + ".part");
    DownloadPart part(partPath);
    auto digest = std::make_unique<DownloadDigest>();
    std::int64_t count = part.resume(*digest);
    if (file.size > 0 && count >= file.size) {
        // Whole already (or more than whole): checked again from its first byte.
        part.empty();
        digest = std::make_unique<DownloadDigest>();
        count = 0;
    }
    received(count);
    Clock::TimePoint nextSample = clock.now() + kDownloadSampleEvery;
    int status = 0;
    HttpRequest request;
    request.url = address;
    if (count > 0) {
        request.headers.set("Range", fmt::format("bytes={}-", count));
    }
    try {
        session.stream(
            request,
            [&](const HttpResponse& head) {
                status = head.status;
                if (status == 200 && count > 0) {
                    // The hub sends the whole file again: it starts over.
                    part.empty();
                    digest = std::make_unique<DownloadDigest>();
                    count = 0;
                }
                return status == 200 || status == 206;
            },
            [&](std::string_view piece) {
                part.write(piece);
                digest->add(piece);
                count += static_cast<std::int64_t>(piece.size());
                if (const auto now = clock.now(); now >= nextSample) {
                    nextSample = now + kDownloadSampleEvery;
                    received(count);
                }
                return true;
            },
            stop);
    } catch (const DownloadDiskFull&) {
        const double needed =
            static_cast<double>(std::max<std::int64_t>(0, file.size - count)) / 1e9;
        throw ModelDownloadError::noSpace(needed, 0);
    }
    if (status != 200 && status != 206) {
        if (status == 416) {
            // The range lies past what the hub has: what is kept is not this file.
            part.remove();
        }
        throw ModelDownloadError::notFound();
    }
    if (file.size > 0 && count < file.size) {
        throw ModelDownloadError::cutShort();
    }
    if ((file.size > 0 && count > file.size) ||
        (!file.sha256.empty() && digest->hex() != file.sha256)) {
        part.remove();
        throw ModelDownloadError::mismatch();
    }
    try {
        part.moveTo(destination);
    } catch (const DownloadDiskFull&) {
        throw ModelDownloadError::noSpace(static_cast<double>(file.size) / 1e9, 0);
    }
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

ModelDownloadError ModelDownloadError::cutShort() {
    return ModelDownloadError(Kind::cutShort, 0, 0, "cutShort");
}

ModelDownloadError ModelDownloadError::mismatch() {
    return ModelDownloadError(Kind::mismatch, 0, 0, "mismatch");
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
    const std::vector<std::string> parts =
        only ? LocalModel::parts(*only) : std::vector<std::string>{};
    for (const Json& sibling : *siblings) {
        const auto name = sibling.find("rfilename");
        if (name == sibling.end() || !name->is_string()) {
            continue;
        }
        const std::string text = name->get<std::string>();
        if (only ? std::find(parts.begin(), parts.end(), text) == parts.end() : !wanted(text)) {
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
        std::string sha256;
        if (const auto lfs = sibling.find("lfs"); lfs != sibling.end() && lfs->is_object()) {
            if (const auto digest = lfs->find("sha256");
                digest != lfs->end() && digest->is_string()) {
                sha256 = digest->get<std::string>();
            }
        }
        result.push_back(File{text, size, std::move(sha256)});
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
    // Where the model's files go, which may be another disk than the app's other data.
    const double free = options.freeSpace ? options.freeSpace() : freeSpace(location);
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
        try {
            fetchModelFile(
                fileAddress(hubAddress, model.repo, file.name), file, destination,
                [&](std::int64_t received) { progress(have + received, total); }, options, stop);
        } catch (const ModelDownloadError& error) {
            if (error.kind() != ModelDownloadError::Kind::noSpace) {
                throw;
            }
            // What this file still lacked, and every file after it.
            double rest = error.needed();
            bool after = false;
            for (const File& other : listed) {
                after = after || &other == &file;
                if (after && &other != &file && !complete(other, location)) {
                    rest += static_cast<double>(other.size) / 1e9;
                }
            }
            throw ModelDownloadError::noSpace(rest, freeSpace(location));
        }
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
    return freeSpace(LocalModel::folder());
}

double freeSpace(const fs::path& where) {
    // A fresh install has no data folder yet; the volume it will be made on is the one that counts.
    fs::path place = where;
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
    const fs::path where = cache.value_or(LlamaEngine::savedStartsFolder());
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
