#include <string>
#include <vector>

#include "zarvomain.h"

int main(int argc, char** argv) {
    return Zarvo::main(std::vector<std::string>(argv, argv + argc));
}
