#include "TovinCore/Task/TaskUsage.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void TaskUsage::add(const ReplyUsage& reply) {
    if (!reply.assistant.empty()) {
        assistant = reply.assistant;
    }
    onThisComputer = reply.onThisComputer;
    replies += 1;
    read += reply.read;
    reused += reply.reused.value_or(0);
    wrote += reply.wrote;
    seconds += reply.seconds;
    if (reply.cost) {
        cost = cost.value_or(0) + *reply.cost;
    }
    last = reply;
}

void Codec<TaskUsage>::encode(Json& out, const TaskUsage& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("assistant", value.assistant);
    w.required(kOnThisComputerKey, value.onThisComputer);
    w.required("replies", value.replies);
    w.required("read", value.read);
    w.required("reused", value.reused);
    w.required("wrote", value.wrote);
    w.required("seconds", value.seconds);
    w.optional("cost", value.cost);
    w.optional("last", value.last);
}

TaskUsage Codec<TaskUsage>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    TaskUsage usage(r.required<std::string>("assistant"), readOnThisComputer(r));
    usage.replies = r.required<std::int64_t>("replies");
    usage.read = r.required<std::int64_t>("read");
    usage.reused = r.required<std::int64_t>("reused");
    usage.wrote = r.required<std::int64_t>("wrote");
    usage.seconds = r.required<double>("seconds");
    usage.cost = r.optional<double>("cost");
    usage.last = r.optional<ReplyUsage>("last");
    return usage;
}

}  // namespace tovin
