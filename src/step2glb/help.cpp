/*
 * Builds the texts that main() prints for --help and --version, before it sends standard output to
 * /dev/null. The help text is one long concatenation in which the bounds are read from the
 * constants of the modules that enforce them, so a changed bound shows up here without an edit.
 * The words around the numbers, such as units and exit statuses, are plain text and have to be
 * kept in step by hand.
 */
#include "step2glb/help.hpp"

#include <Standard_Version.hxx>

#include <array>
#include <charconv>

#include "step2glb/cpu_limit.hpp"
#include "step2glb/external_files.hpp"
#include "step2glb/memory_limit.hpp"
#include "step2glb/meshing.hpp"
#include "step2glb/model_bounds.hpp"
#include "step2glb/step_text.hpp"

namespace ostrel::step2glb {
namespace {

// The shortest text that reads back as `value`.
std::string number(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 always suffice and the error code needs no check.
  std::array<char, 32> text{};
  // Without a precision argument to_chars gives 0.1 as "0.1", where std::to_string would give
  // "0.100000". It writes no terminating null, so the returned end pointer sets the string's
  // length.
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

}  // namespace

// Sizes are shifted right by 30 to print as whole GiB: an address space of 64 << 30 bytes reads
// "64". The shift rounds down, so a bound that is not a multiple of 1 GiB would be shown too
// small. Line breaks are set by hand, and a constant with more digits makes its line longer.
std::string help_text() {
  // The usage line is a plain char pointer, which + cannot join to a literal; wrapping it in a
  // std::string makes the whole chain string concatenation.
  return std::string(kUsage) +
         "\n"
         "       ostrel-step2glb --help | --version\n"
         "\n"
         "Converts the STEP model IN.step into the binary glTF 2.0 file OUT.glb with\n"
         "OpenCASCADE: the parts keep their names and colours, the scene is in metres with Y\n"
         "up. The GLB is written in a private folder beside OUT.glb and renamed into place, so\n"
         "OUT.glb is either left as it was or complete. Nothing is written to standard output\n"
         "(but for --help and --version).\n"
         "\n"
         "Arguments:\n"
         "  IN.step   the STEP file (ISO 10303-21); a regular file, never waited on\n"
         "  OUT.glb   where the GLB goes: a new file (made as the umask says), or a regular\n"
         "            file to replace, whose permission bits the new one keeps; a symbolic\n"
         "            link, device, FIFO or folder there is refused and left alone\n"
         "\n"
         "Bounds:\n"
         "  mesh tolerance  " +
         number(kFinestDeflection) + " in the model's length unit (usually mm), or " +
         number(kRelativeDeflection) +
         " x the\n"
         "                  diagonal of a part's bounding box where that is more; angles " +
         number(kAngularDeflection) +
         " rad\n"
         "  triangles       at most " +
         std::to_string(kTriangleBudget) +
         " in the model\n"
         "  assemblies      nested at most " +
         std::to_string(kDeepestAssembly) + " levels deep, with at most " +
         std::to_string(kMostPlacements) +
         " placements\n"
         "  references      chains of at most " +
         std::to_string(kLongestReferenceChain) +
         " entities, each referring to the next\n"
         "  faces           at most " +
         std::to_string(kMostFacesPerEdge) +
         " sharing one edge or edge loop\n"
         "  file size       at most " +
         std::to_string(kLargestStepText >> 30) +
         " GiB, IN.step and its part files together\n"
         "  part files      at most " +
         std::to_string(kMostExternalFiles) +
         " files of their own that a model's parts are kept in, each a\n"
         "                  regular file within these bounds, none naming a file that names it;\n"
         "                  comments in them at most " +
         std::to_string(kLongestPartFileComment) + " bytes each, " +
         std::to_string(kMostPartFileComments) +
         " in all (IN.step may hold\n"
         "                  any: they are left out before OpenCASCADE reads it)\n"
         "  entity numbers  at most " +
         std::to_string(kLargestEntityNumber) +
         "\n"
         "  lists           at most " +
         std::to_string(kLongestList) + " parameters each, nested at most " +
         std::to_string(kDeepestList) +
         " deep; the squares\n"
         "                  of all lists' lengths add up to at most " +
         std::to_string(kMostListWork) +
         "\n"
         "  CPU time        at most " +
         std::to_string(kMostCpuSeconds) +
         " seconds, all threads together\n"
         "  memory          address space at most the machine's RAM and swap, and at most " +
         std::to_string(kMostAddressSpace >> 30) +
         " GiB\n"
         "\n"
         "Exit status: 0 when the GLB was written; 1 when the conversion failed, with one line\n"
         "on standard error that says why (\"out of memory while ...\" when memory ran out,\n"
         "\"ran past its limit of ... seconds of CPU time while ...\" when the time did); 2\n"
         "for a wrong call, with the usage line on standard error. A signal that ends the\n"
         "program removes its private folder first.\n";
}

// The OpenCASCADE version is a macro from its headers, so it names the release this program was
// compiled against, even if another shared library is loaded at run time.
std::string version_text() {
  return std::string("ostrel-step2glb ") + OSTREL_VERSION + "\nOpenCASCADE " +
         OCC_VERSION_COMPLETE + "\n";
}

}  // namespace ostrel::step2glb
