#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "util/result.hpp"

// A thread with room for deep recursion. OpenCASCADE's reader transfers an assembly by recursion,
// several frames for every level of nesting, and frees nested shapes the same way; the main
// thread's 8 MiB overflow at about 5,000 levels. The converter does its work on a thread whose
// stack is reserved large (memory is committed only as the stack grows into it), and a file that
// still overflows it ends with one line instead of a crash.
namespace ostrel::step2glb {

/// The stack reserved for the conversion thread.
inline constexpr std::size_t kLargeStackSize = std::size_t{512} << 20;

/// Runs `work` on a new thread and returns its result. The thread's stack is kLargeStackSize
/// bytes, at most a quarter of the address space where a limit is set, and halved while the
/// system refuses it (down to 16 MiB). When `work` overflows the stack, the program ends at once
/// with `overflow` as its one line on standard error and status 1 (fatal_signals.hpp). When memory
/// has run out (memory_ran_out()) for 30 seconds and `work` has not ended, the program ends with
/// out_of_memory_line() on standard error and status 1: a library got stuck on the failure. Fails
/// when no thread can be started, with out_of_memory_message() when the system lacked the room.
Status run_on_large_stack(const std::function<Status()>& work, std::string_view overflow);

}  // namespace ostrel::step2glb
