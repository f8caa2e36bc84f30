#pragma once

#include <string_view>

// One line and status 1 instead of a crash. OpenCASCADE dereferences a null pointer when an
// allocation fails while it loads a file's entities, and aborts on an invalid free in the same
// case; a model nested past the stack ends in a fault too. The converter turns each of these into
// the one line that says why. A sanitizer build leaves its own reports in place.
namespace ostrel::step2glb {

/// From now on SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT end the program with status 1 and one
/// line on standard error: the line given to watch_stack() when the fault is at the end of the
/// watched stack, out_of_memory_line() when memory ran out, else "crashed while <step>
/// (SIGSEGV)".
void end_faults_with_one_line() noexcept;

/// Watches the calling thread's stack (and gives the thread a stack of its own for signals): a
/// fault at its end ends the program with `overflow` and a line feed. False when the stack cannot
/// be watched.
bool watch_stack(std::string_view overflow) noexcept;

/// Ends the watch of watch_stack() on the calling thread.
void unwatch_stack() noexcept;

}  // namespace ostrel::step2glb
