// gl_test_window.h: a hidden SDL window with a GL 3.3 core configuration
// under the process's virtual X server, for renderer tests and benchmarks
// that must not include SDL themselves.
#ifndef KORVANE_TESTS_RENDERERS_GL_TEST_WINDOW_H
#define KORVANE_TESTS_RENDERERS_GL_TEST_WINDOW_H

struct SDL_Window;

// Starts or finds the X server, keeps the GL driver mapped, initialises SDL
// video and opens the window; null when any step fails.
SDL_Window *gl_test_window_open(void);
// Destroys the window and quits SDL.
void gl_test_window_close(SDL_Window *window);
// Waits until the GPU has finished every command sent so far.
void gl_test_finish(void);

#endif
