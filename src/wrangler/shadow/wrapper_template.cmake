# Writes the wrapper templates of packages/tollbrook-api/wrapper into a C++
# file as byte arrays, so the text reaches the program exactly as written.
# Inputs: MANAGED and CONNECT (the two template files), OUT (the .cpp to write).

set(arrays "")
foreach(name MANAGED CONNECT)
  if(NOT EXISTS "${${name}}")
    message(FATAL_ERROR "The wrapper template is missing: ${${name}}")
  endif()
  file(READ "${${name}}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "The wrapper template is empty: ${${name}}")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char k${name}Bytes[] = {${bytes}};\n")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from packages/tollbrook-api/wrapper; do not edit.
#include \"wrangler/shadow/wrapper_template.hpp\"

namespace tollbrook::wrangler::shadow::wrapper_template {
namespace {
${arrays}}  // namespace

const std::string_view kManaged(reinterpret_cast<const char*>(kMANAGEDBytes), sizeof kMANAGEDBytes);
const std::string_view kConnect(reinterpret_cast<const char*>(kCONNECTBytes), sizeof kCONNECTBytes);

}  // namespace tollbrook::wrangler::shadow::wrapper_template
")
file(RENAME "${OUT}.tmp" "${OUT}")
