# Writes a C++ source that defines NAMESPACE::NAME, a std::string_view over the bytes of INPUT
# exactly as they are in the file. Every byte becomes a hex escape, so nothing in the text can be
# taken for C++ syntax and no line break or encoding is changed on the way.
#
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=dir/x.hpp -DNAMESPACE=a::b -DNAME=X
#         -P EmbedText.cmake
foreach(variable INPUT OUTPUT HEADER NAMESPACE NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedText.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)

# 32 bytes (64 hex digits) to a line of the literal.
set(literal "")
set(offset 0)
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} 64 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
  string(APPEND literal "\n    \"${chunk}\"")
  math(EXPR offset "${offset} + 64")
endwhile()
if(literal STREQUAL "")
  set(literal " \"\"")
endif()

file(WRITE "${OUTPUT}" "// Generated from ${INPUT} by cmake/EmbedText.cmake; edit that file instead.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

constexpr char kBytes[] =${literal};

}  // namespace

const std::string_view ${NAME}(kBytes, sizeof kBytes - 1);

}  // namespace ${NAMESPACE}
")
