/*
 * Creates folders and writes files for their owner's eyes only, and turns failures of either step
 * into I/O errors that carry the system's message.
 */
#include "wrangler/shadow/private_files.hpp"

#include "utils/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tollbrook::wrangler::shadow {
namespace {

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

Status create_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return TollError::io(ec.message());
  // Needed even after a successful create: new folders take their mode from the umask, and an
  // existing one keeps the mode it had.
  if (::chmod(dir.c_str(), 0700) != 0)
    return TollError::io(system_error_text(errno));
  return ok_status();
}

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
  // A value here means failure; its own refusal text is preferred over the errno message.
  if (auto failed = utils::files::replace_file(path, text, {.mode = 0600}))
    return TollError::io(failed->refusal.empty() ? system_error_text(failed->error_number)
                                                 : failed->refusal);
  return ok_status();
}

}  // namespace tollbrook::wrangler::shadow
