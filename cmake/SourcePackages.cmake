# Libraries that korvane.sh builds from Debian source packages into a
# per-machine cache (see tools/source-packages.txt). The cache folder of a
# package is <root>/<name>-<sha256 of its orig tarball>, followed by
# -<first 16 digits of the patch's sha256> when tools/patches/<name>.patch
# exists, where <root> is $KORVANE_SOURCE_CACHE, else
# $XDG_CACHE_HOME/korvane/source-packages, else
# ~/.cache/korvane/source-packages; the same rule as korvane.sh.

# korvane_source_package_prefix(<name> <out-var>): the package's cache folder.
# Stops the configure with a hint when the package has not been built.
function(korvane_source_package_prefix name out_var)
  if(DEFINED ENV{KORVANE_SOURCE_CACHE} AND NOT "$ENV{KORVANE_SOURCE_CACHE}" STREQUAL "")
    set(root "$ENV{KORVANE_SOURCE_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(root "$ENV{XDG_CACHE_HOME}/korvane/source-packages")
  else()
    set(root "$ENV{HOME}/.cache/korvane/source-packages")
  endif()
  set(list_file ${PROJECT_SOURCE_DIR}/tools/source-packages.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^${name} ")
  if(NOT lines)
    message(FATAL_ERROR "${name} is not listed in ${list_file}")
  endif()
  list(GET lines 0 line)
  string(REGEX REPLACE "^.* ([0-9a-f]+)$" "\\1" sha "${line}")
  set(prefix "${root}/${name}-${sha}")
  set(patch_file ${PROJECT_SOURCE_DIR}/tools/patches/${name}.patch)
  if(EXISTS ${patch_file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file})
    file(SHA256 ${patch_file} patch_sha)
    string(SUBSTRING "${patch_sha}" 0 16 patch_sha)
    set(prefix "${prefix}-${patch_sha}")
  endif()
  if(NOT EXISTS "${prefix}/.complete")
    message(FATAL_ERROR "${name} has not been built on this machine (expected in ${prefix}); "
                        "run ./korvane.sh install")
  endif()
  set(${out_var} "${prefix}" PARENT_SCOPE)
endfunction()

# libchdr, static, on the system's zlib and zstd. A sanitizer build compiles
# the cached pristine source itself, so that the sanitizers also watch the
# container decoders that hostile .chd files reach; other builds link the
# library korvane.sh built.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
korvane_source_package_prefix(libchdr _chdr_prefix)
set(KORVANE_LIBCHDR_SOURCE_DIR "${_chdr_prefix}/src" CACHE INTERNAL "")

# korvane_chdr_from_source(<target> [compile options...]): libchdr from its
# cached source as a static library with the current flags plus the options.
function(korvane_chdr_from_source target)
  file(GLOB sources ${KORVANE_LIBCHDR_SOURCE_DIR}/src/*.c
       ${KORVANE_LIBCHDR_SOURCE_DIR}/deps/lzma-24.05/src/*.c)
  add_library(${target} STATIC ${sources})
  target_compile_definitions(${target} PRIVATE Z7_ST)
  target_include_directories(${target} SYSTEM PUBLIC ${KORVANE_LIBCHDR_SOURCE_DIR}/include
                             PRIVATE ${KORVANE_LIBCHDR_SOURCE_DIR}/deps/lzma-24.05/include)
  target_compile_options(${target} PRIVATE -w ${ARGN})
  target_link_libraries(${target} PUBLIC ZLIB::ZLIB PkgConfig::ZSTD)
endfunction()

if(KORVANE_SANITIZE)
  # AddressSanitizer only: libchdr's bit readers shift signed ints by design.
  korvane_chdr_from_source(korvane_chdr -fno-sanitize=undefined)
  add_library(Korvane::chdr ALIAS korvane_chdr)
else()
  add_library(Korvane::chdr STATIC IMPORTED GLOBAL)
  set_target_properties(Korvane::chdr PROPERTIES
      IMPORTED_LOCATION "${_chdr_prefix}/lib/libchdr.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_chdr_prefix}/include"
      INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;PkgConfig::ZSTD")
endif()

# SDL3::SDL3: SDL3, static, with the 2D renderer. Only frontend/, renderers/
# and launcher/ link it (tools/check_sdl_includes.py keeps the rest free of it).
korvane_source_package_prefix(libsdl3 _sdl3_prefix)
find_package(SDL3 3.2 CONFIG REQUIRED PATHS "${_sdl3_prefix}" NO_DEFAULT_PATH)
