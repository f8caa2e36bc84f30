#include "step2glb/model_bounds.hpp"

#include <Interface_InterfaceModel.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepShape_Edge.hxx>
#include <StepShape_EdgeLoop.hxx>
#include <StepShape_Face.hxx>
#include <StepShape_FaceBound.hxx>
#include <StepShape_HArray1OfFaceBound.hxx>
#include <StepShape_HArray1OfOrientedEdge.hxx>
#include <StepShape_OrientedEdge.hxx>
#include <StepShape_OrientedFace.hxx>
#include <TColStd_HArray1OfListOfInteger.hxx>
#include <TColStd_ListOfInteger.hxx>

#include <algorithm>
#include <vector>

namespace ostrel::step2glb {
namespace {

// One use of a product definition (`child`) in an assembly (`parent`), by their indices.
struct Use {
  std::size_t parent = 0;
  std::size_t child = 0;
};

// The uses of product definitions in assemblies, the definitions numbered from 1 in the order
// they are met; `definitions` is set to their number.
std::vector<Use> assembly_uses(const Interface_InterfaceModel& model, std::size_t& definitions) {
  const int entities = model.NbEntities();
  std::vector<std::size_t> index_of(static_cast<std::size_t>(entities) + 1, 0);
  definitions = 0;
  const auto index = [&](const Handle(StepBasic_ProductDefinition) & definition) {
    const int number = definition.IsNull() ? 0 : model.Number(definition);
    if (number <= 0) return std::size_t{0};
    std::size_t& slot = index_of[static_cast<std::size_t>(number)];
    if (slot == 0) slot = ++definitions;
    return slot;
  };
  std::vector<Use> uses;
  for (int i = 1; i <= entities; ++i) {
    const Handle(StepRepr_NextAssemblyUsageOccurrence) use =
        Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(model.Value(i));
    if (use.IsNull()) continue;
    const std::size_t parent = index(use->RelatingProductDefinition());
    const std::size_t child = index(use->RelatedProductDefinition());
    if (parent != 0 && child != 0) uses.push_back({parent, child});
  }
  return uses;
}

Status check_assemblies(const Interface_InterfaceModel& model, const std::string& name) {
  std::size_t definitions = 0;
  const std::vector<Use> uses = assembly_uses(model, definitions);
  if (uses.empty()) return {};

  // The uses grouped by parent: children[first[p] .. first[p + 1]) are those of p.
  std::vector<std::size_t> first(definitions + 2, 0);
  std::vector<std::size_t> waiting(definitions + 1, 0);  // uses of each not yet visited
  for (const Use& use : uses) {
    ++first[use.parent + 1];
    ++waiting[use.child];
  }
  for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<std::size_t> children(uses.size());
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const Use& use : uses) children[next[use.parent]++] = use.child;
  }

  // In topological order (Kahn's): each definition's depth below a top assembly, and how often
  // the expanded tree places it (saturating past the bound).
  std::vector<std::size_t> depth(definitions + 1, 0);
  std::vector<std::uint64_t> placed(definitions + 1, 0);
  std::vector<std::size_t> ready;
  for (std::size_t d = 1; d <= definitions; ++d) {
    if (waiting[d] == 0) {
      ready.push_back(d);
      placed[d] = 1;
    }
  }
  std::size_t visited = 0;
  std::uint64_t placements = 0;
  while (!ready.empty()) {
    const std::size_t parent = ready.back();
    ready.pop_back();
    ++visited;
    placements = std::min(placements + placed[parent], kMostPlacements + 1);
    for (std::size_t k = first[parent]; k < first[parent + 1]; ++k) {
      const std::size_t child = children[k];
      depth[child] = std::max(depth[child], depth[parent] + 1);
      placed[child] = std::min(placed[child] + placed[parent], kMostPlacements + 1);
      if (--waiting[child] == 0) ready.push_back(child);
    }
  }
  if (visited < definitions) return fail("read " + name + ": an assembly contains itself");
  const std::size_t deepest = *std::max_element(depth.begin(), depth.end());
  if (deepest > kDeepestAssembly) {
    return fail("read " + name + ": assemblies nested " + std::to_string(deepest) +
                " levels deep, more than the " + std::to_string(kDeepestAssembly) +
                " ostrel-step2glb builds");
  }
  if (placements > kMostPlacements) {
    return fail("read " + name + ": the assemblies place parts more than " +
                std::to_string(kMostPlacements) + " times, the most ostrel-step2glb writes");
  }
  return {};
}

// The longest chain of references, walked up from each entity through those that refer to it
// (the graph's sharing table), depth first with a stack of its own. A reference back into the
// chain being walked is passed over: OpenCASCADE's transfer stops such a loop itself.
Status check_references(const Interface_Graph& graph, const std::string& name) {
  const Handle(TColStd_HArray1OfListOfInteger)& sharings = graph.SharingTable();
  if (sharings.IsNull()) return {};
  const int size = graph.Size();
  constexpr int kUnseen = -1, kOnChain = -2;
  // For each entity: how many entities stand above it at most, once known.
  std::vector<int> above(static_cast<std::size_t>(size) + 1, kUnseen);
  struct Frame {
    int entity;
    TColStd_ListIteratorOfListOfInteger next;
    int most;
  };
  std::vector<Frame> chain;
  const auto enter = [&](int entity) {
    above[static_cast<std::size_t>(entity)] = kOnChain;
    const bool listed = entity >= sharings->Lower() && entity <= sharings->Upper();
    chain.push_back({entity,
                     listed ? TColStd_ListIteratorOfListOfInteger(sharings->Value(entity))
                            : TColStd_ListIteratorOfListOfInteger(),
                     0});
  };
  for (int start = 1; start <= size; ++start) {
    if (above[static_cast<std::size_t>(start)] != kUnseen) continue;
    enter(start);
    while (!chain.empty()) {
      if (chain.size() > kLongestReferenceChain + 1) {
        return fail("read " + name + ": entities refer to each other in a chain more than " +
                    std::to_string(kLongestReferenceChain) +
                    " long, the most ostrel-step2glb follows");
      }
      Frame& frame = chain.back();
      if (frame.next.More()) {
        const int sharing = frame.next.Value();
        frame.next.Next();
        if (sharing < 1 || sharing > size) continue;
        const int known = above[static_cast<std::size_t>(sharing)];
        if (known == kUnseen) {
          enter(sharing);
        } else if (known != kOnChain) {
          frame.most = std::max(frame.most, known + 1);
        }
        continue;
      }
      const int done = frame.entity;
      above[static_cast<std::size_t>(done)] = frame.most;
      chain.pop_back();
      if (!chain.empty()) {
        chain.back().most = std::max(chain.back().most, above[static_cast<std::size_t>(done)] + 1);
      }
    }
  }
  return {};
}

// The faces that each edge loop and each edge bounds, every face counted once however often it
// reaches them. Each face walks the loops of its bounds; a loop that more than kMostFacesPerEdge
// faces share is refused before it is walked again, so the walk is bounded by that many times
// the file's loops.
Status check_shared_edges(const Interface_InterfaceModel& model, const std::string& name) {
  const int entities = model.NbEntities();
  // Per entity: the last face that reached it, and how many faces did.
  std::vector<int> last(static_cast<std::size_t>(entities) + 1, 0);
  std::vector<std::size_t> faces(static_cast<std::size_t>(entities) + 1, 0);
  // True when `entity` is reached by `face` for the first time; counts the face.
  const auto reached = [&](const Handle(Standard_Transient) & entity, int face,
                           std::size_t*& count) {
    const int number = entity.IsNull() ? 0 : model.Number(entity);
    if (number <= 0 || last[static_cast<std::size_t>(number)] == face) return false;
    last[static_cast<std::size_t>(number)] = face;
    count = &faces[static_cast<std::size_t>(number)];
    ++*count;
    return true;
  };
  const auto too_many = [&](const char* what) {
    return fail("read " + name + ": " + what + " bounds more than " +
                std::to_string(kMostFacesPerEdge) + " faces, the most ostrel-step2glb builds");
  };
  for (int i = 1; i <= entities; ++i) {
    const Handle(StepShape_Face) face = Handle(StepShape_Face)::DownCast(model.Value(i));
    // An oriented face is a face used the other way round: its bounds are that face's.
    if (face.IsNull() || face->IsKind(STANDARD_TYPE(StepShape_OrientedFace))) continue;
    const Handle(StepShape_HArray1OfFaceBound) bounds = face->Bounds();
    if (bounds.IsNull()) continue;
    for (int b = bounds->Lower(); b <= bounds->Upper(); ++b) {
      const Handle(StepShape_FaceBound)& bound = bounds->Value(b);
      if (bound.IsNull()) continue;
      const Handle(StepShape_EdgeLoop) loop = Handle(StepShape_EdgeLoop)::DownCast(bound->Bound());
      std::size_t* count = nullptr;
      if (loop.IsNull() || !reached(loop, i, count)) continue;
      if (*count > kMostFacesPerEdge) return too_many("an edge loop");
      const Handle(StepShape_HArray1OfOrientedEdge) edges = loop->EdgeList();
      if (edges.IsNull()) continue;
      for (int e = edges->Lower(); e <= edges->Upper(); ++e) {
        const Handle(StepShape_OrientedEdge)& oriented = edges->Value(e);
        if (oriented.IsNull() || !reached(oriented->EdgeElement(), i, count)) continue;
        if (*count > kMostFacesPerEdge) return too_many("an edge");
      }
    }
  }
  return {};
}

}  // namespace

Status check_model_bounds(const Interface_Graph& graph, const std::string& name) {
  if (Status assemblies = check_assemblies(*graph.Model(), name); !assemblies) return assemblies;
  if (Status edges = check_shared_edges(*graph.Model(), name); !edges) return edges;
  return check_references(graph, name);
}

}  // namespace ostrel::step2glb
