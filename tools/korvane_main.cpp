/* korvane_main.cpp: the product executable. */
#include "frontend/startup.h"

int main(int argc, char **argv)
{
    return korvane_main(argc, argv);
}
