// gp0_corpus.h: a renderer-neutral corpus of GPU command scripts for
// differential checks of a hardware renderer against the software
// rasteriser. A script is GP0/GP1 words (with CPU-to-VRAM data inline); it
// is run through the GPU front with one backend and then the other, and the
// VRAM read back through the backend is compared word for word.
//
// Each script carries its classification: exact (every word equal) or
// bounded, with the bound written beside the reason it is needed.
#ifndef KORVANE_TESTS_RENDERERS_GP0_CORPUS_H
#define KORVANE_TESTS_RENDERERS_GP0_CORPUS_H

#include <stdint.h>
#include <string>
#include <vector>

struct Gp0Word {
    uint8_t port; // 0 GP0, 1 GP1
    uint32_t word;
};

// Two words are "near" when their mask bits agree and no 5-bit channel
// differs by more than max_channel_delta. A bounded script passes when at
// most max_far_words words are not near (exact: both 0).
struct Gp0Bound {
    int max_channel_delta;
    int max_far_words;
    const char *reason; // why the renderers may differ; null when exact
};

struct Gp0Script {
    std::string name;
    std::vector<Gp0Word> words;
    Gp0Bound bound;
    bool is_exact() const { return bound.max_channel_delta == 0 && bound.max_far_words == 0; }
};

struct Gp0Diff {
    int differing_words; // words not equal
    int far_words;       // words not near under the script's channel delta
    int max_channel_delta;
    int first_x, first_y; // first differing word, -1 when none
    uint16_t expected, actual;
};

// The whole corpus, in a fixed order.
std::vector<Gp0Script> gp0_corpus();
// The busy benchmark scene: about 3,000 triangles (half textured), sprites,
// a fill and a copy, drawn over the corpus textures.
Gp0Script gp0_busy_scene();
// Feeds the words to the GPU front.
void gp0_script_run(const Gp0Script &script);
Gp0Diff gp0_compare(const uint16_t *expected, const uint16_t *actual, int max_channel_delta);
bool gp0_within_bound(const Gp0Diff &diff, const Gp0Bound &bound);

#endif
