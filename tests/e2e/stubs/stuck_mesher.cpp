// Preloaded by the converter's tests. Stands in for OpenCASCADE's mesher as a library that gets
// stuck once memory runs out: it asks for more memory than there is (the converter notes the
// refusal) and then never returns, the way TBB can spin for ever on a lock its own failed
// allocation left taken.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace {

[[noreturn]] void stuck() {
  void* volatile block = std::malloc(std::numeric_limits<std::size_t>::max() / 2);
  std::free(block);
  for (;;) ::pause();
}

}  // namespace

// BRepMesh_IncrementalMesh(const TopoDS_Shape&, const IMeshTools_Parameters&,
// const Message_ProgressRange&), both of its constructor symbols.
extern "C" [[noreturn]] void
stuck_mesher_complete(void*, const void*, const void*, const void*) __asm__(
    "_ZN24BRepMesh_IncrementalMeshC1ERK12TopoDS_ShapeRK21IMeshTools_ParametersRK21Message_"
    "ProgressRange");
extern "C" [[noreturn]] void
stuck_mesher_base(void*, const void*, const void*, const void*) __asm__(
    "_ZN24BRepMesh_IncrementalMeshC2ERK12TopoDS_ShapeRK21IMeshTools_ParametersRK21Message_"
    "ProgressRange");

extern "C" void stuck_mesher_complete(void*, const void*, const void*, const void*) { stuck(); }
extern "C" void stuck_mesher_base(void*, const void*, const void*, const void*) { stuck(); }
