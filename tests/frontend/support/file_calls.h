// The file-call seam (file_calls_wrap.cmake): the test program's open stands in front of the
// system's, for the tests of files the program cannot read.
#pragma once

#include <string>

// From now on the file at path (the file itself, whatever name reaches it) cannot be opened for
// reading: open fails with EACCES, as it does for a file of mode 000 to a user other than root.
void refuse_reading(const std::string& path);
// Every file can be read again.
void allow_reading();
