#pragma once

#include "making.h"

// Writes a launcher for the request; returns the process exit status.
int create(const CreateRequest& request);
