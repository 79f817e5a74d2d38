# Libraries that the first window does not need are loaded at their first use instead of at the
# program's start, where the dynamic loader would map and bind them all before main(). Each
# function of such a library is a stub in the program: the first call to any of them loads the
# library (as linking would have, with every symbol bound) and fills the table that the stubs jump
# through, so that later calls go straight to the library. The code that uses a library calls
# tovin_lazy_<name>_load() (TovinLazy/<name>.h) before its first use, so that a library missing
# on this machine is an error it can say rather than the end of the program.
#
# Stubs are made for x86-64 Linux; elsewhere, or with TOVIN_LAZY_LIBRARIES off, the libraries are
# linked as usual and the load function always succeeds.
option(TOVIN_LAZY_LIBRARIES "Load the libraries the first window does not need at their first use" ON)
set(tovin_lazy_stubs OFF)
if(TOVIN_LAZY_LIBRARIES AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND
   CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM AND CMAKE_OBJDUMP)
  set(tovin_lazy_stubs ON)
endif()

set(tovin_lazy_source_dir "${CMAKE_CURRENT_LIST_DIR}/Lazy")
set(tovin_lazy_binary_dir "${CMAKE_BINARY_DIR}/Lazy")
find_package(Threads REQUIRED)
add_library(tovin_lazy_loader STATIC "${tovin_lazy_source_dir}/LazyLoader.c")
target_include_directories(tovin_lazy_loader PUBLIC "${tovin_lazy_source_dir}")
target_link_libraries(tovin_lazy_loader PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(tovin_lazy_loader PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The exported functions of a shared library file (none of the C++ standard library's template
# instances that a C++ library exports as weak symbols: the program has its own).
function(tovin_lazy_functions file out)
  execute_process(COMMAND "${CMAKE_NM}" -D --defined-only --format=posix "${file}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot list the functions of ${file}")
  endif()
  string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_.@]+ [Ti] " entries "${listing}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n?([A-Za-z0-9_.]+).*" "\\1" name "${entry}")
    if(NOT name MATCHES "^_ZN?K?St" AND NOT name MATCHES "^(_init|_fini)$")
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The stubs of one library file as C with top-level assembly, and the record the loader fills.
function(tovin_lazy_stub_source id file out)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "${file} names no SONAME")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  tovin_lazy_functions("${file}" names)
  list(LENGTH names count)
  set(text "// ${soname}: ${count} functions\n")
  string(APPEND text "__attribute__((visibility(\"hidden\"))) extern void* tovin_lazy_${id}_table[];\n")
  string(APPEND text "static const char* const tovin_lazy_${id}_names[] = {\n")
  set(code "")
  set(data "")
  set(index 0)
  foreach(name IN LISTS names)
    string(APPEND text "    \"${name}\",\n")
    string(APPEND code "    \".globl ${name}\\n.hidden ${name}\\n.type ${name},@function\\n${name}:\\n"
                       "    jmp *.Lp_${id}_${index}(%rip)\\n.Lt_${id}_${index}:\\n"
                       "    call tovin_lazy_${id}_resolve\\n    jmp *.Lp_${id}_${index}(%rip)\\n\"\n")
    string(APPEND data "    \".Lp_${id}_${index}: .quad .Lt_${id}_${index}\\n\"\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND text "};\n")
  string(APPEND text "__attribute__((visibility(\"hidden\"))) struct tovin_lazy_library tovin_lazy_${id} = {\n"
                     "    \"${soname}\", tovin_lazy_${id}_names, tovin_lazy_${id}_table, ${count}, 0, {0}};\n")
  # The resolver keeps the call's argument registers (the vector ones too, and %rax, which
  # carries a variadic call's count of them) while the library loads.
  string(APPEND text "__asm__(\n"
                     "    \".text\\n.p2align 4\\ntovin_lazy_${id}_resolve:\\n\"\n"
                     "    \"    push %rax\\n    push %rdi\\n    push %rsi\\n    push %rdx\\n\"\n"
                     "    \"    push %rcx\\n    push %r8\\n    push %r9\\n    sub $136, %rsp\\n\"\n")
  foreach(register RANGE 7)
    math(EXPR offset "${register} * 16")
    string(APPEND text "    \"    movdqu %xmm${register}, ${offset}(%rsp)\\n\"\n")
  endforeach()
  string(APPEND text "    \"    leaq tovin_lazy_${id}(%rip), %rdi\\n    call tovin_lazy_bind\\n\"\n")
  foreach(register RANGE 7)
    math(EXPR offset "${register} * 16")
    string(APPEND text "    \"    movdqu ${offset}(%rsp), %xmm${register}\\n\"\n")
  endforeach()
  string(APPEND text "    \"    add $136, %rsp\\n    pop %r9\\n    pop %r8\\n    pop %rcx\\n\"\n"
                     "    \"    pop %rdx\\n    pop %rsi\\n    pop %rdi\\n    pop %rax\\n    ret\\n\"\n"
                     "${code}"
                     "    \".data\\n.p2align 3\\n.globl tovin_lazy_${id}_table\\n"
                     ".hidden tovin_lazy_${id}_table\\ntovin_lazy_${id}_table:\\n\"\n"
                     "${data}"
                     "    \".text\\n\");\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tovin_lazy_library(<name> LINK <targets or library files...> LAZY <library names...>)
# The target tovin_lazy_<name>: what LINK gives (include folders, definitions, libraries), with the
# libraries named in LAZY (as in -l<name>) loaded at their first use.
function(tovin_lazy_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINK;LAZY")
  set(target tovin_lazy_${name})
  set(source "${tovin_lazy_binary_dir}/${name}.c")
  set(header "${tovin_lazy_binary_dir}/include/TovinLazy/${name}.h")
  add_library(${target} STATIC "${source}")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC "${tovin_lazy_binary_dir}/include")
  target_link_libraries(${target} PRIVATE tovin_lazy_loader)

  set(items "")
  foreach(item IN LISTS ARG_LINK)
    if(TARGET ${item})
      foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(value ${item} INTERFACE_${property})
        if(value)
          set_property(TARGET ${target} APPEND PROPERTY INTERFACE_${property} ${value})
        endif()
      endforeach()
      get_target_property(value ${item} INTERFACE_INCLUDE_DIRECTORIES)
      if(value)
        set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${value})
      endif()
      get_target_property(type ${item} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(location ${item} LOCATION)
        list(APPEND items "${location}")
      endif()
      get_target_property(linked ${item} INTERFACE_LINK_LIBRARIES)
      if(linked)
        list(APPEND items ${linked})
      endif()
    else()
      list(APPEND items "${item}")
    endif()
  endforeach()

  set(stubs "")
  set(loads "")
  set(ids "")
  foreach(item IN LISTS items)
    set(file "")
    if(NOT TARGET "${item}" AND NOT item MATCHES "^-")
      if(IS_ABSOLUTE "${item}")
        set(file "${item}")
      else()
        find_library(tovin_lazy_found_${item} NAMES ${item})
        set(file "${tovin_lazy_found_${item}}")
      endif()
    endif()
    set(lazy OFF)
    if(tovin_lazy_stubs AND file)
      get_filename_component(base "${file}" NAME)
      foreach(wanted IN LISTS ARG_LAZY)
        string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${wanted}")
        if(base MATCHES "^lib${pattern}\\.so")
          set(lazy ON)
        endif()
      endforeach()
    endif()
    # A library that an earlier target loads at first use is that target's, not linked again.
    set(provider "")
    if(tovin_lazy_stubs AND file AND NOT lazy)
      get_filename_component(base "${file}" NAME)
      get_property(provided GLOBAL PROPERTY TOVIN_LAZY_PROVIDED)
      foreach(entry IN LISTS provided)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 providedName)
        list(GET entry 1 providedTarget)
        if(base MATCHES "^lib${providedName}\\.so")
          set(provider "${providedTarget}")
        endif()
      endforeach()
    endif()
    if(lazy)
      string(MAKE_C_IDENTIFIER "${base}" id)
      if(NOT id IN_LIST ids)
        list(APPEND ids "${id}")
        tovin_lazy_stub_source(${id} "${file}" text)
        string(APPEND stubs "${text}")
        string(APPEND loads "    if ((failure = tovin_lazy_open(&tovin_lazy_${id})) != NULL) {\n"
                            "        return failure;\n    }\n")
      endif()
    elseif(provider)
      target_link_libraries(${target} INTERFACE ${provider})
    elseif(file)
      target_link_libraries(${target} INTERFACE "${file}")
    elseif(TARGET "${item}" OR item MATCHES "^-")
      target_link_libraries(${target} INTERFACE "${item}")
    endif()
  endforeach()

  if(tovin_lazy_stubs)
    foreach(wanted IN LISTS ARG_LAZY)
      string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${wanted}")
      set_property(GLOBAL APPEND PROPERTY TOVIN_LAZY_PROVIDED "${pattern}|${target}")
    endforeach()
  endif()

  file(CONFIGURE OUTPUT "${header}" CONTENT "#pragma once

#ifdef __cplusplus
extern \"C\" {
#endif

// Loads the libraries of ${name} that are bound at their first use: NULL once they are loaded,
// else what stopped it (the same text at every call).
const char* tovin_lazy_${name}_load(void);

#ifdef __cplusplus
}
#endif
")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Made by LazyLibraries.cmake: the stubs of ${name}'s libraries.
#include <stddef.h>

#include \"LazyLoader.h\"
#include \"TovinLazy/${name}.h\"

${stubs}
const char* tovin_lazy_${name}_load(void) {
    const char* failure = NULL;
${loads}    return failure;
}
" @ONLY)
endfunction()

# GIO and GObject: the desktop's settings, the Trash, the opener, desktop files and shortcuts. The
# app reads the desktop's appearance through them on a thread of its own while Qt starts, so the
# program's start does not map and bind them before main() (GLib itself, which Qt uses, stays
# linked). Made first: the libraries after it that need them (libsecret, the calendar's) take them
# from here instead of linking them.
tovin_lazy_library(gio LINK PkgConfig::GIO LAZY gio-2.0 gobject-2.0)

# The libraries of the connectors, documents and voice that no window needs at start (qpdf, whose
# classes' vtables are data that a stub cannot stand for, is in a module of its own instead: see
# Sources/TovinComputer/CMakeLists.txt).
tovin_lazy_library(curl LINK CURL::libcurl LAZY curl)
tovin_lazy_library(ecal LINK PkgConfig::ECAL LAZY ecal-2.0 edataserver-1.2 ical-glib)
tovin_lazy_library(poppler LINK PkgConfig::POPPLER_CPP LAZY poppler-cpp)
tovin_lazy_library(zip LINK PkgConfig::LIBZIP LAZY zip)
tovin_lazy_library(espeak LINK PkgConfig::ESPEAK_NG LAZY espeak-ng)
# The memory's stemmer and the request's language detection: neither is needed before a task.
tovin_lazy_library(stemmer LINK tovin_stemmer LAZY stemmer)
tovin_lazy_library(cld2 LINK tovin_cld2 LAZY cld2)
# The HTML and XML parsers: for pages read and documents opened, never the first window.
tovin_lazy_library(gumbo LINK PkgConfig::GUMBO LAZY gumbo)
tovin_lazy_library(xml2 LINK PkgConfig::LIBXML2 LAZY xml2)
# The keyring: read and written when a key is saved or a connector signs in, never for the first
# window.
tovin_lazy_library(secret LINK PkgConfig::LIBSECRET LAZY secret-1)
# Hashes, signatures and random keys: for downloads, updates, sign-ins and servers' keys, none of
# which the first window needs.
tovin_lazy_library(crypto LINK OpenSSL::Crypto LAZY crypto)
# The demo sites' HTTP server, with the TLS and compression libraries it brings.
tovin_lazy_library(httplib LINK PkgConfig::HTTPLIB LAZY cpp-httplib)
