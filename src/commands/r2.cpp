/*
 * Runs the R2 browser's operations: each command builds a ProjectContext from the project path and
 * makes its request through the context's client. For a preview, the key's extension picks the
 * media type, and that decides the path of the bytes: text is read whole and checked as UTF-8,
 * while anything else is turned into Base64 by Base64Writer as it arrives. json_text then writes
 * the answer around that content, in the same buffer when the content is Base64 and may be moved
 * from.
 */
#include "commands/r2.hpp"

#include "services/context.hpp"
#include "utils/base64.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/http_client.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace tollbrook::commands::r2 {

using services::context::ProjectContext;

namespace {

struct PreviewRow {
  std::string_view extension;
  PreviewType type;
};
// SVG is XML, so it is marked as text and previewed as its source, unlike the other image rows,
// whose false flag sends them to Base64.
constexpr std::array<PreviewRow, 20> kPreviewTypes{{
    {"json", {"application/json", true}},
    {"html", {"text/html", true}},
    {"htm", {"text/html", true}},
    {"md", {"text/markdown", true}},
    {"js", {"application/javascript", true}},
    {"jsx", {"application/javascript", true}},
    {"ts", {"application/typescript", true}},
    {"tsx", {"application/typescript", true}},
    {"yaml", {"application/yaml", true}},
    {"yml", {"application/yaml", true}},
    {"toml", {"application/toml", true}},
    {"txt", {"text/plain", true}},
    {"xml", {"application/xml", true}},
    {"csv", {"text/csv", true}},
    {"css", {"text/css", true}},
    {"svg", {"image/svg+xml", true}},
    {"png", {"image/png", false}},
    {"jpg", {"image/jpeg", false}},
    {"jpeg", {"image/jpeg", false}},
    {"gif", {"image/gif", false}},
}};
constexpr PreviewType kWebp{"image/webp", false};
constexpr PreviewType kOctetStream{"application/octet-stream", false};

// What an upload declares, kept apart from kPreviewTypes: pdf, zip and wasm are listed here, while
// md, ts and yaml are not and so upload with no type. A new extension may need a row in both
// tables.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kUploadTypes{{
    {"js", "application/javascript"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
    {"wasm", "application/wasm"},
}};

}  // namespace

// A key renamed or moved here must change in append_tail and json_text too, since they write the
// same object by hand.
void to_json(nlohmann::ordered_json& j, const R2FileContent& v) {
  j = nlohmann::ordered_json{{"content", v.content},
                             {"contentType", v.content_type},
                             {"size", v.size},
                             {"isBinary", v.is_binary}};
}

namespace {

constexpr std::string_view kContentHead = "{\"content\":\"";

// The answer after the content's closing quote.
void append_tail(std::string& out, const R2FileContent& v) {
  out += ",\"contentType\":";
  utils::append_json_string(out, v.content_type);
  out += ",\"size\":" + std::to_string(v.size);
  out += v.is_binary ? ",\"isBinary\":true}" : ",\"isBinary\":false}";
}
// With application/octet-stream and a 20-digit size the tail takes 88 bytes, the content's closing
// quote included, so 96 covers it.
constexpr std::size_t kTailRoom = 96;

// Encodes an object's bytes as Base64 while they arrive, with room kept for
// the answer around the text, so no second copy of it is made.
class Base64Writer final : public utils::http::BodySink {
 public:
  explicit Base64Writer(std::string& out) : out_(out) {}

  void announced(std::uint64_t length) override {
    // Makes room for the head as well, although it is not written here: json_text later inserts it
    // in front of the text, which then shifts within the buffer instead of being copied to a new
    // one.
    out_.reserve(kContentHead.size() + utils::base64_length(length) + kTailRoom);
  }

  void append(std::string_view bytes) override {
    // A group split between pieces is completed first.
    while (carried_ > 0 && carried_ < 3 && !bytes.empty()) {
      carry_[carried_++] = bytes.front();
      bytes.remove_prefix(1);
    }
    if (carried_ == 3) {
      utils::base64_append(out_, std::string_view(carry_, 3));
      carried_ = 0;
    }
    // Base64 turns three bytes into four characters, so a shorter group encoded mid-stream would
    // put padding inside the text. With two bytes carried and a piece of five, one byte completes
    // the old group, three are encoded and one is carried on.
    const std::size_t whole = bytes.size() / 3 * 3;
    utils::base64_append(out_, bytes.substr(0, whole));
    for (char c : bytes.substr(whole))
      carry_[carried_++] = c;
  }

  // The last, padded group.
  void finish() {
    // At most two bytes are left here, since append encodes a carried group once it reaches three.
    // This must follow the last append, or the text lacks the object's final bytes.
    utils::base64_append(out_, std::string_view(carry_, carried_));
    carried_ = 0;
  }

 private:
  std::string& out_;
  char carry_[3] = {};
  std::size_t carried_ = 0;
};

}  // namespace

std::string json_text(const R2FileContent& v) {
  std::string out;
  // Escapes lengthen text: room for a few, as append_json_string keeps.
  const std::size_t escapes = v.is_binary ? 0 : v.content.size() / 8 + 2;
  out.reserve(v.content.size() + escapes + v.content_type.size() + kTailRoom);
  if (v.is_binary) {
    // The Base64 alphabet needs no escaping.
    out += kContentHead;
    out += v.content;
    out += '"';
  } else {
    out += "{\"content\":";
    utils::append_json_string(out, v.content);
  }
  append_tail(out, v);
  return out;
}

std::string json_text(R2FileContent&& v) {
  // Inside this function v is an lvalue, so the call picks the const overload and does not
  // recurse.
  if (!v.is_binary)
    return json_text(v);
  // The answer is written around the Base64 text in its own buffer.
  std::string out = std::move(v.content);
  out.insert(0, kContentHead);
  out += '"';
  // The move took the content alone; the type, size and flag read here are still in v.
  append_tail(out, v);
  return out;
}

// Trailing separators are dropped first, so docs/Notes.TXT/ gives txt. archive.tar.gz gives gz,
// and .env gives an empty string.
std::string extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..")
    return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return {};
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  });
  return extension;
}

PreviewType preview_type(std::string_view key) {
  const std::string extension = extension_of(key);
  for (const auto& row : kPreviewTypes) {
    if (row.extension == extension)
      return row.type;
  }
  // An unknown or missing extension counts as binary, so such content is encoded rather than
  // checked as text.
  return extension == "webp" ? kWebp : kOctetStream;
}

std::optional<std::string> upload_type(std::string_view source) {
  const std::string extension = extension_of(source);
  for (const auto& [ext, type] : kUploadTypes) {
    if (ext == extension)
      return std::string(type);
  }
  return std::nullopt;
}

Result<wrangler::api::R2ListResult> r2_list(std::string project_path, std::string bucket,
                                            std::optional<std::string> prefix,
                                            std::optional<std::string> cursor,
                                            std::optional<std::string> delimiter,
                                            SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.r2_list(bucket, prefix, cursor, delimiter, kListPageSize);
}

Result<R2FileContent> r2_get_content(std::string project_path, std::string bucket, std::string key,
                                     std::optional<std::uint64_t> max_size,
                                     SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // Without a limit from the caller this is 10485760 bytes. An object of exactly cap bytes is
  // still shown; one byte more is refused.
  const std::uint64_t cap = max_size.value_or(kDefaultPreviewCap);
  const auto too_large = [cap](std::uint64_t received, std::optional<std::uint64_t> announced) {
    // Reading stops early, so the received count understates a large object. If 50000000 bytes
    // were announced, the message says 50000000; with nothing announced it gives the received
    // count.
    const std::uint64_t size = std::max<std::uint64_t>(announced.value_or(0), received);
    return TollError::custom(fmt::format("File too large: {} bytes (max: {} bytes)", size, cap));
  };
  const PreviewType type = preview_type(key);
  R2FileContent content;
  content.content_type = std::string(type.content_type);
  // Reading stops one byte past the cap: a larger object is never held whole.
  if (!type.text) {
    // Encoded as it arrives: the object's bytes are never held.
    Base64Writer writer(content.content);
    const auto read = TB_TRY(context.client.r2_read(bucket, key, cap, writer));
    if (read.truncated || read.size > cap)
      return too_large(read.size, read.announced);
    writer.finish();
    content.size = read.size;
    content.is_binary = true;
    return content;
  }
  auto body = TB_TRY(context.client.r2_get(bucket, key, cap));
  if (body.truncated || body.bytes.size() > cap)
    return too_large(body.bytes.size(), body.announced);
  // The content ends up in a JSON string, which must be valid UTF-8, so a binary object under a
  // text extension is refused rather than altered.
  if (!utils::is_utf8(body.bytes))
    return TollError::custom("File contains invalid UTF-8 characters");
  content.size = body.bytes.size();
  content.content = std::move(body.bytes);
  return content;
}

Status r2_download(std::string project_path, std::string bucket, std::string key,
                   std::string destination, SharedPtr<wrangler::ProcessManager> process_manager) {
  // A relative path would land in whatever folder the program was started from.
  if (!std::filesystem::path(destination).is_absolute())
    return ValidationError::invalid_value("destination", "must be an absolute path");
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // No cap is passed, so the whole object is in memory before the destination is touched, and a
  // failed read leaves an existing file as it was.
  const auto body = TB_TRY(context.client.r2_get(bucket, key));
  // The destination is a path the user chose: a file there keeps its mode,
  // a new one gets the usual mode under the umask.
  if (auto failed =
          utils::files::replace_file(destination, body.bytes, {.keep_existing_mode = true})) {
    // A refusal names the path itself; a system error (a path that ends in
    // a folder separator is EISDIR) does not.
    return TollError::io(failed->refusal.empty() ? destination + ": " + failed->text()
                                                 : failed->text());
  }
  return ok_status();
}

Status r2_upload(std::string project_path, std::string bucket, std::string key, std::string source,
                 SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // An empty source makes a folder marker: no file, no type.
  std::string body;
  std::optional<std::string> content_type;
  if (!source.empty()) {
    // The file is read in full before the request, so one that cannot be read ends the upload with
    // nothing sent.
    body = TB_TRY(utils::files::read_file(source));
    content_type = upload_type(source);
  }
  TB_TRY_STATUS(context.client.r2_put(bucket, key, std::move(body), content_type));
  return ok_status();
}

Status r2_delete(std::string project_path, std::string bucket, std::string key,
                 SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.r2_delete(bucket, key);
}

}  // namespace tollbrook::commands::r2
