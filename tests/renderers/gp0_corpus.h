// gp0_corpus.h: a renderer-neutral corpus of GPU command scripts for
// differential checks of a hardware renderer against the software
// rasteriser. A script is GP0/GP1 words (with CPU-to-VRAM data inline); it
// is run through the GPU front with one backend and then the other, and the
// VRAM read back through the backend is compared word for word.
//
// At internal scale 1 every script must give the software rasteriser's VRAM
// exactly, unless it names the number of words that may differ and why.
// Above scale 1 triangles interpolate smoothly, so only the scripts marked
// so are compared there, and exactly.
#ifndef KORVANE_TESTS_RENDERERS_GP0_CORPUS_H
#define KORVANE_TESTS_RENDERERS_GP0_CORPUS_H

#include <stdint.h>
#include <string>
#include <vector>

struct Gp0Word {
    uint8_t port; // 0 GP0, 1 GP1
    uint32_t word;
};

struct Gp0Script {
    std::string name;
    std::vector<Gp0Word> words;
    bool exact_above_1x;     // no triangles: every scale gives the same VRAM
    bool texture_filter;     // drawn with the bilinear texture filter on
    int max_differing_words; // at scale 1
    const char *reason;      // why words may differ; null when none may
};

struct Gp0Diff {
    int differing_words;
    // differing words whose channels differ by more than two 5-bit steps, or
    // whose bit 15 differs: more than the same shade interpolated another way
    int far_words;
    int first_x, first_y; // first differing word, -1 when none
    uint16_t expected, actual;
};

// The whole corpus, in a fixed order.
std::vector<Gp0Script> gp0_corpus();
// The busy benchmark scene: about 3,000 triangles (half textured), sprites,
// a fill and a copy, drawn over the corpus textures.
Gp0Script gp0_busy_scene();
// Sets the script's texture filter and feeds its words to the GPU front.
void gp0_script_run(const Gp0Script &script);
Gp0Diff gp0_compare(const uint16_t *expected, const uint16_t *actual);
// Whether a renderer's VRAM that differs from the software VRAM by `diff`
// is the software picture of the script drawn at `scale`. At scale 1, and at
// every scale for scripts exact at every scale, no more words differ than
// the script allows. Above scale 1 a script with triangles interpolates
// smoothly where the rasteriser truncates along edges and spans: shades
// differ by a step or two across whole interiors and texels where a texel
// boundary falls, so only the far words are bounded there (a wrong texel or
// shade rule differs far across whole interiors).
bool gp0_within_bound(const Gp0Script &script, int scale, const Gp0Diff &diff);
// "N words differ; first at (x, y): expected 0x.., got 0x.." and the reason.
std::string gp0_describe(const Gp0Diff &diff, const Gp0Script &script);

#endif
