#pragma once

#include <string>
#include <vector>

#include "zarvodata.h"

struct CreateRequest {
    std::string output;
    std::string target;
    std::vector<std::string> args;
    std::vector<std::string> assignments;  // NAME=VALUE, as given
    std::vector<ZarvoOp> ops;              // in the order given
    std::string templatePath;              // "" for the installed template
    bool force = false;
    bool exec = false;
};

// Writes a launcher for the request; returns the process exit status.
int create(const CreateRequest& request);
