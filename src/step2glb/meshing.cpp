#include "step2glb/meshing.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Poly_Triangulation.hxx>
#include <TDF_LabelSequence.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_set>
#include <vector>

#include "step2glb/out_of_memory.hpp"

namespace ostrel::step2glb {
namespace {

// Stops the mesher between faces once an allocation has failed: the rest would fail as well.
class StopWhenMemoryRunsOut : public Message_ProgressIndicator {
 protected:
  Standard_Boolean UserBreak() override { return allocation_refused(); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
};

struct Part {
  TopoDS_Shape shape;
  double deflection = kFinestDeflection;
};

// Every part (a shape of the document that is not an assembly) once, however often the
// assemblies place it.
std::vector<Part> parts_of(const Handle(TDocStd_Document) & document) {
  TDF_LabelSequence labels;
  XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetShapes(labels);
  std::vector<Part> parts;
  for (const TDF_Label& label : labels) {
    if (XCAFDoc_ShapeTool::IsAssembly(label)) continue;
    TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (shape.IsNull()) continue;
    Bnd_Box box;
    BRepBndLib::Add(shape, box, false);
    const double diagonal = box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
    parts.push_back({std::move(shape), linear_deflection(diagonal)});
  }
  return parts;
}

// The angle between mesh nodes along a circle of this radius: the chord strays at most
// `deflection` from the arc, and turns by at most the angular deflection.
double step_angle(double radius, double deflection) {
  if (!(radius > deflection)) return kAngularDeflection;
  return std::min(kAngularDeflection, 2.0 * std::acos(1.0 - deflection / radius));
}

// Triangles of a face on an analytic surface: a grid of steps over its parameter range, two
// triangles a cell. Other surfaces count two here; the count after meshing bounds them.
double estimated_triangles(const TopoDS_Face& face, double deflection) {
  const BRepAdaptor_Surface surface(face, false);
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const double du = std::min(u1 - u0, 2 * std::numbers::pi);
  const double dv = v1 - v0;
  double across = 1, along = 1;  // steps in u and in v
  switch (surface.GetType()) {
    case GeomAbs_Cylinder:
      across = du / step_angle(surface.Cylinder().Radius(), deflection);
      break;
    case GeomAbs_Cone:
      // The widest circle of the face sets the steps around.
      across = du / step_angle(surface.Cone().RefRadius() +
                                   std::max(std::abs(v0), std::abs(v1)) *
                                       std::sin(std::abs(surface.Cone().SemiAngle())),
                               deflection);
      break;
    case GeomAbs_Sphere:
      across = du / step_angle(surface.Sphere().Radius(), deflection);
      along = std::min(dv, std::numbers::pi) / step_angle(surface.Sphere().Radius(), deflection);
      break;
    case GeomAbs_Torus:
      across = du / step_angle(surface.Torus().MajorRadius() + surface.Torus().MinorRadius(),
                               deflection);
      along = std::min(dv, 2 * std::numbers::pi) /
              step_angle(surface.Torus().MinorRadius(), deflection);
      break;
    default:
      break;
  }
  if (!std::isfinite(across) || !std::isfinite(along)) return 2;
  return 2 * std::max(1.0, across) * std::max(1.0, along);
}

std::string budget_text() { return std::to_string(kTriangleBudget); }

}  // namespace

double linear_deflection(double diagonal) {
  const double relative = diagonal * kRelativeDeflection;
  return std::isfinite(relative) ? std::max(kFinestDeflection, relative) : kFinestDeflection;
}

Status mesh_parts(const Handle(TDocStd_Document) & document, const std::string& name) {
  const std::vector<Part> parts = parts_of(document);

  double estimate = 0;
  for (const Part& part : parts) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(part.shape, TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) {
      estimate += estimated_triangles(TopoDS::Face(faces(i)), part.deflection);
    }
  }
  if (estimate > static_cast<double>(kTriangleBudget)) {
    return fail("mesh " + name + ": the model would take about " +
                std::to_string(static_cast<std::uint64_t>(estimate)) +
                " triangles, more than the " + budget_text() + " ostrel-step2glb makes");
  }

  // Parts of one deflection (all those of up to 100 mm, usually) are meshed together, so that
  // their faces are spread over the threads as one lot.
  std::map<double, TopoDS_Compound> lots;
  BRep_Builder builder;
  for (const Part& part : parts) {
    auto [lot, added] = lots.try_emplace(part.deflection);
    if (added) builder.MakeCompound(lot->second);
    builder.Add(lot->second, part.shape);
  }
  const Handle(StopWhenMemoryRunsOut) stop = new StopWhenMemoryRunsOut;
  for (const auto& [deflection, shapes] : lots) {
    IMeshTools_Parameters parameters;
    parameters.Deflection = deflection;
    parameters.Angle = kAngularDeflection;
    parameters.InParallel = true;
    const BRepMesh_IncrementalMesh mesher(shapes, parameters, stop->Start());
    if (allocation_refused()) return {};
  }

  // Faces shared between parts carry one mesh.
  std::unordered_set<const TopoDS_TShape*> counted;
  std::uint64_t triangles = 0;
  for (const Part& part : parts) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(part.shape, TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (!counted.insert(face.TShape().get()).second) continue;
      TopLoc_Location location;
      const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
      if (!mesh.IsNull()) triangles += static_cast<std::uint64_t>(mesh->NbTriangles());
    }
  }
  if (triangles > kTriangleBudget) {
    return fail("mesh " + name + ": the model meshed into " + std::to_string(triangles) +
                " triangles, more than the " + budget_text() + " ostrel-step2glb makes");
  }
  if (triangles == 0) return fail("mesh " + name + ": no surface to mesh in the file");
  return {};
}

}  // namespace ostrel::step2glb
