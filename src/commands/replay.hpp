#pragma once

// Sends a recorded request once more to the project's running dev server,
// straight to its port on the loopback address, and returns the reply.

#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tollbrook::commands::replay {

struct ReplayRequestPayload {
  std::string method;
  std::string path;  // the request target as recorded, beginning with "/"
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
};
bool read_arg(const nlohmann::json& j, ReplayRequestPayload& out, std::string& reason);

struct ReplayResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<std::string> body;             // none when it could not be read
  std::uint64_t duration = 0;                  // ms until the reply head arrived
};
void to_json(nlohmann::ordered_json& j, const ReplayResponse& v);

// The most of a reply body that is kept; a longer one ends in kTruncatedMarker.
inline constexpr std::uint64_t kMaxReplayBody = 10ull * 1024 * 1024;
inline constexpr std::string_view kTruncatedMarker = "\n\u2026 truncated";

// A reply as the page sees it: header values that are not visible ASCII
// blanked, the body decoded to text and cut at kMaxReplayBody; `spent` is the
// time before this exchange began.
ReplayResponse reply_of(utils::http::Response reply, std::chrono::milliseconds spent);

Result<ReplayResponse> replay_request(std::string project_path, ReplayRequestPayload payload,
                                      SharedPtr<wrangler::ProcessManager> process_manager);

// ---- pieces, exposed for their tests ----------------------------------------

// The header set that goes out: forbidden and malformed pairs dropped, names
// in lower case; Content-Type only with a non-empty body.
std::map<std::string, std::string> outgoing_headers(
    const std::map<std::string, std::string>& headers, bool has_body);
// A reply body as text: BOM, then the Content-Type's charset, else UTF-8.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace tollbrook::commands::replay
