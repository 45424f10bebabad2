/* stb_image_decoder.c: stb's image decoder compiled with the fuzzing build's
** own flags, for the picture target: its definitions stand in for the
** system library's, so the fuzzer's coverage and the sanitizers reach the
** decoder the launcher's pictures drive. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
