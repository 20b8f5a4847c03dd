#pragma once
// The process's standard output for its fixed console lines (request lines, echoes of provisioning statements,
// start-up announcements). Lines are gathered in memory and written in batches: by a background thread shortly
// after they arrive, at once when the batch grows large, and at exit. A request thread never waits on the
// terminal or the pipe behind standard output, and a busy server makes a few large writes instead of one
// write and flush per line.
#include <string_view>

namespace logging {

// Appends `text` as it is (the caller ends lines with "\n"). Thread-safe.
void Stdout(std::string_view text);
// Appends `text` and a "\n" unless it already ends with one. Thread-safe.
void StdoutLine(std::string_view text);
// Writes everything gathered so far before returning. Thread-safe; also runs at exit.
void FlushStdout();

// Writes `text` and a "\n" unless it already ends with one to standard error at once, in one write (errors are
// not held back). Thread-safe.
void StderrLine(std::string_view text);

}  // namespace logging
