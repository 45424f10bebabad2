/* startup.h: the program's entry, from the first line of output until the
** guest scheduler returns. */
#ifndef KORVANE_FRONTEND_STARTUP_H
#define KORVANE_FRONTEND_STARTUP_H

/* 0 after a normal run or a closed launcher, 1 after every refusal. */
int korvane_main(int argc, char **argv);

#endif
