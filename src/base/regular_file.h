#pragma once
// Opening a user's file for reading only when it is a regular file: a FIFO would block the
// reader for good, and a folder or a device reads as nothing or as endless bytes.

#include <cstddef>
#include <cstdio>
#include <string>

namespace fennark {

// The C stream (mode "rb" or "r"), or null with "PATH: reason" in *error (when given).
std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* error);

enum class ReadFileOutcome { Read, Missing, Failed };

// The whole content of a regular file, read through OpenRegularFile, into *content. A file
// longer than limit (one that keeps growing, say) is refused rather than read without end, as
// is anything that is no regular file. Missing: nothing is there by that name; Failed: *error
// (when given) says "PATH: reason". *content is left empty unless the file was read.
ReadFileOutcome ReadRegularFile(const std::string& path, std::size_t limit, std::string* content,
                                std::string* error);

}  // namespace fennark
