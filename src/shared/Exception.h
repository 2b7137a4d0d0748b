#pragma once

#include <exception>
#include <string>

// The common base of every exception the program raises on purpose. Handlers that report a
// failure catch this class and print ClassName() and Message().
class Exception : public std::exception
{
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}

    const char *what() const noexcept override { return m_message.c_str(); }
    const std::string &Message() const noexcept { return m_message; }
    virtual const char *ClassName() const noexcept { return "Exception"; }

private:
    std::string m_message;
};

// Declares an exception class that reports its own name.
#define PRAVEL_EXCEPTION_CLASS(Name, Base)                                                         \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char *ClassName() const noexcept override { return #Name; }                          \
    }

// A programming error: the message is always "Assertion failure" (or a fixed text of the
// assertion), the place where it was detected travels beside it.
class EAssertionFailed : public Exception
{
public:
    EAssertionFailed(std::string message, const char *file, int line)
        : Exception(std::move(message)), m_file(file), m_line(line)
    {}
    const char *ClassName() const noexcept override { return "EAssertionFailed"; }
    const char *File() const noexcept { return m_file; }
    int Line() const noexcept { return m_line; }

private:
    const char *m_file;
    int m_line;
};

#define PRAVEL_ASSERT_MSG(condition, message)                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw EAssertionFailed((message), __FILE__, __LINE__);                                 \
    } while (false)

#define PRAVEL_ASSERT(condition) PRAVEL_ASSERT_MSG(condition, "Assertion failure")
