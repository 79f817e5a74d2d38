#include "TovinApp/Store/TaskTime.h"

#include <unicode/fieldpos.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin::TaskTime {
namespace {

icu::Locale timeLocale(std::string_view name) {
    const std::string chosen = name.empty() ? text::numberLocaleName() : std::string(name);
    return icu::Locale(chosen.c_str());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string text(double seconds, std::string_view localeName) {
    const double finite = std::isfinite(seconds) ? seconds : 0;
    const long long whole = std::max(1LL, std::llround(std::min(finite, 1e12)));
    const bool hours = finite >= 3600;
    long long first = 0;
    long long second = 0;
    if (hours) {
        first = whole / 3600;
        second = (whole % 3600) / 60;
    } else {
        first = whole / 60;
        second = whole % 60;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = timeLocale(localeName);
    icu::MeasureFormat format(locale, UMEASFMT_WIDTH_NARROW, status);
    std::vector<icu::Measure> measures;
    const auto add = [&](long long value, icu::MeasureUnit* unit) {
        std::unique_ptr<icu::MeasureUnit> owned(unit);
        if (value == 0 || U_FAILURE(status)) {
            return;
        }
        // The measure takes the unit over.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(value)), owned.release(),
                              status);
    };
    add(first,
        hours ? icu::MeasureUnit::createHour(status) : icu::MeasureUnit::createMinute(status));
    add(second,
        hours ? icu::MeasureUnit::createMinute(status) : icu::MeasureUnit::createSecond(status));
    icu::UnicodeString out;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    if (U_SUCCESS(status)) {
        format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position,
                              status);
    }
    if (U_FAILURE(status)) {
        // ICU without its data: the plain English form.
        std::string plain;
        if (first != 0) {
            plain += std::to_string(first) + (hours ? "h" : "m");
        }
        if (second != 0) {
            plain += (plain.empty() ? "" : " ") + std::to_string(second) + (hours ? "m" : "s");
        }
        return plain;
    }
    return utf8(out);
}

std::string number(double value, int fractionDigits, std::string_view localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::LocalizedNumberFormatter format =
        icu::number::NumberFormatter::withLocale(timeLocale(localeName))
            .precision(icu::number::Precision::fixedFraction(fractionDigits))
            .roundingMode(UNUM_ROUND_HALFUP);
    const icu::UnicodeString out = format.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
        return buffer;
    }
    return utf8(out);
}

}  // namespace tovin::TaskTime
