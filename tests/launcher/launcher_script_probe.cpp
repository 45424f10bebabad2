/* launcher_script_probe.cpp: a launcher loop without screens, for the script
** tests. It opens the launcher window for the usual 1100 x 880 layout, draws
** the picture named by its first argument (colour-keyed, stretched over the
** window) on a dark blue clear colour each frame, steps the script between
** drawing and present, and reports on standard error what reached it:
**   [probe] key <name> down|up, [probe] text <text>,
**   [probe] button <n> down|up at <x>,<y>, [probe] motion <x>,<y>,
** and at the end [probe] exit <code> view <n> player <n> capture <0|1>
** hotkey <0|1> size <w>x<h> frames <n>. Exit status 0, 2 when the window
** could not open. */
#define GL_GLEXT_PROTOTYPES 1
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

static const char kVertex[] = "#version 330 core\n"
                              "const vec2 corners[4] = vec2[](vec2(-1,-1), vec2(1,-1), vec2(-1,1), vec2(1,1));\n"
                              "out vec2 uv;\n"
                              "void main() {\n"
                              "  vec2 p = corners[gl_VertexID];\n"
                              "  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);\n"
                              "  gl_Position = vec4(p, 0.0, 1.0);\n"
                              "}\n";
static const char kFragment[] = "#version 330 core\n"
                                "uniform sampler2D picture;\n"
                                "in vec2 uv;\n"
                                "out vec4 colour;\n"
                                "void main() { colour = texture(picture, uv); }\n";

static GLuint build_program()
{
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    const char *v = kVertex, *f = kFragment;
    glShaderSource(vs, 1, &v, nullptr);
    glShaderSource(fs, 1, &f, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

static void report_event(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        fprintf(stderr, "[probe] key %s %s scancode %s\n", SDL_GetKeyName(e.key.key), e.key.down ? "down" : "up",
                SDL_GetScancodeName(e.key.scancode));
        break;
    case SDL_EVENT_TEXT_INPUT:
        fprintf(stderr, "[probe] text %s\n", e.text.text);
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        fprintf(stderr, "[probe] button %d %s at %g,%g clicks %d\n", e.button.button, e.button.down ? "down" : "up",
                e.button.x, e.button.y, e.button.clicks);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (e.motion.x == 0 && e.motion.y == 0)
            break; /* the server's own pointer start */
        fprintf(stderr, "[probe] motion %g,%g\n", e.motion.x, e.motion.y);
        break;
    default:
        break;
    }
}

int main(int argc, char **argv)
{
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, "Launcher script probe", 1100, 880))
        return 2;
    LauncherTexture picture = {0, 0, 0};
    if (argc > 1)
        picture = launcher_texture_load_colorkey(argv[1], 0);
    const GLuint program = build_program();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    LauncherModel *model = static_cast<LauncherModel *>(calloc(1, sizeof(LauncherModel)));
    launcher_debug_init();
    int frames = 0;
    bool closed = false;
    while (model->exit_code == LAUNCHER_EXIT_RUNNING && !closed && frames < 2000) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            report_event(e);
            closed = closed || e.type == SDL_EVENT_QUIT;
        }
        glViewport(0, 0, platform.pixel_width, platform.pixel_height);
        glClearColor(0.0f, 0.25f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (picture.id && program) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(program);
            glBindVertexArray(vao);
            glBindTexture(GL_TEXTURE_2D, picture.id);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        launcher_debug_step(&platform, model);
        launcher_platform_present(&platform);
        frames++;
    }
    fprintf(stderr, "[probe] exit %d view %d player %d capture %d hotkey %d size %dx%d frames %d\n", model->exit_code,
            model->view, model->config_player, model->capturing ? 1 : 0, model->hotkey_capture ? 1 : 0,
            platform.pixel_width, platform.pixel_height, frames);
    free(model);
    launcher_texture_free(&picture);
    launcher_platform_close(&platform);
    return 0;
}
