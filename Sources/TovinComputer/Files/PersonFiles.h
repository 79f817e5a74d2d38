#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinComputer/Files/WalkedFolders.h"
#include "TovinComputer/Office/OfficeConverter.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/FileInspector.h"
#include "TovinCore/Task/PlacePaths.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The person's folders as the agent sees them. The model never sees a real path: it writes
// virtual paths ("~/Shared/Task/report.pdf", "~/Downloads/x.pdf", "~/Workspace/…"), which this
// class maps to real locations inside the folders the current task may use, and back. It carries
// out the file operations the planner asks for, brings the agent browser's new downloads into the
// task that made them and reads any file as text.
//
// The current task is `TaskScope::id()` of the calling thread.
//
// Threads: any thread may call any member at the same time. The three tables (fixed folders,
// picked folders, downloads baselines) each sit behind their own mutex, held only for a copy or
// an update; building the file list holds one more mutex so that two builds never interleave their
// moves. No lock is held while a file is read or LibreOffice runs, so a slow conversion of one
// task never holds up another.
//
// Errors: refused paths throw ComputerError::outsideSharedFolder with the path as given; the
// operations' own refusals throw ComputerError::command; the file system's failures throw
// FileError (its text holds "already exists" or "No such file" where that is the reason); reading
// and office failures pass on as FileError or OfficeError; a stop throws Cancelled.
class PersonFiles : public FileInspector {
  public:
    // Whether the given task may claim the agent browser's new downloads (the task that holds the
    // browser). Without one, every task claims what is new to it.
    using DownloadClaim = std::function<bool(const Uuid& task)>;

    // Task mode: a folder of its own for every task under `tasks`, and the fixed `shared` folders
    // (none by default) that every task may use.
    static PersonFiles forTasks(std::filesystem::path tasks, std::filesystem::path downloads,
                                OfficeConverter office, std::filesystem::path workspaces,
                                std::vector<std::filesystem::path> shared = {});
    // Fixed shared folders, no per-task folders.
    static PersonFiles forShared(std::vector<std::filesystem::path> shared,
                                 std::filesystem::path downloads, OfficeConverter office,
                                 std::filesystem::path workspaces);
    // One root that "~/Shared" names.
    static PersonFiles forRoot(std::filesystem::path root, std::filesystem::path downloads,
                               OfficeConverter office, std::filesystem::path workspaces);
    // The app's own: "Tasks", "Downloads" and "Workspaces" in Tovin's application-support folder.
    static PersonFiles forApp(OfficeConverter office);

    PersonFiles(PersonFiles&& other) noexcept;
    PersonFiles(const PersonFiles&) = delete;
    PersonFiles& operator=(const PersonFiles&) = delete;
    PersonFiles& operator=(PersonFiles&&) = delete;
    ~PersonFiles() override;

    // Folders of the current task: fixed folders, then the task's picked folder, then its own.
    std::vector<std::filesystem::path> shared() const;
    // tasks/ID8/Task (made when missing, failures ignored), or nothing outside task mode.
    std::optional<std::filesystem::path> taskFolder(const Uuid& task) const;
    // Where `taskFolder` puts a task's own folder under `tasks`, made or not: tasks/ID8/Task.
    static std::filesystem::path taskFolderPath(const std::filesystem::path& tasks,
                                                const Uuid& task);
    // The app's "Tasks" folder, which `forApp` uses.
    static std::filesystem::path appTasks();
    // tasks/ID8/Downloads of the current task (made when missing), else `downloads`.
    std::filesystem::path taskDownloads() const;
    // The current task's folders under the names the model knows them by ("~/Shared/Task",
    // "~/Shared/<name>", "~/Downloads", or "~/Shared" for the root), each made when missing, so
    // that an app handed the real path finds it there.
    std::vector<PlacePaths::Place> places() const;
    // Records `folder` as the task's picked folder and returns the virtual path it is seen under.
    std::string share(const std::filesystem::path& folder, const Uuid& task);

    const std::optional<std::filesystem::path>& tasks() const { return tasks_; }
    const std::filesystem::path& downloads() const { return downloads_; }
    const std::filesystem::path& workspaces() const { return workspaces_; }
    const std::optional<std::filesystem::path>& root() const { return root_; }
    const OfficeConverter& office() const { return office_; }

    void setDownloadClaim(DownloadClaim claim);

    // The real location of a virtual path, kept inside the task's folders: the containment check
    // follows every link on the way, dangling ones too. `allowDownloads` opens "~/Downloads" (for
    // reading and for the source of a move or copy) and the shared workspaces.
    std::filesystem::path resolve(std::string_view path, bool allowDownloads) const;
    // The virtual path of a real location, or nothing outside every known folder.
    std::optional<std::string> virtualPath(const std::filesystem::path& location) const;
    // `location` with every symbolic link followed, dangling ones included, and a missing tail
    // kept as written; "." and ".." in link targets are applied. Empty when the links loop or
    // lead more than 40 hops deep (nothing can be inside such a path).
    static std::string realPath(const std::filesystem::path& location);

    // The entries (sorted) that are not in the current task's downloads baseline; the first call
    // of a task takes the baseline: the listing itself, shared with the listings kept and with
    // other tasks that began on the same one, never a copy per task.
    std::vector<std::string> newDownloads(std::shared_ptr<const std::vector<std::string>> entries);
    // The sorted virtual paths of the files the current task sees, at most `limit`; moves the
    // task's finished new downloads into its own downloads folder.
    std::vector<std::string> files(std::size_t limit);

    // Carries out one file operation; text for the model for read, readPart, list, find and
    // moveMany, nothing for the others.
    std::optional<std::string> perform(const FileOperation& operation, std::stop_token stop = {});

    // FileInspector
    std::vector<std::string> listFiles(const std::string& folder, std::stop_token stop) override;
    std::string fileText(const std::string& path, std::stop_token stop) override;
    std::map<std::string, std::string> fileDigests(const std::string& folder,
                                                   std::stop_token stop) override;

    // The readable text of a file of any kind, chosen by its extension (any case). Only regular
    // files are read (a FIFO or device is a reading error, never a wait).
    std::string text(const std::filesystem::path& file, std::stop_token stop = {}) const;

    // The regular files below `folder`, at most `depth` levels down, in name order folder by
    // folder. Links are never followed; names beginning with "." and the insides of packages are
    // skipped; an unreadable folder gives nothing.
    static std::vector<std::filesystem::path> walk(const std::filesystem::path& folder, int depth);

    // The read window the model gets of a document: `size` characters from `from`, with a note
    // on where it stands, or, with `lookingFor`, the parts of the text that mention its words.
    static std::string excerpt(std::string_view text, std::int64_t from,
                               const std::optional<std::string>& lookingFor, std::int64_t size);

    // Whether a destination the model wrote means the Trash.
    static bool meansTrash(std::string_view destination);
    // Where a file moved or copied to `destination` lands: into a folder, beside a same-named
    // folder, or with the source's extension added.
    static std::filesystem::path into(const std::filesystem::path& destination,
                                      const std::filesystem::path& source);

  private:
    PersonFiles(std::vector<std::filesystem::path> folders,
                std::optional<std::filesystem::path> tasks, std::filesystem::path downloads,
                std::filesystem::path workspaces, std::optional<std::filesystem::path> root,
                OfficeConverter office);

    std::filesystem::path fresh(std::string_view path) const;
    // The virtual path of each file walked from `folder`, in the same order.
    std::vector<std::optional<std::string>> namesOf(
        const std::filesystem::path& folder,
        const std::vector<std::filesystem::path>& walked) const;
    std::filesystem::path idFolder(const std::filesystem::path& parent, const Uuid& task) const;
    bool claimsDownloads(const std::optional<Uuid>& task) const;

    // The stages of `perform`, one an operation that needs more than a few lines; each throws
    // what `perform` throws and checks `stop` between files.
    // Moves or renames `from` to `to` (the Trash when `to` names it); an existing target is an
    // error, never overwritten.
    void moveOne(const std::string& from, const std::string& to) const;
    // The folder's files, three levels down, sorted and cut at the listing's limit.
    std::string listFolder(const std::string& folder) const;
    // Every entry planned before the first is moved; an existing target is skipped.
    std::string moveMany(const FileOperation::MoveMany& many, std::stop_token stop) const;
    // The PDFs joined, or the pages taken out, written to a new file.
    void mergePdfs(const FileOperation::MergePDFs& merge, std::stop_token stop) const;
    void extractPages(const FileOperation::ExtractPages& extract) const;
    // Files whose names or texts hold the words, four levels down, up to the hits' limit.
    std::string findFiles(const FileOperation::Find& find, std::stop_token stop) const;

    mutable std::mutex foldersLock_;
    std::vector<std::filesystem::path> folders_;
    mutable std::mutex pickedLock_;
    std::map<Uuid, std::filesystem::path> picked_;
    std::optional<std::filesystem::path> tasks_;
    std::filesystem::path downloads_;
    std::filesystem::path workspaces_;
    std::optional<std::filesystem::path> root_;
    OfficeConverter office_;
    mutable std::mutex baselineLock_;
    std::map<Uuid, std::shared_ptr<const std::vector<std::string>>> downloadsBefore_;
    // The sorted virtual paths of the files below `folder`, kept while its listing and `naming`
    // stay the same; `name` makes them from the files' paths from it. With listLock_ held.
    std::shared_ptr<const std::vector<std::string>> listed(
        const std::filesystem::path& folder, const std::string& naming,
        const std::function<std::vector<std::string>(const std::vector<std::string>&)>& name);

    std::mutex listLock_;
    // What the looks list, kept between them (guarded by listLock_): the folders' listings and
    // the names made of them.
    WalkedFolders listing_;
    struct Named {
        WalkedFolders::Files from;
        std::string naming;
        std::shared_ptr<const std::vector<std::string>> names;
        std::uint64_t used = 0;
    };
    std::map<std::string, Named> named_;
    std::uint64_t looks_ = 0;
    mutable std::mutex claimLock_;
    DownloadClaim claim_;
};

// A quick content fingerprint that tells changed files apart; not for security.
namespace Insecure {
// 64-bit FNV-1a of `bytes` in lower-case hexadecimal, "-", and the byte count.
std::string digest(std::string_view bytes);

// The same digest over bytes that arrive in blocks.
class Digest {
  public:
    void add(std::string_view bytes);
    std::string text() const;

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
    std::uint64_t size_ = 0;
};
}  // namespace Insecure

}  // namespace tovin
