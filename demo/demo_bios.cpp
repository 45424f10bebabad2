/* demo_bios.cpp: korvane-demo's one difference from the product: the
** synthetic BIOS backend is registered and active before main runs. */
#include "test_bios.h"

namespace {

const bool s_registered = (test_bios_activate(), true);

}  // namespace
