# Third-party libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ECAL REQUIRED IMPORTED_TARGET libecal-2.0 libedataserver-1.2)
# CLD2 (libcld2-dev) ships no CMake or pkg-config file.
find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR NAMES cld2/public/compact_lang_det.h REQUIRED)
add_library(tovin_cld2 INTERFACE)
target_link_libraries(tovin_cld2 INTERFACE ${CLD2_LIBRARY})
target_include_directories(tovin_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
# Snowball stemmers (libstemmer-dev) for the memory's word embedder; no CMake or pkg-config file.
find_library(STEMMER_LIBRARY NAMES stemmer REQUIRED)
find_path(STEMMER_INCLUDE_DIR NAMES libstemmer.h REQUIRED)
add_library(tovin_stemmer INTERFACE)
target_link_libraries(tovin_stemmer INTERFACE ${STEMMER_LIBRARY})
target_include_directories(tovin_stemmer SYSTEM INTERFACE ${STEMMER_INCLUDE_DIR})
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
# The person's files: merging and splitting PDFs, Word and OpenDocument text read in-process.
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)

if(TOVIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
# Debian builds cpp-httplib as a shared library whose header holds declarations only; its
# pkg-config flags carry the feature defines the library was built with (TLS, compression). The
# tests' and benchmarks' loopback servers link it; the demo sites (a library of the app) load it at
# their first use (LazyLibraries.cmake).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(tovin_httplib INTERFACE)
target_link_libraries(tovin_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::Crypto)

# The interface (TovinUI and the app): Qt 6 Widgets, with Svg for the symbol images.
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg)
# Spoken replies of the app.
pkg_check_modules(ESPEAK_NG REQUIRED IMPORTED_TARGET espeak-ng)
