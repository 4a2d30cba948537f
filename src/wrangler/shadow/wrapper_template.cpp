#include "wrangler/shadow/wrapper_template.hpp"

namespace tollbrook::wrangler::shadow::wrapper_template {
namespace {

// Both slot markers begin with this too, so fill has to test for them before it drops directive
// lines.
constexpr std::string_view kDirective = "//#";
constexpr std::string_view kSlotStart = "//#slot ";
constexpr std::string_view kSlotEnd = "//#end";

}  // namespace

std::string fill(std::string_view text, const SlotFiller& filler) {
  std::string out;
  std::string slot_name;
  std::string stand_in;
  bool in_slot = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto newline = text.find('\n', pos);
    // The line keeps its newline so that copying preserves the text exactly; bare leaves it off
    // for comparing markers. A last line without a newline ends at the end of the text.
    const auto end = newline == std::string_view::npos ? text.size() : newline + 1;
    const auto line = text.substr(pos, end - pos);
    const auto bare = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    pos = end;
    if (bare.starts_with(kSlotStart)) {
      slot_name = bare.substr(kSlotStart.size());
      stand_in.clear();
      in_slot = true;
    } else if (in_slot && bare == kSlotEnd) {
      // No newline is added after the filler's text, so the filler must end its own last line. An
      // empty result removes the slot entirely.
      out += filler(slot_name, stand_in);
      in_slot = false;
    } else if (!line.starts_with(kDirective)) {
      (in_slot ? stand_in : out) += line;
    }
  }
  return out;
}

}  // namespace tollbrook::wrangler::shadow::wrapper_template
