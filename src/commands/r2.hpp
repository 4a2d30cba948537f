#pragma once

// R2 browser: list a bucket by folder and page, preview one object, download
// it to a file, upload a file, delete an object.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/types.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::commands::r2 {

inline constexpr std::uint64_t kDefaultPreviewCap = 10 * 1024 * 1024;
inline constexpr std::int64_t kListPageSize = 100;

// A preview: text as it is, anything else in standard Base64.
struct R2FileContent {
  std::string content;
  std::string content_type;
  std::uint64_t size = 0;
  bool is_binary = false;
};
void to_json(nlohmann::ordered_json& j, const R2FileContent& v);
// The same JSON text as to_json gives, written straight from the content: a
// preview can be megabytes.
std::string json_text(const R2FileContent& v);
// The same text, written in the Base64 content's own buffer.
std::string json_text(R2FileContent&& v);

// The lower-cased text after the last "." of the path's last component;
// empty when there is none (no ".", or only a leading one).
std::string extension_of(std::string_view path);
// The preview's media type and whether the preview is text.
struct PreviewType {
  std::string_view content_type;
  bool text = false;
};
PreviewType preview_type(std::string_view key);
// The Content-Type an upload sends for the source path, when any.
std::optional<std::string> upload_type(std::string_view source);

Result<wrangler::api::R2ListResult> r2_list(std::string project_path, std::string bucket,
                                            std::optional<std::string> prefix,
                                            std::optional<std::string> cursor,
                                            std::optional<std::string> delimiter,
                                            SharedPtr<wrangler::ProcessManager> process_manager);
Result<R2FileContent> r2_get_content(std::string project_path, std::string bucket, std::string key,
                                     std::optional<std::uint64_t> max_size,
                                     SharedPtr<wrangler::ProcessManager> process_manager);
Status r2_download(std::string project_path, std::string bucket, std::string key,
                   std::string destination, SharedPtr<wrangler::ProcessManager> process_manager);
Status r2_upload(std::string project_path, std::string bucket, std::string key, std::string source,
                 SharedPtr<wrangler::ProcessManager> process_manager);
Status r2_delete(std::string project_path, std::string bucket, std::string key,
                 SharedPtr<wrangler::ProcessManager> process_manager);

}  // namespace tollbrook::commands::r2
