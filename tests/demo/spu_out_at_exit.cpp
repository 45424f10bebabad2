// spu_out_at_exit.cpp: korvane-demo-smoke's one addition to korvane-demo.
// At exit the program writes what the SPU produced before the host
// resampler (the audio trace's first tap) to spu_out.wav in its working
// folder, so the smoke run judges the tone by the guest's own output,
// whatever pace the host kept.
#include "devices/audio_trace.h"

#include <cstdlib>

namespace {

void write_spu_out()
{
    audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, "spu_out.wav", -1, 0);
}

const bool s_registered = (std::atexit(write_spu_out), true);

}  // namespace
