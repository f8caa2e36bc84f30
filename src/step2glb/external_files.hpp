#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include <XSControl_WorkSession.hxx>

#include "util/result.hpp"

// A STEP file may keep parts of an assembly in files of their own, which OpenCASCADE opens by the
// names written in the file while it builds the shapes, and reads like the file itself. A name
// there could be a FIFO or a device (/dev/tty waits for ever, /dev/zero never ends), and the file
// it names has not been through the converter's checks. So each such file is looked at first.
namespace ostrel::step2glb {

/// The most files of their own that a model's parts may come from, however they refer to each
/// other.
inline constexpr std::size_t kMostExternalFiles = 100;

/// Looks at the files the parsed STEP file of `session` refers to, and at those they refer to in
/// turn, as OpenCASCADE will find them (relative to the folder of the file that names them): a
/// name that leads to nothing is passed over, as OpenCASCADE passes it over; anything else must
/// be a regular file of a size that is its content (not one of /proc or /sys), and pass the
/// checks the STEP file itself passed (its text, with comments of at most kLongestPartFileComment
/// bytes as OpenCASCADE reads part files as they are, and the model bounds). There may be at most
/// kMostExternalFiles of them, holding at most kLargestStepText bytes with the STEP file, and
/// none may name a file that names it, however far round (OpenCASCADE would read them into each
/// other without end). `name` is the STEP file's name for the messages ("read x.step: refers to
/// /dev/tty: is a character device, not a regular file"), `step` what it is (its device, inode
/// and size).
Status check_external_files(const Handle(XSControl_WorkSession) & session, const std::string& name,
                            const struct stat& step);

}  // namespace ostrel::step2glb
