#pragma once

#include <string>

#include "json/document.hpp"

namespace ostrel::json {

/// Checks a document's index against its text (layout.hpp): walks the text as the reader does,
/// trusting it to be JSON, and the index alongside, and tells where the two part -- a position
/// or a word count that is off, a word too many or too few, an unescaped form out of place, a
/// number too large for a double. Empty when the index is sound. The reader calls it on every
/// document it makes in builds with assertions; the tests and the fuzz target call it too.
std::string index_fault(const detail::DocumentData& data);

inline std::string index_fault(const Document& document) { return index_fault(*document.data()); }

}  // namespace ostrel::json
