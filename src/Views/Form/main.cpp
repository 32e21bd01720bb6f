// Program entry.
#include "UProgram.h"

int main(int argc, char *argv[]) { return RunProgram(argc, argv); }
