#include "TovinApp/ComputerUsage/ThisComputerModel.h"

#include <algorithm>
#include <stdexcept>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin {

std::string ThisComputerModel::bytes(std::uint64_t count) {
    if (count == 0) {
        return loc("Zero KB");
    }
    if (count == 1) {
        return loc("1 byte");
    }
    if (count < 1024) {
        return formatText(loc("%lld bytes"), {static_cast<std::int64_t>(count)});
    }
    // Whole kilobytes, megabytes to one decimal, anything larger to two.
    static constexpr const char* units[] = {"%@ KB", "%@ MB", "%@ GB", "%@ TB", "%@ PB"};
    double value = static_cast<double>(count) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    return formatText(loc(units[unit]), {text::formatNumber(value, decimals)});
}

ThisComputerModel::Rows ThisComputerModel::rows(const std::optional<ComputerUsage>& usage,
                                                bool busy) {
    Rows rows;
    if (!usage) {
        return rows;
    }
    rows.checking = false;
    rows.memory =
        formatText(loc("%@ of %@"), {bytes(usage->memoryUsed), bytes(usage->memoryTotal)});
    const double fraction = usage->memoryTotal == 0 ? 0.0
                                                    : static_cast<double>(usage->memoryUsed) /
                                                          static_cast<double>(usage->memoryTotal);
    rows.fraction = std::min(fraction, 1.0);
    rows.nearlyFull = fraction > 0.9;
    if (usage->graphics) {
        rows.graphics = text::formatPercent(*usage->graphics);
    }
    if (usage->processor) {
        rows.processor = text::formatPercent(*usage->processor);
    }
    if (usage->assistant) {
        rows.assistant = bytes(*usage->assistant);
        rows.canFree = !busy;
        rows.freeHelp = loc(busy ? "Available when no task is running"
                                 : "Stops the assistant on this computer; it starts again with "
                                   "the next task");
    }
    return rows;
}

ThisComputerModel::ThisComputerModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<ThisComputerModel*>(this)) {
    if (!services_.main) {
        throw std::invalid_argument("ThisComputerModel needs the main executor");
    }
    if (!services_.worker) {
        queue_ = std::make_shared<SerialQueue>();
        services_.worker = [queue = std::weak_ptr<SerialQueue>(queue_)](std::function<void()> job) {
            if (const auto held = queue.lock()) {
                held->submit(std::move(job));
            }
        };
    }
    if (!services_.assistantMemory) {
        services_.assistantMemory = [] { return LlamaServer::shared().memoryInUse(); };
    }
    if (!services_.freeAssistant) {
        services_.freeAssistant = [] { LlamaServer::shared().stop(); };
    }
}

ThisComputerModel::~ThisComputerModel() {
    next_.cancel();
    *alive_ = nullptr;
}

void ThisComputerModel::start() {
    if (sampling_) {
        return;
    }
    sampling_ = true;
    ++round_;
    // A new round compares with nothing: its first sample has no processor share.
    previous_.reset();
    sample();
}

void ThisComputerModel::stop() {
    if (!sampling_) {
        return;
    }
    sampling_ = false;
    ++round_;
    next_.cancel();
}

void ThisComputerModel::sample() {
    services_.worker([root = services_.root, assistantMemory = services_.assistantMemory,
                      previous = previous_, main = services_.main,
                      alive = std::weak_ptr<ThisComputerModel*>(alive_), round = round_] {
        ComputerUsage usage;
        const ComputerUsage::Memory memory = ComputerUsage::readMemory(root);
        usage.memoryUsed = memory.used;
        usage.memoryTotal = memory.total;
        const std::optional<ComputerUsage::Ticks> now = ComputerUsage::readTicks(root);
        usage.graphics = ComputerUsage::readGraphics(root);
        usage.processor = ComputerUsage::processorShare(previous, now);
        usage.assistant = assistantMemory();
        main->post([alive, usage, now, round] {
            if (const auto self = alive.lock(); self && *self != nullptr) {
                (*self)->landed(usage, now, round);
            }
        });
    });
}

void ThisComputerModel::landed(ComputerUsage usage, std::optional<ComputerUsage::Ticks> now,
                               std::uint64_t round) {
    usage_ = std::move(usage);
    observers_.notify();
    if (round != round_ || !sampling_) {
        return;
    }
    previous_ = now;
    next_ = services_.main->postAfter(
        interval, [alive = std::weak_ptr<ThisComputerModel*>(alive_), round] {
            if (const auto self = alive.lock();
                self && *self != nullptr && (*self)->round_ == round && (*self)->sampling_) {
                (*self)->sample();
            }
        });
}

void ThisComputerModel::setBusy(bool busy) {
    if (busy_ == busy) {
        return;
    }
    busy_ = busy;
    observers_.notify();
}

void ThisComputerModel::freeMemory() {
    services_.freeAssistant();
    if (usage_ && usage_->assistant) {
        usage_->assistant.reset();
        observers_.notify();
    }
}

ObserverList<>::Token ThisComputerModel::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

}  // namespace tovin
