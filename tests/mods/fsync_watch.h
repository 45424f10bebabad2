// fsync_watch.h: what the mods code asked the disk to keep. The suite's
// fsync is wrapped (fsync_watch.cpp): every call is recorded with the path
// its descriptor named at that moment, then passed on.
#ifndef KORVANE_TESTS_MODS_FSYNC_WATCH_H
#define KORVANE_TESTS_MODS_FSYNC_WATCH_H

#include <string>
#include <vector>

namespace fsync_watch {

// The paths synced since the last clear, in call order.
std::vector<std::string> synced();
void clear();

}  // namespace fsync_watch

#endif
