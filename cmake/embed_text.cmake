# Turns a text file into a C++ source that defines it as a std::string_view.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAME=kName -P embed_text.cmake
foreach(var INPUT OUTPUT NAMESPACE NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text: ${var} is not set")
  endif()
endforeach()

# Bytes rather than a string literal: any content survives, whatever quotes it holds.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
constexpr char kBytes[] = {
    ${bytes}'\\0'};
}  // namespace
extern const std::string_view ${NAME};
const std::string_view ${NAME}(kBytes, ${size});
}  // namespace ${NAMESPACE}
")
# Only touch the output when it changed, so nothing rebuilds needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
