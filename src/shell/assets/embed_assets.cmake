# Compresses every file of the UI build into one Brotli stream and writes the
# C++ table that maps each path to its stream.
# Inputs: DIST (the ui/dist folder), OUT (the .cpp to write), BROTLI (the tool).

if(NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "The UI build is missing (${DIST}/index.html). "
                      "Run: npm ci --prefix ui && npm run build --prefix ui")
endif()

file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
get_filename_component(out_dir "${OUT}" DIRECTORY)
set(scratch "${out_dir}/embed_scratch.br")

set(arrays "")
set(rows "")
set(index 0)
foreach(rel ${files})
  execute_process(COMMAND "${BROTLI}" --quality=11 --stdout --force -- "${DIST}/${rel}"
                  OUTPUT_FILE "${scratch}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${rel}")
  endif()
  file(READ "${scratch}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}};\n")
  string(REPLACE "\\" "\\\\" path "/${rel}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND rows "    {\"${path}\", kFile${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE "${scratch}")

file(WRITE "${OUT}.tmp" "// Generated from the UI build; do not edit.
#include \"shell/assets/embedded_assets.hpp\"

namespace tollbrook::shell {
namespace {
${arrays}
const EmbeddedAsset kTable[] = {
${rows}};
}  // namespace

std::span<const EmbeddedAsset> embedded_asset_table() { return kTable; }

}  // namespace tollbrook::shell
")
file(RENAME "${OUT}.tmp" "${OUT}")
