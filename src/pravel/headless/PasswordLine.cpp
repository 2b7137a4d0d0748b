/*
 * Reads the first line from a descriptor into a fixed stack buffer and returns either the password
 * or the reason there is none. ReadFile only opens the file and leaves the rest to Read.
 */
#include "pravel/headless/PasswordLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

TPasswordLine TPasswordLine::Read(int fd)
{
    char bytes[MaxBytes];
    std::size_t length = 0;
    const char *lineEnd = nullptr;
    TPasswordLine result;
    while (!lineEnd && length < MaxBytes) {
        const ssize_t count = ::read(fd, bytes + length, MaxBytes - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            result.Problem = std::strerror(errno);
            break;
        }
        if (count == 0) {
            // End of input also ends the line, so a file without a final newline works, and empty
            // input gives an empty password with no problem.
            lineEnd = bytes + length;
            break;
        }
        // Only the bytes just read are searched, so this must come before length moves past them.
        lineEnd = static_cast<const char *>(std::memchr(bytes + length, '\n', std::size_t(count)));
        length += std::size_t(count);
    }
    // The line end must be found within the buffer: 4095 characters and a newline fit, but 4096
    // characters without one are refused, even if the input ends there.
    if (result.Problem.empty() && !lineEnd)
        result.Problem = "the first line does not end within the first " +
                         std::to_string(MaxBytes / 1024) + " KiB";
    if (result.Problem.empty()) {
        std::string_view line(bytes, std::size_t(lineEnd - bytes));
        if (line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos)
            result.Problem = "the first line holds a NUL byte";
        else
            result.Password = line;
    }
    // The secret is not left behind on the stack.
    ::explicit_bzero(bytes, sizeof bytes);
    return result;
}

TPasswordLine TPasswordLine::ReadFile(const std::string &fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {{}, std::strerror(errno)};
    // A directory opens, and its read fails with the system's reason.
    TPasswordLine result = Read(fd);
    ::close(fd);
    return result;
}
