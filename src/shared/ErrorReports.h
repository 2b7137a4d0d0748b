#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

// The error-report unit, not a window (the window that shows the reports is TDebugWindow in
// src/ui/windows/DebugWindow.h, one letter shorter). Reports of caught exceptions: the core writes
// them through DebugOutput; the GUI installs the debug window as the destination. Without a
// destination a report goes to standard error, one line each. Notes (NoteInDebugLog) are the
// program's own words about the desk (no audio device, a save that failed): they join the same
// log but never bring the window up, since only a caught failure may take the trader's eye.

using TDebugOutputDestination = std::function<void(const std::string &text)>;

// Replaces the destination of DebugOutput; an empty function restores standard error.
void SetDebugOutputDestination(TDebugOutputDestination destination);
// The destination installed now; empty for standard error.
TDebugOutputDestination DebugOutputDestination();

void DebugOutput(const std::string &text);

// Replaces the destination of NoteInDebugLog; an empty function restores standard error.
void SetDebugNoteDestination(TDebugOutputDestination destination);
// The destination installed now; empty for standard error.
TDebugOutputDestination DebugNoteDestination();

// Keeps a note in the debug window's log without showing the window; the trader reads it when
// opening the window. Never raises.
void NoteInDebugLog(const std::string &text) noexcept;

// The name of the exception's class: our own ClassName(), else the demangled type name.
std::string ClassNameOf(const std::exception &exception);

// "Class=" + class name + ", Message=" + message + ", Location=" + location.
std::string ReportLine(const std::exception &exception, std::string_view location);

// A location text made by the compiler for the place where it stands: the source file's name
// without folder and extension, ", " and the function as C++ names it ("AlertWindow,
// TAlertWindow::~TAlertWindow"). For reports whose location no reader depends on word for word.
// A macro, as std::source_location is not there for every compiler we build with (clang 14).
#define PRAVEL_CODE_LOCATION() CodeLocation(__FILE__, __PRETTY_FUNCTION__)
std::string CodeLocation(std::string_view file, std::string_view function);

// Writes the report line of a caught exception. Never raises: a report that cannot be made is
// lost, and the caller goes on.
void ReportException(const std::exception &exception, std::string_view location) noexcept;
