/*
 * Passes the write to replace_file and turns a failure into one I/O error naming the step and the
 * target.
 */
#include "shell/plugins/atomic_write.hpp"

#include "utils/files.hpp"

#include <cstring>
#include <string>

namespace tollbrook::shell {

namespace {

using Step = utils::files::ReplaceFailure::Step;

std::string_view step_text(Step step) {
  switch (step) {
    case Step::Refused:
      return "cannot replace";
    case Step::Create:
      return "cannot create a file beside";
    case Step::SetMode:
      return "cannot set the mode of";
    case Step::Write:
      return "cannot write";
    case Step::Sync:
      return "cannot flush";
    case Step::Close:
      return "cannot close";
    case Step::Rename:
      return "cannot replace";
  }
  return "cannot write";
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode) {
  // Holds a value only on failure; empty means the file was replaced.
  auto failed = utils::files::replace_file(target, bytes, {.mode = mode});
  if (!failed)
    return ok_status();
  if (failed->step == Step::Refused)
    return TollError::io(failed->text());
  std::string text = std::string(step_text(failed->step)) + " " + target.string();
  // A full disk while writing /srv/a.txt gives "cannot write /srv/a.txt: No space left on device";
  // a failed close gives only "cannot close /srv/a.txt".
  if (failed->step != Step::Close)
    text += std::string(": ") + std::strerror(failed->error_number);
  return TollError::io(text);
}

}  // namespace tollbrook::shell
