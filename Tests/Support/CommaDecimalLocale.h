#pragma once

#include <locale.h>

#include <locale>
#include <string>

// GCC names an address-sanitized build with a macro, Clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define TOVIN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVIN_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TOVIN_TEST_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace tovin::test {

// Puts a locale with "," as its decimal mark in force for the C++ library (always, process-wide)
// and for the C library on this thread (when the machine has one of the German, French or Italian
// locales), and restores both afterwards. For tests of texts that must read the same whatever the
// person's locale.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale() : previousCpp_(std::locale()) {
        // glibc keeps what it allocates while loading locales for the rest of the process, which
        // the sanitized build's leak checker would otherwise report as leaks.
        LeakCheckPause pause;
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"}) {
            cLocale_ = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
            if (cLocale_ != static_cast<locale_t>(0)) {
                previousC_ = uselocale(cLocale_);
                break;
            }
        }
    }
    ~CommaDecimalLocale() {
        LeakCheckPause pause;
        if (cLocale_ != static_cast<locale_t>(0)) {
            uselocale(previousC_);
            freelocale(cLocale_);
        }
        std::locale::global(previousCpp_);
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the C library's locale has a comma too (the machine had such a locale).
    bool coversCLibrary() const { return cLocale_ != static_cast<locale_t>(0); }

  private:
    struct LeakCheckPause {
#if defined(TOVIN_TEST_ADDRESS_SANITIZER)
        LeakCheckPause() {
            __lsan_disable();
        }
        ~LeakCheckPause() {
            __lsan_enable();
        }
#endif
    };

    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previousCpp_;
    locale_t cLocale_ = static_cast<locale_t>(0);
    locale_t previousC_ = LC_GLOBAL_LOCALE;
};

}  // namespace tovin::test
