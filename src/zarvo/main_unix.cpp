#include "zarvomain.h"

// The arguments go on as the system gave them: a copy into strings would
// cost as much as the launch itself for a long command line.
int main(int argc, char** argv) { return Zarvo::main(argc, argv); }
