/* test_bios_program.cpp: the program built with the synthetic BIOS backend
** registered before main, so start-up can run past BIOS resolution. */
#include "test_bios.h"

namespace {

const bool s_registered = (test_bios_activate(), true);

}  // namespace
