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

# zlib and zstd: Debian's, except in the fuzzing build, which compiles their
# cached sources with its own flags in their place, so that the sanitizers
# and the fuzzer's coverage also reach the decompressors hostile .chd files
# drive. The targets keep the names the rest of the build links by.
find_package(PkgConfig REQUIRED)
if(KORVANE_FUZZ)
  korvane_source_package_prefix(zlib _zlib_prefix)
  set(_zlib ${_zlib_prefix}/src)
  add_library(korvane_zlib STATIC
      ${_zlib}/adler32.c ${_zlib}/compress.c ${_zlib}/crc32.c ${_zlib}/deflate.c ${_zlib}/infback.c
      ${_zlib}/inffast.c ${_zlib}/inflate.c ${_zlib}/inftrees.c ${_zlib}/trees.c ${_zlib}/uncompr.c
      ${_zlib}/zutil.c)
  target_include_directories(korvane_zlib SYSTEM PUBLIC ${_zlib})
  target_compile_options(korvane_zlib PRIVATE -w)
  add_library(ZLIB::ZLIB ALIAS korvane_zlib)

  korvane_source_package_prefix(libzstd _zstd_prefix)
  file(GLOB _zstd_sources ${_zstd_prefix}/src/lib/common/*.c ${_zstd_prefix}/src/lib/decompress/*.c)
  add_library(korvane_zstd STATIC ${_zstd_sources})
  target_include_directories(korvane_zstd SYSTEM PUBLIC ${_zstd_prefix}/src/lib)
  target_compile_definitions(korvane_zstd PRIVATE ZSTD_DISABLE_ASM)
  target_compile_options(korvane_zstd PRIVATE -w)
  add_library(PkgConfig::ZSTD ALIAS korvane_zstd)
else()
  find_package(ZLIB REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
endif()

# libchdr, static, on zlib and zstd. A sanitizer build compiles the cached
# source itself, so that the sanitizers also watch the container decoders
# that hostile .chd files reach; other builds link the library korvane.sh
# built.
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

# Korvane::imgui: Dear ImGui with its SDL3 and OpenGL3 back ends, compiled
# from the cached source with the build's own flags (sanitizers included).
# The OpenGL3 back end loads the system OpenGL library itself at run time.
korvane_source_package_prefix(imgui _imgui_prefix)
set(_imgui ${_imgui_prefix}/src)
set(_imgui_sources
    ${_imgui}/imgui.cpp ${_imgui}/imgui_draw.cpp ${_imgui}/imgui_tables.cpp ${_imgui}/imgui_widgets.cpp
    ${_imgui}/backends/imgui_impl_sdl3.cpp ${_imgui}/backends/imgui_impl_opengl3.cpp)
add_library(korvane_imgui STATIC ${_imgui_sources})
target_include_directories(korvane_imgui SYSTEM PUBLIC ${_imgui} ${_imgui}/backends)
# The SDL3 back end predates SDL 3.2's names; the project's patch mends the
# rest (tools/patches/imgui.patch).
target_compile_definitions(korvane_imgui PRIVATE SDL_ENABLE_OLD_NAMES)
# Glyph code points are 32-bit: the launcher's emoji ranges lie above U+FFFF.
target_compile_definitions(korvane_imgui PUBLIC IMGUI_USE_WCHAR32)
target_compile_options(korvane_imgui PRIVATE -w)
target_link_libraries(korvane_imgui PUBLIC SDL3::SDL3 ${CMAKE_DL_LIBS})
add_library(Korvane::imgui ALIAS korvane_imgui)

# korvane_imgui_test_engine: the same sources and settings with Dear ImGui's
# test-engine hooks compiled in (IMGUI_ENABLE_TEST_ENGINE), as objects, for
# test programs that record what each frame drew;
# tests/launcher/imgui_item_recorder.cpp supplies the hooks. Objects come
# before every archive on a link line, so a program that links them never
# pulls a member of the product's library, and the product keeps its own
# build. The hooks change no record layout: the context keeps its hook
# fields in both builds.
if(KORVANE_BUILD_TESTS)
  add_library(korvane_imgui_test_engine OBJECT ${_imgui_sources})
  target_include_directories(korvane_imgui_test_engine SYSTEM PUBLIC ${_imgui} ${_imgui}/backends)
  target_compile_definitions(korvane_imgui_test_engine
      PRIVATE $<TARGET_PROPERTY:korvane_imgui,COMPILE_DEFINITIONS>
      PUBLIC $<TARGET_PROPERTY:korvane_imgui,INTERFACE_COMPILE_DEFINITIONS> IMGUI_ENABLE_TEST_ENGINE)
  target_compile_options(korvane_imgui_test_engine PRIVATE $<TARGET_PROPERTY:korvane_imgui,COMPILE_OPTIONS>)
  target_link_libraries(korvane_imgui_test_engine PUBLIC SDL3::SDL3)
endif()
