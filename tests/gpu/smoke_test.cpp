/*
 * Passes if a hard GPU reset on the recording backend completes.
 */
#include "recording_backend.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds) { gpu_test_reset(); }
