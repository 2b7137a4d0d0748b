#pragma once

#include <cstddef>
#include <string>

// The password a script hands to the headless client: the first line of a file or of standard
// input. At most the first 4 KiB are read, so that a wrong file name (a log, a disk image) costs
// nothing; a leading UTF-8 byte order mark and the line end (LF or CR LF) are dropped.
struct TPasswordLine
{
    static constexpr std::size_t MaxBytes = 4096;

    std::string Password;
    // Why there is no password, in words; empty when the line was read (the password may still
    // be empty).
    std::string Problem;

    static TPasswordLine Read(int fd);
    // A file that cannot be opened or read gives the system's reason.
    static TPasswordLine ReadFile(const std::string &fileName);
};
