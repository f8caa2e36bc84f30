// Writes a large STEP assembly for the conversion benchmark (bench/step_conversion.py): COUNT
// parts, each a different solid (a plate with a hole, its sizes varied so that no two share
// geometry), named and coloured, placed on a grid under one top assembly.
//
//   make_step_assembly COUNT OUT.step
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_StepModelType.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The four sizes step with periods 17, 13, 7 and 11, which share no factor, so a combination
// returns only after 17017 indexes. Index 20 gives 4.75 by 4.4 by 1.1 with radius 0.85. The radius
// peaks at 0.9 and the depth never drops below 3.0, so the hole stays inside the plate.
TopoDS_Shape plate_with_hole(int index) {
  const double width = 4.0 + (index % 17) * 0.25;
  const double depth = 3.0 + (index % 13) * 0.2;
  const double height = 0.5 + (index % 7) * 0.1;
  const double radius = 0.4 + (index % 11) * 0.05;
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(width, depth, height).Shape();
  // The cylinder runs from 1.0 below the plate to 1.0 above it, so the cut has no coinciding end
  // faces to resolve.
  const gp_Ax2 axis(gp_Pnt(width / 2, depth / 2, -1.0), gp::DZ());
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(axis, radius, height + 2.0).Shape();
  return BRepAlgoAPI_Cut(plate, hole).Shape();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) <= 0) {
    std::fputs("usage: make_step_assembly COUNT OUT.step\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const TDF_Label assembly = shapes->NewShape();
  TDataStd_Name::Set(assembly, "Board");
  const int columns = 64;
  for (int i = 0; i < count; ++i) {
    // The false keeps the solid a plain part instead of having it expanded into an assembly.
    const TDF_Label part = shapes->AddShape(plate_with_hole(i), false);
    TDataStd_Name::Set(part, ("Part " + std::to_string(i)).c_str());
    colours->SetColor(part, Quantity_Color((i % 5) / 4.0, (i % 3) / 2.0, 0.5, Quantity_TOC_RGB),
                      XCAFDoc_ColorGen);
    gp_Trsf place;
    // Rows hold 64 parts at a pitch of 10, wider than the largest plate (8.0), so none overlap;
    // part 70 lands at (60, 10).
    place.SetTranslation(gp_Vec((i % columns) * 10.0, (i / columns) * 10.0, 0.0));
    shapes->AddComponent(assembly, part, TopLoc_Location(place));
  }
  // Components were added one by one; this rebuilds the assembly's compound from them before the
  // transfer reads it.
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  if (!writer.Transfer(document, STEPControl_AsIs) || writer.Write(argv[2]) != IFSelect_RetDone) {
    std::fprintf(stderr, "make_step_assembly: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
