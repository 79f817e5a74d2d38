#include "TovinPlatform/Text/NumberLocale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <fmt/format.h>
#include <cstdlib>
#include <memory>

namespace tovin::text {

namespace {

std::string localeFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string locale(value);
        // "de_DE.UTF-8@euro" → "de_DE"
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") {
            return "en_US";
        }
        return locale;
    }
    return "en_US";
}

}  // namespace

const std::string& numberLocaleName() {
    static const std::string name = localeFromEnvironment();
    return name;
}

std::string decimalSeparator(std::string_view localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeName).c_str());
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) {
        return ".";
    }
    std::string mark;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(mark);
    return mark.empty() ? "." : mark;
}

std::string formatNumber(double value, int maxFractionDigits, std::string_view localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeName).c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || format == nullptr) {
        return fmt::format("{:.{}f}", value, maxFractionDigits);
    }
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(maxFractionDigits);
    icu::UnicodeString written;
    format->format(value, written);
    std::string text;
    written.toUTF8String(text);
    return text;
}

std::string formatNumber(double value, int maxFractionDigits) {
    return formatNumber(value, maxFractionDigits, numberLocaleName());
}

std::string formatPercent(double fraction, std::string_view localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeName).c_str());
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(locale, status));
    if (U_FAILURE(status) || format == nullptr) {
        return fmt::format("{:.0f}%", fraction * 100);
    }
    format->setMaximumFractionDigits(0);
    icu::UnicodeString written;
    format->format(fraction, written);
    std::string text;
    written.toUTF8String(text);
    return text;
}

std::string formatPercent(double fraction) {
    return formatPercent(fraction, numberLocaleName());
}

const std::string& currentDecimalSeparator() {
    static const std::string mark = decimalSeparator(numberLocaleName());
    return mark;
}

}  // namespace tovin::text
