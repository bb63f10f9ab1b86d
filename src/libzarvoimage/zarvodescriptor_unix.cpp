#include <unistd.h>

#include "zarvodescriptor.h"

bool ZarvoImageFile::close(int fd) { return ::close(fd) == 0; }
