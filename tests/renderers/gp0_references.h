// gp0_references.h: every GP0 corpus script with the VRAM the software
// rasteriser draws for it, made once per test process on first use and freed
// after the last test, so the differential tests of both hardware renderers
// compare with the same references instead of drawing them again each time.
#ifndef KORVANE_TESTS_RENDERERS_GP0_REFERENCES_H
#define KORVANE_TESTS_RENDERERS_GP0_REFERENCES_H

#include "gp0_corpus.h"

#include <stdint.h>
#include <vector>

struct Gp0Reference {
    Gp0Script script;
    std::vector<uint16_t> vram; // 1024 x 512 words, from a freshly reset GPU
};

// The corpus in its order, each script with its software VRAM. The first
// call draws them all on the software backend and leaves the GPU front reset
// on it: call it before a hardware renderer starts.
const std::vector<Gp0Reference> &gp0_references();

#endif
