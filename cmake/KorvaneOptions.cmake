# Build switches shared by every target.
option(KORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KORVANE_BUILD_TESTS "Build the test suite" ON)
option(KORVANE_BUILD_BENCH "Build the benchmarks" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KORVANE_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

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
