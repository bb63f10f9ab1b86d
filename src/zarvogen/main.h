#pragma once

// The producer's command line, its arguments in UTF-8; returns its exit status.
int zarvogenMain(int argc, char** argv);
