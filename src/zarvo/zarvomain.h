#pragma once

#include <string>
#include <vector>

namespace Zarvo {

// The launcher: decodes its own description and runs its target with the
// arguments after argv[0]. Returns the process exit status.
int main(const std::vector<std::string>& commandLine);
// The same on the process's own argv, which the launch passes on without a copy.
// `callerText`, on Windows, is what the caller wrote after argv[0], passed on
// as written in place of the arguments split from it.
int main(int argc, char* const* argv, const std::string* callerText = nullptr);
int main(const std::vector<std::string>& commandLine, const std::string* callerText);

}  // namespace Zarvo
