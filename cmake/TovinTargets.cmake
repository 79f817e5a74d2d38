# One helper per kind of target, so every target gets the same warnings and sanitizer flags.

add_library(tovin_build_flags INTERFACE)
target_compile_options(tovin_build_flags INTERFACE -Wall -Wextra -Wno-unused-parameter
                                                 -Wno-missing-field-initializers)
# GCC 12's optimiser reports false positives in the standard library (std::optional<std::string>
# moves, string concatenation); they carry no information in optimised builds.
target_compile_options(tovin_build_flags INTERFACE
                       $<$<AND:$<NOT:$<CONFIG:Debug>>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:-Wno-maybe-uninitialized -Wno-restrict>)
# Every target compiles with -pthread (some libraries' pkg-config flags bring it anyway): a target
# whose flags lack it defines no _REENTRANT and cannot use a precompiled header built with it.
target_compile_options(tovin_build_flags INTERFACE -pthread)
# Clang reports the standard library's own use of get_temporary_buffer (GCC 12's std::stable_sort)
# as a deprecated call in our code.
target_compile_options(tovin_build_flags INTERFACE
                       $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-deprecated-declarations>)
# lld links the large sanitized test programs in less than half the time of the default linker.
# A target whose TOVIN_OWN_LINKER property is true names its linker itself (the app, whose
# optimised build needs a feature this lld lacks: see Apps/TovinApp/CMakeLists.txt).
find_program(TOVIN_LLD ld.lld)
if(TOVIN_LLD)
  target_link_options(tovin_build_flags INTERFACE
                      $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TOVIN_OWN_LINKER>>>:-fuse-ld=lld>)
endif()
if(TOVIN_WERROR)
  target_compile_options(tovin_build_flags INTERFACE -Werror)
endif()
if(TOVIN_SANITIZE AND TOVIN_TSAN)
  message(FATAL_ERROR "TOVIN_SANITIZE and TOVIN_TSAN cannot be combined")
endif()
if(TOVIN_SANITIZE)
  target_compile_options(tovin_build_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                     -fno-sanitize-recover=undefined)
  target_link_options(tovin_build_flags INTERFACE -fsanitize=address,undefined)
endif()
# Clang's sanitizer runtime names functions in its reports (and so matches leak suppressions,
# which name functions) only through llvm-symbolizer, which it does not always find by itself.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TOVIN_SANITIZE)
  string(REGEX MATCH "^[0-9]+" tovin_clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(TOVIN_SANITIZER_SYMBOLIZER NAMES llvm-symbolizer-${tovin_clang_major} llvm-symbolizer)
endif()
if(TOVIN_FUZZ_COVERAGE)
  # Coverage for libFuzzer's guidance in every file; the fuzz targets' link adds its driver.
  target_compile_options(tovin_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(TOVIN_TSAN)
  target_compile_options(tovin_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tovin_build_flags INTERFACE -fsanitize=thread)
endif()

# A cold build spends most of its time parsing and generating code for the same third-party
# templates (GoogleTest, nlohmann/json, {fmt}) in every file. Precompiled headers take the parsing
# once per kind of target; unity batches compile several sources as one, so their shared template
# instances are generated once per batch. Touching one source rebuilds only its batch. Helpers in
# anonymous namespaces therefore need names that cannot clash with another file's.
option(TOVIN_UNITY_BUILD "Compile sources in unity batches" ON)
option(TOVIN_PRECOMPILE_HEADERS "Use precompiled headers" ON)
set(TOVIN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(tovin_precompiled_dir "${CMAKE_CURRENT_LIST_DIR}/Precompiled")
if(TOVIN_PRECOMPILE_HEADERS)
  # A target whose flags differ from the precompiled header's (another -fPIC or -D that the header
  # reads) falls back to parsing the header: a warning that names why, not a failed build.
  target_compile_options(tovin_build_flags INTERFACE -Wno-error=invalid-pch)
endif()

if(TOVIN_UNITY_BUILD)
  # In a batch every source is an included file, and GCC reports a class that uses a type from an
  # anonymous namespace as it would in a header; in its own source file that is sound.
  target_compile_options(tovin_build_flags INTERFACE
                         $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

function(tovin_speed_up_build target)
  if(TOVIN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${TOVIN_UNITY_BATCH_SIZE})
  endif()
endfunction()

# The precompiled headers are built once, each by a target of its own that has the same flags as
# the targets that reuse it.
function(tovin_reuse_precompiled_headers target kind)
  if(NOT TOVIN_PRECOMPILE_HEADERS)
    return()
  endif()
  set(holder "tovin_${kind}_pch")
  if(NOT TARGET ${holder})
    set(stub "${CMAKE_BINARY_DIR}/${holder}.cpp")
    file(CONFIGURE OUTPUT "${stub}" CONTENT "namespace tovin {}\n")
    add_library(${holder} OBJECT "${stub}")
    # The flags of what the targets link, but no link to a built target: the header is ready
    # before the first library is.
    target_include_directories(${holder} PRIVATE "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${holder} PRIVATE tovin_build_flags nlohmann_json::nlohmann_json fmt::fmt
                                            Threads::Threads)
    if(kind STREQUAL "tests_pic" OR (kind STREQUAL "libraries" AND TOVIN_SHARED_MODULES))
      # Qt requires position-independent code: tests of Qt code get a header built with -fPIC, and
      # so do shared modules.
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if(kind MATCHES "^tests")
      target_include_directories(${holder} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
      target_link_libraries(${holder} PRIVATE tovin_httplib GTest::gtest GTest::gmock)
      target_precompile_headers(${holder} PRIVATE "${tovin_precompiled_dir}/TovinTests.h")
    else()
      target_precompile_headers(${holder} PRIVATE "${tovin_precompiled_dir}/TovinLibraries.h")
    endif()
  endif()
  if(kind STREQUAL "libraries" AND TOVIN_SHARED_MODULES)
    # The shared modules' header is built with -fPIC; whatever else reuses it compiles the same.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    else()
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# tovin_add_library(NAME [OWN_PRECOMPILED_HEADER] [DEPENDS targets...] [PRIVATE_DEPENDS targets...])
# Sources are every .cpp below Sources/NAME; headers are included as "NAME/Folder/File.h".
# OWN_PRECOMPILED_HEADER: the library sets its own precompiled header instead of the shared one.
function(tovin_add_library name)
  cmake_parse_arguments(ARG "OWN_PRECOMPILED_HEADER" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    # A module whose first sources have not arrived yet still links.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp")
    file(CONFIGURE OUTPUT "${placeholder}" CONTENT "namespace tovin {}\n")
    set(sources "${placeholder}")
  endif()
  if(TOVIN_SHARED_MODULES)
    add_library(${name} SHARED ${sources})
    install(TARGETS ${name} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/tovin")
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC tovin_build_flags ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  if(TOVIN_SHARED_MODULES)
    # Tests check the module against the libraries it wraps (ICU's boundaries, SQLite's files):
    # they link them as they did when the module was a static archive.
    foreach(dep IN LISTS ARG_PRIVATE_DEPENDS)
      target_link_libraries(${name} INTERFACE $<LINK_ONLY:${dep}>)
    endforeach()
  endif()
  tovin_speed_up_build(${name})
  if(NOT ARG_OWN_PRECOMPILED_HEADER)
    tovin_reuse_precompiled_headers(${name} libraries)
  endif()
endfunction()

# Whether a target links Qt, directly or through our own libraries.
function(tovin_links_qt target out)
  set(found FALSE)
  if(TARGET ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt6::")
        set(found TRUE)
      elseif(link MATCHES "^Tovin" AND TARGET ${link})
        tovin_links_qt(${link} nested)
        if(nested)
          set(found TRUE)
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tovin_add_tests(MODULE [USES_DISPLAY] [DEPENDS targets...])
# Every folder below Tests/MODULE becomes one test program of its *Test.cpp files (label "unit"),
# and one more of its *IntegrationTest.cpp files (label "integration").
# USES_DISPLAY: the integration tests map windows and move the keyboard focus on the one test X
# server, so they run one at a time with every other such test.
function(tovin_add_tests module)
  cmake_parse_arguments(ARG "USES_DISPLAY" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  set(folders "")
  foreach(file IN LISTS all_tests)
    get_filename_component(dir "${file}" DIRECTORY)
    list(APPEND folders "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(uses_qt FALSE)
  foreach(dep IN LISTS ARG_DEPENDS)
    tovin_links_qt(${dep} dep_uses_qt)
    if(dep_uses_qt)
      set(uses_qt TRUE)
    endif()
  endforeach()
  foreach(dir IN LISTS folders)
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${dir}")
    if(rel STREQUAL "")
      set(stem "${module}")
    else()
      string(REPLACE "/" "_" flat "${rel}")
      set(stem "${module}_${flat}")
    endif()
    file(GLOB unit_files CONFIGURE_DEPENDS "${dir}/*Test.cpp")
    file(GLOB integration_files CONFIGURE_DEPENDS "${dir}/*IntegrationTest.cpp")
    if(integration_files)
      list(REMOVE_ITEM unit_files ${integration_files})
    endif()
    foreach(kind unit integration)
      set(files ${${kind}_files})
      if(NOT files)
        continue()
      endif()
      if(kind STREQUAL "unit")
        set(target "${stem}Tests")
      else()
        set(target "${stem}IntegrationTests")
      endif()
      add_executable(${target} ${files})
      target_link_libraries(${target} PRIVATE tovin_build_flags tovin_test_support ${ARG_DEPENDS}
                                              GTest::gtest GTest::gmock)
      tovin_speed_up_build(${target})
      if(uses_qt)
        tovin_reuse_precompiled_headers(${target} tests_pic)
      else()
        tovin_reuse_precompiled_headers(${target} tests)
      endif()
      set(test_properties LABELS ${kind})
      if(TOVIN_SANITIZER_SYMBOLIZER)
        list(APPEND test_properties ENVIRONMENT "ASAN_SYMBOLIZER_PATH=${TOVIN_SANITIZER_SYMBOLIZER}")
      endif()
      # A program's own environment changes, set by its folder before this call.
      if(DEFINED TOVIN_TEST_ENVIRONMENT_MODIFICATION_${target})
        list(APPEND test_properties ENVIRONMENT_MODIFICATION
             "${TOVIN_TEST_ENVIRONMENT_MODIFICATION_${target}}")
      endif()
      # A program whose tests use the display's windows though its module's others do not, named
      # by its folder before this call: it runs one at a time with the display tests too.
      if((ARG_USES_DISPLAY AND kind STREQUAL "integration") OR TOVIN_TEST_USES_DISPLAY_${target})
        list(APPEND test_properties RESOURCE_LOCK x_display)
      endif()
      if(kind STREQUAL "unit")
        # A unit program runs whole as one test: a sanitized process costs most of a second to
        # start and end, more than most of its cases take, so one process a case spent most of
        # the suite's time starting processes. Its output names each case that failed.
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES ${test_properties} TIMEOUT 1200)
      else()
        # The cases that run on a headless GNOME session of their own, named by a GoogleTest
        # filter by the program's folder before this call: a session takes tens of seconds and
        # much memory to start, so they share one, in one process, as one test; and they leave
        # the test display alone, so they run beside the tests that hold it.
        set(discovered_filter "")
        if(DEFINED TOVIN_TEST_GNOME_SESSION_${target})
          set(on_gnome "${TOVIN_TEST_GNOME_SESSION_${target}}")
          add_test(NAME ${target}.GnomeSession COMMAND ${target} "--gtest_filter=${on_gnome}")
          set(gnome_properties ${test_properties})
          list(REMOVE_ITEM gnome_properties RESOURCE_LOCK x_display)
          set_tests_properties(${target}.GnomeSession PROPERTIES ${gnome_properties} TIMEOUT 1500)
          set(discovered_filter TEST_FILTER "-${on_gnome}")
        endif()
        # Integration cases run one a process: each starts browsers, servers or windows of its
        # own, and one at a time on the display.
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${target}."
                             ${discovered_filter}
                             PROPERTIES ${test_properties}
                             DISCOVERY_TIMEOUT 60)
      endif()
    endforeach()
  endforeach()
endfunction()
