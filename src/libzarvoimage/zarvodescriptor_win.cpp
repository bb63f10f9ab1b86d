#include <io.h>

#include "zarvodescriptor.h"

bool ZarvoImageFile::close(int fd) { return ::_close(fd) == 0; }
