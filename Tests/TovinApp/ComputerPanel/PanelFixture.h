#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin::test {

inline TaskStep panelStep(std::string text, std::optional<std::string> icon = std::nullopt,
                          TaskStep::Status status = TaskStep::Status::done,
                          TaskStep::Sender sender = TaskStep::Sender::assistant) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = status;
    step.date = Date(800'000'100);
    step.sender = sender;
    step.icon = std::move(icon);
    return step;
}

inline TovinTask panelTask(TaskState state, std::vector<TaskStep> steps = {},
                           std::string request = "Download my last electricity bill") {
    return TovinTask(Uuid::random(), std::move(request), "Download my bill", state, "Working",
                     std::move(steps), std::nullopt, {}, Date(800'000'000), std::nullopt);
}

// Encoded picture bytes, as a back end would hand them over.
inline Bytes encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return Bytes(data.begin(), data.end());
}

inline QImage halves(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(right);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            image.setPixelColor(x, y, left);
        }
    }
    return image;
}

// A store over a fake back end (or none: sample data) on a manual executor; rounds of live views
// made here run on the test's thread when it calls `work()`.
struct PanelFixture {
    explicit PanelFixture(std::vector<TovinTask> tasks, bool withBackend = true) {
        tovin::testing::qtTestApp();
        tovin::testing::useFixedAppearance(Appearance{false, false, false});
        PrototypeStore::Services services;
        if (withBackend) {
            services.backend = backend;
        }
        services.main = main;
        services.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
    }

    // Rounds queue here and run when the test says.
    std::function<void(std::function<void()>)> worker() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    // Runs the queued rounds and what they post back.
    void work() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
        main->runReady();
    }
    // Moves time on, running each round as it comes due.
    void advance(Clock::Duration by) {
        const Clock::Duration step = std::chrono::milliseconds(10);
        for (Clock::Duration done{}; done < by; done += step) {
            main->advance(step);
            work();
        }
    }
    std::size_t asked() const { return backend->calls("screenFor").size(); }

    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<PrototypeStore> store;
    std::vector<std::function<void()>> jobs;
};

}  // namespace tovin::test
