/*
 * Passes the arguments on unchanged and returns zarvogenMain's status.
 */
#include "main.h"

int main(int argc, char** argv) { return zarvogenMain(argc, argv); }
