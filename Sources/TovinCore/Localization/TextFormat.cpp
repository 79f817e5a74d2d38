#include "TovinCore/Localization/TextFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace tovin {

namespace {

constexpr int maxPrecision = 100;  // more decimals than a double holds is noise anyway

std::string fixed(double value, int precision) {
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    return result.ec == std::errc{} ? std::string(buffer.data(), result.ptr) : std::string();
}

std::string shortest(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return result.ec == std::errc{} ? std::string(buffer.data(), result.ptr) : std::string();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits at `i`; none when there is none. Stops growing past `limit`.
std::optional<int> readNumber(std::string_view format, std::size_t& i, int limit) {
    if (i >= format.size() || !isDigit(format[i])) {
        return std::nullopt;
    }
    int value = 0;
    while (i < format.size() && isDigit(format[i])) {
        value = std::min(limit, value * 10 + (format[i] - '0'));
        ++i;
    }
    return value;
}

std::string asText(const FormatArgument& argument) {
    const auto& value = argument.value();
    if (const auto* text = std::get_if<std::string_view>(&value)) {
        return std::string(*text);
    }
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*whole);
    }
    return shortest(std::get<double>(value));
}

std::string asWhole(const FormatArgument& argument) {
    const auto& value = argument.value();
    if (const auto* real = std::get_if<double>(&value)) {
        return fixed(*real, 0);
    }
    return asText(argument);
}

std::string asReal(const FormatArgument& argument, int precision) {
    const auto& value = argument.value();
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        return fixed(static_cast<double>(*whole), precision);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return fixed(*real, precision);
    }
    return asText(argument);
}

}  // namespace

std::string formatText(std::string_view format, std::initializer_list<FormatArgument> arguments) {
    const std::vector<FormatArgument> values(arguments);
    std::size_t nextArgument = 0;
    std::string out;
    out.reserve(format.size());

    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }

        // %[position$][.precision][l|ll]conversion
        std::size_t j = i + 1;
        std::optional<std::size_t> position;
        {
            std::size_t k = j;
            if (auto number = readNumber(format, k, 1000);
                number && k < format.size() && format[k] == '$' && *number > 0) {
                position = static_cast<std::size_t>(*number - 1);
                j = k + 1;
            }
        }
        std::optional<int> precision;
        if (j < format.size() && format[j] == '.') {
            ++j;
            precision = readNumber(format, j, maxPrecision).value_or(0);
        }
        for (int l = 0; l < 2 && j < format.size() && format[j] == 'l'; ++l) {
            ++j;
        }
        const char conversion = j < format.size() ? format[j] : '\0';
        if (conversion != '@' && conversion != 'd' && conversion != 'i' && conversion != 'u' &&
            conversion != 'f') {
            out += '%';  // not a specifier we know: keep the text as it stands
            ++i;
            continue;
        }
        i = j + 1;

        const std::size_t index = position ? *position : nextArgument++;
        if (index >= values.size()) {
            continue;
        }
        const FormatArgument& argument = values[index];
        switch (conversion) {
            case '@':
                out += asText(argument);
                break;
            case 'f':
                out += asReal(argument, precision.value_or(6));
                break;
            default:
                out += asWhole(argument);
                break;
        }
    }
    return out;
}

}  // namespace tovin
