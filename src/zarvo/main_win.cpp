#include "zarvomain.h"
#include "zarvowin_win.h"

// The arguments as the system holds them, in UTF-16, converted once.
int wmain(int argc, wchar_t** argv) { return Zarvo::main(ZarvoWin::arguments(argc, argv)); }
