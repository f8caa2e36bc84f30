#include "step2glb/convert.hpp"

#include <fcntl.h>
#include <signal.h>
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
// the file it writes ("NAME.bin.tmp" beside "NAME.glb"); removed with what is left in it, also
// when SIGINT, SIGTERM or SIGHUP ends the program meanwhile (the handler only unlinks the three
// names fixed beforehand, and then ends the program by the signal).
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& glb) {
    std::string pattern = glb.native() + ".tmp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = errno;
      return;
    }
    path_ = pattern;
    file_ = path_ / glb.filename();
    bin_ = path_ / (glb.stem().native() + ".bin.tmp");
    active = this;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      replaced_[i] = ::sigaction(kSignals[i], nullptr, &saved_[i]) == 0 &&
                     saved_[i].sa_handler != SIG_IGN &&
                     ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    for (int i = 0; i < 3; ++i) {
      if (replaced_[i]) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    active = nullptr;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  /// Where the writer writes the GLB; empty when the folder could not be made (see error()).
  const fs::path& file() const { return file_; }
  int error() const { return error_; }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  static inline PrivateFolder* volatile active = nullptr;

  static void on_signal(int sig) {
    if (const PrivateFolder* folder = active) {
      ::unlink(folder->file_.c_str());
      ::unlink(folder->bin_.c_str());
      ::rmdir(folder->path_.c_str());
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }

  fs::path path_, file_, bin_;
  int error_ = 0;
  struct sigaction saved_[3];
  bool replaced_[3] = {};
};

double length_unit_in_metres(const Handle(TDocStd_Document) & document) {
  Standard_Real unit = 0;
  if (XCAFDoc_DocumentTool::GetLengthUnit(document, unit) && unit > 0) return unit;
  return 0.001;  // the STEP reader's default: millimetres
}

Status write_glb(const Handle(TDocStd_Document) & document, const fs::path& glb,
                 const LastFailure& messages) {
  const PrivateFolder folder(glb);
  if (folder.file().empty()) {
    return fail("write " + glb.string() + ": " + os_error_text(folder.error()));
  }
  const fs::path& written = folder.file();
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
