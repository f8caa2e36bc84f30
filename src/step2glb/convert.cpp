#include "step2glb/convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Poly_Triangulation.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWMesh_CoordinateSystemConverter.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "util/file.hpp"
#include "util/unique_fd.hpp"

namespace ostrel::step2glb {
namespace {

namespace fs = std::filesystem;

// Takes OpenCASCADE's messages instead of its printers, which write to standard output, and
// keeps the last failure among them to explain a step that failed without saying why.
class LastFailure : public Message_Printer {
 public:
  const std::string& text() const { return text_; }

 protected:
  void send(const TCollection_AsciiString& message, const Message_Gravity gravity) const override {
    if (gravity >= Message_Fail) text_ = message.ToCString();
  }

 private:
  mutable std::string text_;
};

// The STEP file must be a readable regular file; OpenCASCADE's reader says only that it failed.
Status check_readable(const fs::path& step) {
  const UniqueFd fd(::open(step.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return fail("read " + step.string() + ": " + os_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail("read " + step.string() + ": not a regular file");
  if (st.st_size == 0) return fail("read " + step.string() + ": the file is empty");
  return {};
}

Result<Handle(TDocStd_Document)> read_step(const fs::path& step) {
  if (Status readable = check_readable(step); !readable) return fail(readable.error());
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  if (reader.ReadFile(step.c_str()) != IFSelect_RetDone) {
    return fail("read " + step.string() + ": not a STEP file that OpenCASCADE can read");
  }
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!reader.Transfer(document)) return fail("read " + step.string() + ": no shape in the file");
  return document;
}

// Every free shape of the document, once each, in one compound.
TopoDS_Compound free_shapes(const Handle(TDocStd_Document) & document) {
  TDF_LabelSequence labels;
  XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetFreeShapes(labels);
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const TDF_Label& label : labels) {
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (!shape.IsNull()) builder.Add(compound, shape);
  }
  return compound;
}

// Meshes the shapes in place, faces in parallel; fails when no face got a mesh.
Status mesh(const fs::path& step, const TopoDS_Compound& shapes) {
  IMeshTools_Parameters parameters;
  parameters.Deflection = kLinearDeflection;
  parameters.Angle = kAngularDeflection;
  parameters.InParallel = true;
  const BRepMesh_IncrementalMesh mesher(shapes, parameters);
  for (TopExp_Explorer face(shapes, TopAbs_FACE); face.More(); face.Next()) {
    TopLoc_Location location;
    if (!BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location).IsNull()) return {};
  }
  return fail("mesh " + step.string() + ": no surface to mesh in the file");
}

// A folder beside `glb` for the writer, which also puts a temporary file of its own next to
// the file it writes; removed with what is left in it.
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& glb) {
    std::string pattern = glb.native() + ".tmp-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    error_ = errno;
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  int error() const { return error_; }

 private:
  fs::path path_;
  int error_ = 0;
};

double length_unit_in_metres(const Handle(TDocStd_Document) & document) {
  Standard_Real unit = 0;
  if (XCAFDoc_DocumentTool::GetLengthUnit(document, unit) && unit > 0) return unit;
  return 0.001;  // the STEP reader's default: millimetres
}

Status write_glb(const Handle(TDocStd_Document) & document, const fs::path& glb,
                 const LastFailure& messages) {
  const PrivateFolder folder(glb);
  if (folder.path().empty())
    return fail("write " + glb.string() + ": " + os_error_text(folder.error()));
  const fs::path written = folder.path() / glb.filename();
  RWGltf_CafWriter writer(written.c_str(), true);
  // The writer's output side is glTF's already (metres, Y up); the input is the document's.
  RWMesh_CoordinateSystemConverter& system = writer.ChangeCoordinateSystemConverter();
  system.SetInputLengthUnit(length_unit_in_metres(document));
  system.SetInputCoordinateSystem(RWMesh_CoordinateSystem_Zup);
  writer.SetTransformationFormat(RWGltf_WriterTrsfFormat_Compact);
  writer.SetMergeFaces(true);
  if (!writer.Perform(document, TColStd_IndexedDataMapOfStringString(), Message_ProgressRange())) {
    const std::string why = messages.text().empty() ? "the glTF writer failed" : messages.text();
    return fail("write " + glb.string() + ": " + why);
  }
  if (::rename(written.c_str(), glb.c_str()) != 0) {
    return fail("write " + glb.string() + ": " + os_error_text(errno));
  }
  return {};
}

Status run(const fs::path& step, const fs::path& glb, const LastFailure& messages) {
  const Result<Handle(TDocStd_Document)> document = read_step(step);
  if (!document) return fail(document.error());
  const TopoDS_Compound shapes = free_shapes(*document);
  if (shapes.NbChildren() == 0) return fail("read " + step.string() + ": no shape in the file");
  if (Status meshed = mesh(step, shapes); !meshed) return meshed;
  return write_glb(*document, glb, messages);
}

}  // namespace

Status convert(const fs::path& step, const fs::path& glb) {
  try {
    const Handle(LastFailure) messages = new LastFailure;
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->ChangePrinters().Clear();
    messenger->AddPrinter(messages);
    return run(step, glb, *messages);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const Standard_OutOfMemory&) {
    return fail("out of memory");
  } catch (const Standard_Failure& failure) {
    return fail("convert " + step.string() + ": OpenCASCADE failed: " + failure.GetMessageString());
  }
}

}  // namespace ostrel::step2glb
