// bench_guest.h: what the benchmarks that run guest programs share: this
// thread's CPU clock (the machine is shared; wall-clock time counts waits
// for a CPU) and a kernel EXE loaded or the benchmark skipped with the
// reason.
#ifndef KORVANE_BENCH_BENCH_GUEST_H
#define KORVANE_BENCH_BENCH_GUEST_H

#include "tools/guest_runner.h"

#include <benchmark/benchmark.h>

#include <string>
#include <time.h>

namespace bench_guest {

// CPU seconds this thread has used.
inline double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The EXE at path in exe; false, the benchmark skipped with the reason, when
// it cannot be read.
inline bool read_kernel(benchmark::State &state, const char *path, GuestExe &exe)
{
    std::string error;
    if (guest_exe_read_file(path, exe, error))
        return true;
    state.SkipWithError(error.c_str());
    return false;
}

} // namespace bench_guest

#endif
