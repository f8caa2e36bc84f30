#pragma once

#include <string>
#include <string_view>

// Telling running out of memory apart from a bad file. OpenCASCADE catches most failed
// allocations inside its reader and mesher and reports the step as failed (a file it cannot
// read, no shape, no mesh), and TBB reports a thread it could not start as a runtime error. So
// the converter notes every refused allocation (the program's own malloc, calloc, realloc,
// aligned allocations and pthread_create pass each request to the C library and note a refusal
// of memory), looks at that after each step, and words the failure after the step it was in. In a
// sanitizer build the sanitizer owns the allocator and nothing is noted (the sanitizers cannot run
// under a memory limit anyway).
namespace ostrel::step2glb {

/// True once any allocation of the process has failed; cheap enough to ask often.
bool allocation_refused() noexcept;

/// True once any allocation of the process has failed, or when the address space has no room
/// left for another thread's stack (which TBB reports as a thread it could not start).
bool memory_ran_out() noexcept;

/// Names the step the conversion is in for out_of_memory_line(): "reading x.step" (made one
/// line, see one_line.hpp).
void set_step(std::string_view step);

/// "out of memory while " and the step (truncated where long), with a line feed; "out of
/// memory" before any step. Safe in a signal handler.
std::string_view out_of_memory_line() noexcept;

/// The step alone ("reading x.step"), or "starting" before any step. Safe in a signal handler.
std::string_view current_step() noexcept;

/// The same as out_of_memory_line() without the line feed, as a failure message.
std::string out_of_memory_message();

}  // namespace ostrel::step2glb
