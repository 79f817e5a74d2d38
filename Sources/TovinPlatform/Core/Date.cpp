#include "TovinPlatform/Core/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tovin {

Date Date::now() {
    return fromTimePoint(std::chrono::system_clock::now());
}

Date Date::fromTimePoint(std::chrono::system_clock::time_point time) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    return fromUnix(static_cast<double>(micros) / 1e6);
}

std::chrono::system_clock::time_point Date::timePoint() const {
    const auto micros = static_cast<long long>(std::llround(unixSeconds() * 1e6));
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

std::string Date::iso8601() const {
    const auto whole = static_cast<std::time_t>(std::floor(unixSeconds()));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<Date> Date::parseIso8601(std::string_view text, bool allowFraction) {
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        if (!allowFraction) {
            return std::nullopt;
        }
        ++at;
        double scale = 0.1;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
    }
    int offsetSeconds = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '+' ? 1 : -1;
        int oh, om;
        if (!digits(text, at + 1, 2, oh)) {
            return std::nullopt;
        }
        std::size_t minutesAt = at + 3;
        if (minutesAt < text.size() && text[minutesAt] == ':') {
            ++minutesAt;
        }
        if (!digits(text, minutesAt, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (oh * 3600 + om * 60);
        at = minutesAt + 2;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t unix = timegm(&parts);
    // timegm normalises impossible dates (February 30th); refuse them instead.
    std::tm check{};
    gmtime_r(&unix, &check);
    if (check.tm_mday != day || check.tm_mon != month - 1) {
        return std::nullopt;
    }
    return fromUnix(static_cast<double>(unix - offsetSeconds) + fraction);
}

}  // namespace tovin
