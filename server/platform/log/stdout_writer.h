#pragma once
// The process's standard output for its fixed console lines (request lines, echoes of provisioning statements,
// start-up announcements). Lines are gathered in memory and written in batches by a background thread: 20 ms after
// the first line of a batch, sooner once the batch reaches 64 KiB, and at exit. A request thread (an I/O thread
// among them) never waits on the terminal or the pipe behind standard output, unless that output falls 16 MiB
// behind: then callers wait for room rather than lines being lost. A busy server makes a few large writes instead
// of one write and flush per line.
#include <string>
#include <string_view>

namespace logging {

// Request text (paths, header and form values, parse errors quoting them) as it may be echoed on a console line:
// control characters (below 0x20, and 0x7f) become \xNN and a backslash becomes "\\", so a value can neither
// start a line of its own nor pass for an escape. Characters in `also` are escaped with a backslash too (a quote
// around the value, for instance). Every echo of request text goes through this.
std::string Printable(std::string_view text, std::string_view also = {});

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
