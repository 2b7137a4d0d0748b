#include "shared/ErrorReports.h"

#include "shared/Exception.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

TDebugOutputDestination &Destination()
{
    static TDebugOutputDestination destination;
    return destination;
}

TDebugOutputDestination &NoteDestination()
{
    static TDebugOutputDestination destination;
    return destination;
}

void WriteLine(const TDebugOutputDestination &destination, const std::string &text)
{
    if (destination) {
        destination(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

std::string ClassNameOf(const std::exception &exception)
{
    if (const auto *own = dynamic_cast<const Exception *>(&exception))
        return own->ClassName();
    // Exceptions from the standard library or Qt carry no name of ours; use the type's.
    const char *mangled = typeid(exception).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

void SetDebugOutputDestination(TDebugOutputDestination destination)
{
    Destination() = std::move(destination);
}

TDebugOutputDestination DebugOutputDestination()
{
    return Destination();
}

void DebugOutput(const std::string &text)
{
    WriteLine(Destination(), text);
}

void SetDebugNoteDestination(TDebugOutputDestination destination)
{
    NoteDestination() = std::move(destination);
}

TDebugOutputDestination DebugNoteDestination()
{
    return NoteDestination();
}

void NoteInDebugLog(const std::string &text) noexcept
{
    try {
        WriteLine(NoteDestination(), text);
    } catch (...) {
        // A note is a courtesy; the desk goes on without it.
    }
}

std::string ReportLine(const std::exception &exception, std::string_view location)
{
    const auto *own = dynamic_cast<const Exception *>(&exception);
    std::string line = "Class=" + ClassNameOf(exception) + ", Message=";
    line += own ? own->Message() : std::string(exception.what());
    line += ", Location=";
    line += location;
    return line;
}

std::string CodeLocation(std::string_view file, std::string_view function)
{
    file.remove_prefix(file.find_last_of('/') + 1); // npos + 1 is 0
    file = file.substr(0, file.find('.'));
    // "bool TClass::Method(int)" or "TClass::Method()::<lambda()>": the name before the first
    // parenthesis, after the return type.
    function = function.substr(0, function.find('('));
    function.remove_prefix(function.find_last_of(' ') + 1);
    return std::string(file) + ", " + std::string(function);
}

void ReportException(const std::exception &exception, std::string_view location) noexcept
{
    try {
        DebugOutput(ReportLine(exception, location));
    } catch (...) {
        // A report that cannot be made is lost; the caller must go on regardless.
    }
}
