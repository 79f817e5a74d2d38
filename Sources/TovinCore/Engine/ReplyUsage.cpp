#include "TovinCore/Engine/ReplyUsage.h"

#include <array>
#include <charconv>
#include <string_view>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

// printf's "%.Nf" without its dependence on the C locale's decimal mark: std::to_chars always
// writes "." and rounds exactly as printf does.
std::string fixed(double value, int precision) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) {
        return {};
    }
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::optional<double> ReplyUsage::writeSpeed() const {
    if (wrote <= 0) {
        return std::nullopt;
    }
    const double writing = seconds - readSeconds.value_or(0) - loadSeconds.value_or(0);
    if (!(writing > 0)) {
        return std::nullopt;
    }
    return static_cast<double>(wrote) / writing;
}

std::string ReplyUsage::summary() const {
    constexpr std::string_view separator = " \u00B7 ";
    std::string line = assistant.empty() ? "Assistant" : assistant;

    line += separator;
    line += "read " + std::to_string(read);
    if (reused && *reused >= 1) {
        line += " (" + std::to_string(*reused) + " already read)";
    }
    if (readSeconds) {
        line += " in " + fixed(*readSeconds, 1) + " s";
    }

    line += separator;
    line += "wrote " + std::to_string(wrote);
    if (const auto speed = writeSpeed()) {
        line += " at " + fixed(*speed, 0) + "/s";
    }

    if (loadSeconds && *loadSeconds > 0.05) {
        line += separator;
        line += "got ready in " + fixed(*loadSeconds, 1) + " s";
    }

    line += separator;
    line += fixed(seconds, 1) + " s";

    if (cost) {
        line += separator;
        line += "$" + fixed(*cost, 4);
    }
    return line;
}

bool readOnThisComputer(const ObjectReader& reader) {
    constexpr std::string_view former = "onThisComputer";
    return !reader.has(kOnThisComputerKey) && reader.has(former)
               ? reader.required<bool>(former)
               : reader.required<bool>(kOnThisComputerKey);
}

void Codec<ReplyUsage>::encode(Json& out, const ReplyUsage& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("assistant", value.assistant);
    w.required(kOnThisComputerKey, value.onThisComputer);
    w.required("read", value.read);
    w.required("wrote", value.wrote);
    w.required("seconds", value.seconds);
    w.optional("readSeconds", value.readSeconds);
    w.optional("loadSeconds", value.loadSeconds);
    w.optional("reused", value.reused);
    w.optional("cost", value.cost);
}

ReplyUsage Codec<ReplyUsage>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ReplyUsage{
        .assistant = r.required<std::string>("assistant"),
        .onThisComputer = readOnThisComputer(r),
        .read = r.required<std::int64_t>("read"),
        .wrote = r.required<std::int64_t>("wrote"),
        .seconds = r.required<double>("seconds"),
        .readSeconds = r.optional<double>("readSeconds"),
        .loadSeconds = r.optional<double>("loadSeconds"),
        .reused = r.optional<std::int64_t>("reused"),
        .cost = r.optional<double>("cost"),
    };
}

}  // namespace tovin
