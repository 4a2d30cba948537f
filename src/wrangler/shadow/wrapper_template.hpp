#pragma once

// The wrapper worker templates of packages/tollbrook-api/wrapper, compiled in
// at build time, and the one way their slots are filled.

#include <functional>
#include <string>
#include <string_view>

namespace tollbrook::wrangler::shadow::wrapper_template {

// wrapper.ts (managed mode) and connect.ts (connect mode), byte for byte;
// defined in the generated wrapper_template_text.cpp.
extern const std::string_view kManaged;
extern const std::string_view kConnect;

// The text that takes a slot's place, from the slot's name and the stand-in
// lines the template holds there (without its "//#" lines).
using SlotFiller = std::function<std::string(std::string_view name, std::string_view stand_in)>;

// The template with each block from "//#slot NAME" to "//#end" replaced by
// the filler's text and every other line that starts with "//#" left out.
std::string fill(std::string_view text, const SlotFiller& filler);

}  // namespace tollbrook::wrangler::shadow::wrapper_template
