#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class WebPreview;

// Whether a file changed since it was last looked at, by its modification time: a time that
// appears or goes away (the file made or deleted) is a change too.
class PageWatch {
  public:
    using Stamp = std::optional<std::filesystem::file_time_type>;

    // The file's modification time; none when it cannot be read.
    static Stamp modified(const std::filesystem::path& file);

    // Takes the first reading, which is no change.
    explicit PageWatch(std::filesystem::path file);

    // Reads again; true, and one more version, when the time differs from the last reading.
    bool poll();
    int version() const { return version_; }

  private:
    std::filesystem::path file_;
    Stamp modified_;
    int version_ = 0;
};

// A web page a task made, inline under its results: 560 high, rounded, reloaded when the
// container's count changes and, while it is on screen, within a second of the file changing.
// The file is looked at once a second on the main executor, only while the section is shown; the
// first reading, when the section is made, reloads nothing, and a section shown again looks at
// once, so a file changed while it was hidden reloads it then.
//
// Threads: the main thread only.
class WebPreviewSection final : public PageSection {
  public:
    static constexpr int pageHeight = 560;
    static constexpr Clock::Duration pollEvery = std::chrono::seconds(1);

    WebPreviewSection(Url url, int reload, std::shared_ptr<MainExecutor> main,
                      QWidget* parent = nullptr);
    ~WebPreviewSection() override;

    void setReload(int reload) override;

    WebPreview* preview() const { return preview_; }
    // Whether the file is being looked at (the section is on screen).
    bool watching() const { return watching_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void look();
    void stopLooking();
    void refresh();

    Url url_;
    int reload_;
    std::shared_ptr<MainExecutor> main_;
    PageWatch watch_;
    WebPreview* preview_;
    QWidget* border_;
    bool watching_ = false;
    MainExecutor::Delayed next_;
    std::shared_ptr<WebPreviewSection*> alive_;
};

}  // namespace tovin
