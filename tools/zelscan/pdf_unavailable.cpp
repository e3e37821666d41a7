// The PDF writer of a build whose compiler cannot read qpdf's headers
// (tools/zelscan/CMakeLists.txt says which): there is none, and
// ImageWriter::Create refuses PDF output before it would be asked for one.

#include "image_writer.h"

namespace zelscan {

const bool kPdfOutputBuilt = false;

std::unique_ptr<ImageWriter> MakePdfWriter(OutputFile, const OutputOptions &) { return nullptr; }

}  // namespace zelscan
