#pragma once
// Opening a user's file for reading only when it is a regular file: a FIFO would block the
// reader for good, and a folder or a device reads as nothing or as endless bytes.

#include <cstdio>
#include <string>

namespace fennark {

// The C stream (mode "rb" or "r"), or null with "PATH: reason" in *error (when given).
std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* error);

}  // namespace fennark
