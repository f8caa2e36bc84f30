#include "step2glb/convert.hpp"

#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressRange.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWMesh_CoordinateSystemConverter.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XSControl_WorkSession.hxx>

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "step2glb/external_files.hpp"
#include "step2glb/meshing.hpp"
#include "step2glb/model_bounds.hpp"
#include "step2glb/out_of_memory.hpp"
#include "step2glb/paths.hpp"
#include "step2glb/private_folder.hpp"
#include "step2glb/step_text.hpp"
#include "util/file.hpp"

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

// The failure of a step: running out of memory, whatever the step made of it, or its own.
Status checked(Status result) {
  if (memory_ran_out()) return fail(out_of_memory_message());
  return result;
}

// A document of the XCAF application, closed again (and so freed, on this thread) at the end.
class Document {
 public:
  Document() { XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", handle_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() {
    if (!handle_.IsNull()) XCAFApp_Application::GetApplication()->Close(handle_);
  }
  Handle(TDocStd_Document) get() const { return handle_; }

 private:
  Handle(TDocStd_Document) handle_;
};

class Conversion {
 public:
  Conversion(const fs::path& step, const fs::path& glb, const LastFailure& messages)
      : step_(step), glb_(glb), messages_(messages) {}

  Status run() {
    if (const auto output = check_output(glb_); !output) return fail(output.error());
    const Result<UniqueFd> input = open_input(step_);
    if (!input) return fail(input.error());
    struct stat info = {};
    if (::fstat(input->get(), &info) != 0) {
      return fail("read " + step_.string() + ": " + os_error_text(errno));
    }
    // The whole text is checked before OpenCASCADE reads any of it, and again as it reads.
    if (Status text = check_step_text(input->get(), static_cast<std::uint64_t>(info.st_size));
        !text) {
      return fail("read " + step_.string() + ": " + text.error());
    }
    if (Status read = read_step(input->get(), info); !read) return read;
    set_step("meshing " + step_.string());
    if (Status meshed = checked(mesh_parts(document_.get(), step_.string())); !meshed) {
      return meshed;
    }
    return write_glb();
  }

 private:
  // The reader, and the parsed file it holds (several times the file's size), is gone once the
  // document has the shapes.
  // OpenCASCADE reads the text through a stream that checks it and leaves its comments out
  // (step_text.hpp), from the descriptor that was checked.
  Status read_step(int fd, const struct stat& info) {
    const std::string where = "read " + step_.string() + ": ";
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(false);
    StepTextStream text(fd, static_cast<std::uint64_t>(info.st_size));
    std::istream stream(&text);
    const IFSelect_ReturnStatus read = reader.ChangeReader().ReadStream(step_.c_str(), stream);
    if (Status parsed = checked(!text.failure().empty() ? fail(where + text.failure())
                                : read == IFSelect_RetDone
                                    ? Status()
                                    : fail(where + "not a STEP file that OpenCASCADE can read"));
        !parsed) {
      return parsed;
    }
    const Handle(XSControl_WorkSession) session = reader.ChangeReader().WS();
    if (Status bounded = checked(check_model_bounds(session->Graph(), step_.string())); !bounded) {
      return bounded;
    }
    if (Status external = checked(check_external_files(session, step_.string(), info)); !external) {
      return external;
    }
    set_step("building the shapes of " + step_.string());
    Handle(TDocStd_Document) document = document_.get();
    const bool built = reader.Transfer(document);
    return checked(built ? Status() : fail(where + "no shape in the file"));
  }

  Status write_glb() {
    set_step("writing " + glb_.string());
    const Result<std::unique_ptr<PrivateFolder>> folder = PrivateFolder::make(glb_);
    if (!folder) return checked(fail(folder.error()));
    RWGltf_CafWriter writer((*folder)->file().c_str(), true);
    // The writer's output side is glTF's already (metres, Y up); the input is the document's.
    RWMesh_CoordinateSystemConverter& system = writer.ChangeCoordinateSystemConverter();
    system.SetInputLengthUnit(length_unit_in_metres());
    system.SetInputCoordinateSystem(RWMesh_CoordinateSystem_Zup);
    writer.SetTransformationFormat(RWGltf_WriterTrsfFormat_Compact);
    writer.SetMergeFaces(true);
    const bool written = writer.Perform(document_.get(), TColStd_IndexedDataMapOfStringString(),
                                        Message_ProgressRange());
    if (!written) {
      const std::string why =
          messages_.text().empty() ? "the glTF writer failed" : messages_.text();
      return checked(fail("write " + glb_.string() + ": " + why));
    }
    return checked((*folder)->place(glb_));
  }

  double length_unit_in_metres() const {
    Standard_Real unit = 0;
    if (XCAFDoc_DocumentTool::GetLengthUnit(document_.get(), unit) && unit > 0) return unit;
    return 0.001;  // the STEP reader's default: millimetres
  }

  const fs::path& step_;
  const fs::path& glb_;
  const LastFailure& messages_;
  Document document_;
};

// The line for a failure that escaped as an exception: running out of memory in the step the
// conversion was in, or what the exception says.
std::string escaped(const std::string& step, const std::string& what) {
  if (memory_ran_out()) return out_of_memory_message();
  return "convert " + step + ": " + what;
}

}  // namespace

Status convert(const fs::path& step, const fs::path& glb) {
  set_step("reading " + step.string());
  Handle(LastFailure) messages;
  std::optional<Conversion> conversion;
  try {
    messages = new LastFailure;
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->ChangePrinters().Clear();
    messenger->AddPrinter(messages);
    conversion.emplace(step, glb, *messages);
    return conversion->run();
  } catch (const std::bad_alloc&) {
    return fail(out_of_memory_message());
  } catch (const Standard_Failure& failure) {
    return fail(
        escaped(step.string(), std::string("OpenCASCADE failed: ") + failure.GetMessageString()));
  } catch (const std::exception& error) {
    return fail(escaped(step.string(), error.what()));
  }
}

}  // namespace ostrel::step2glb
