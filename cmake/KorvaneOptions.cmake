# Build switches shared by every target.
option(KORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KORVANE_BUILD_TESTS "Build the test suite" ON)
option(KORVANE_BUILD_BENCH "Build the benchmarks" OFF)
option(KORVANE_FUZZ "Build the libFuzzer targets (clang, with KORVANE_SANITIZE)" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# ccache caches the test sources too, which include a precompiled header:
# it may only when told that the header's macros and time stamps are fine.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_korvane_ccache env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_korvane_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_korvane_ccache})
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Optimised builds link across modules: a guest store alone crosses the bus,
# the store path, its hooks and the code tracking, each in a module of its
# own. Not with the tests: they stand in for functions at link time
# (-Wl,--wrap), which calls resolved across modules would pass by. A build
# that sets CMAKE_INTERPROCEDURAL_OPTIMIZATION itself keeps it.
if(NOT KORVANE_BUILD_TESTS AND NOT KORVANE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug"
   AND NOT DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT _korvane_ipo OUTPUT _korvane_ipo_why LANGUAGES C CXX)
  if(_korvane_ipo)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "korvane: no link-time optimisation: ${_korvane_ipo_why}")
  endif()
endif()

# The sanitizer build keeps line tables only (-g1, after the build type's
# -g): its reports name file and line, and it compiles about a quarter
# faster than with full debug information. A debugger that needs local
# variables wants -DKORVANE_SANITIZE_DEBUG_INFO=-g.
set(KORVANE_SANITIZE_DEBUG_INFO -g1 CACHE STRING "Debug information flag of the sanitizer build")
if(KORVANE_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined ${KORVANE_SANITIZE_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzing build: every library carries the fuzzer's coverage, so each
# target steers through whatever code its input reaches. The targets are a
# tool, not part of the test run; the suites replay their corpora instead.
if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT KORVANE_SANITIZE)
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (CC=clang CXX=clang++) and KORVANE_SANITIZE=ON")
  endif()
  # The sanitizers the test build's GCC checks: its -fsanitize=undefined
  # leaves out float-to-int casts, clang's does not, and Dear ImGui truncates
  # NaN sizes when it lays out a table for the first time.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=float-cast-overflow)
endif()

# korvane_fuzz_target(<name> ENTRY <function> SOURCES files... [LIBS extra...]):
# a libFuzzer binary over the whole runtime that hands each input to
# <function>(const uint8_t*, size_t), the entry the suite's corpus replay
# calls too; in the fuzzing build only.
function(korvane_fuzz_target name)
  if(NOT KORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "ENTRY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/common/fuzz_target_main.cpp ${F_SOURCES})
  target_compile_definitions(${name} PRIVATE KORVANE_FUZZ_ENTRY=${F_ENTRY})
  target_compile_options(${name} PRIVATE -Werror)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE korvane_runtime ${F_LIBS})
endfunction()

# Every build links with the toolchain's own linker. mold links faster, but
# Debian 12's mold can lay out a large sanitizer binary so that the loader's
# read-only-after-relocation step fails ("cannot apply additional memory
# protection after relocation") and the program never starts; which binary
# it hits changes with the build's paths.

# korvane_library(<folder>): one static library from every source in the folder.
function(korvane_library folder)
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(korvane_${folder} STATIC ${_srcs})
  target_include_directories(korvane_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# The interpreter's per-block trace (dispatch/interp_block_trace.h): the
# differential tests compare decoded blocks with the reference step block by
# block. Its hooks cost a test per block, so only the Debug build has them.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_korvane_block_trace_default ON)
else()
  set(_korvane_block_trace_default OFF)
endif()
option(KORVANE_INTERP_BLOCK_TRACE "Compile in the interpreter's per-block trace" ${_korvane_block_trace_default})
if(KORVANE_INTERP_BLOCK_TRACE)
  add_compile_definitions(KORVANE_INTERP_BLOCK_TRACE=1)
endif()
