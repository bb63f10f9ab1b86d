#pragma once

#include <cstddef>

// The producer's command line, its arguments in UTF-8; returns its exit status.
int zarvogenMain(int argc, char** argv);

// How many columns the terminal standard output goes to has, 80 where it
// is none: help is wrapped to it.
std::size_t outputWidth();
