#include "commands/replay.hpp"

#include "commands/record_args.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/http_client.hpp"
#include "utils/json_text.hpp"

#include <array>
#include <chrono>

namespace tollbrook::commands::replay {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::replay";
constexpr std::chrono::milliseconds kTotalTimeout{10'000};
constexpr std::chrono::milliseconds kConnectTimeout{5'000};
constexpr int kMaxRedirects = 10;

// Entries must be lower case, because outgoing_headers looks up a lower-cased name. Among them are
// the host, length and framing headers, whose copied values could contradict the request that is
// really sent.
constexpr std::array<std::string_view, 12> kNeverSent = {
    "host",       "content-length",  "transfer-encoding", "connection",
    "keep-alive", "accept-encoding", "cf-connecting-ip",  "cf-ray",
    "cf-visitor", "x-forwarded-for", "x-forwarded-proto", "x-real-ip"};
constexpr std::array<std::string_view, 7> kMethods = {"GET",   "POST", "PUT",    "DELETE",
                                                      "PATCH", "HEAD", "OPTIONS"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

bool token_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_name(std::string_view name) {
  if (name.empty())
    return false;
  for (const char c : name) {
    if (!token_char(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

// Refusing control bytes keeps out CR and LF, which would end the header and start another line.
// Tab and bytes from 0x80 up are accepted.
bool valid_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return false;
  }
  return true;
}

// A reply header value as text only when it is visible ASCII (or tab).
std::string shown_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // One byte outside the range empties the whole value, so the header's name still appears
    // without its text.
    if (c != '\t' && (c < 0x20 || c > 0x7E))
      return "";
  }
  return std::string(value);
}

TollError request_failed(const std::string& url, const std::string& error) {
  return TollError(ApiError::request_failed("Request to " + url + " failed: " + error));
}

// The dev server's port, read under the manager's lock alone.
Result<std::uint16_t> ready_port(const std::string& project_path,
                                 const SharedPtr<wrangler::ProcessManager>& manager) {
  auto guard = manager->lock();
  if (!guard) {
    TB_ERROR(kLogTarget, "Failed to acquire process manager lock",
             {"error", "poisoned lock: another task failed inside"});
    return TollError(LockError::process_manager_lock());
  }
  const auto* entry = (*guard)->find(project_path);
  if (entry == nullptr || !entry->ready) {
    TB_DEBUG(kLogTarget, "Wrangler not running for project: " + project_path);
    return TollError::wrangler_not_running();
  }
  // The port is copied out and the guard is released on return, so the manager is not locked while
  // the request runs. The entry pointer must not be used beyond the lock.
  return entry->port;
}

// A replay stays on the dev server: plain http to 127.0.0.1 at its port,
// checked on the parsed address so that no text can move the host.
bool on_dev_server(const std::string& url, std::uint16_t port) {
  // The host is compared as text, so a redirect to localhost does not pass even at the same port.
  auto parts = utils::http::parse_url(url);
  return parts && parts->scheme == "http" && parts->host == "127.0.0.1" && !parts->has_userinfo &&
         parts->port == port;
}

// Expects name in lower case. Of repeated headers the last one wins, as in reply_of, and an absent
// header gives an empty string.
std::string header_value(const std::vector<utils::http::Header>& headers, std::string_view name) {
  std::string found;
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == name)
      found = value;
  }
  return found;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes)
    utils::append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
  constexpr std::uint32_t kReplacement = 0xFFFD;
  std::string out;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half of a surrogate pair carries ten bits of the offset above 0x10000: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of two, with the loop's own,
        // skips all four bytes.
        utils::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    utils::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  // An odd last byte is half a unit and shows as one replacement character.
  if (i < bytes.size())
    utils::append_utf8(out, kReplacement);
  return out;
}

// For text/html; Charset="UTF-8"; x=1 this takes what follows charset=, cuts it at the semicolon
// and strips the quotes, leaving utf-8. Without a charset it gives an empty string, and
// decode_body then falls back to UTF-8.
std::string charset_of(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos)
    return "";
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '"'))
    value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '"'))
    value.erase(value.begin());
  return value;
}

}  // namespace

bool read_arg(const nlohmann::json& j, ReplayRequestPayload& out, std::string& reason) {
  // This is also the order of the array form, so moving an entry changes which arrays are
  // accepted. An object may leave out the body, but an array needs all four elements, with null
  // for no body.
  const std::array<records::Field, 4> fields = {records::string_field("method", out.method),
                                                records::string_field("path", out.path),
                                                records::string_map_field("headers", out.headers),
                                                records::optional_string_field("body", out.body)};
  return records::read_record(j, "struct ReplayRequestPayload", fields, reason);
}

void to_json(nlohmann::ordered_json& j, const ReplayResponse& v) {
  j = nlohmann::ordered_json::object();
  j["status"] = v.status;
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // Names may hold bytes that are not UTF-8 and are repaired here; values from reply_of have
  // passed shown_value and are plain ASCII.
  for (const auto& [name, value] : v.headers)
    headers[utils::lossy_utf8(name)] = value;
  j["headers"] = std::move(headers);
  j["body"] = v.body ? nlohmann::ordered_json(*v.body) : nlohmann::ordered_json(nullptr);
  j["duration"] = v.duration;
}

std::map<std::string, std::string> outgoing_headers(
    const std::map<std::string, std::string>& headers, bool has_body) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : headers) {
    const std::string lower = ascii_lower(name);
    if (std::find(kNeverSent.begin(), kNeverSent.end(), lower) != kNeverSent.end())
      continue;
    if (lower == "content-type" && !has_body)
      continue;
    if (!valid_name(name) || !valid_value(value))
      continue;
    // Names that differ only in case fold into one entry. The map's order puts X-A before x-a, so
    // the value of x-a stays.
    out[lower] = value;
  }
  return out;
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  // A byte order mark outranks the declared charset and is left out of the text, so a marked
  // UTF-16 body labelled utf-8 still decodes.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return utils::lossy_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE")
    return utf16_to_utf8(bytes.substr(2), true);
  if (bytes.substr(0, 2) == "\xFE\xFF")
    return utf16_to_utf8(bytes.substr(2), false);
  const std::string charset = charset_of(content_type);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" ||
      charset == "us-ascii") {
    return latin1_to_utf8(bytes);
  }
  if (charset == "utf-16le" || charset == "utf-16")
    return utf16_to_utf8(bytes, true);
  if (charset == "utf-16be")
    return utf16_to_utf8(bytes, false);
  return utils::lossy_utf8(bytes);
}

ReplayResponse reply_of(utils::http::Response reply, std::chrono::milliseconds spent) {
  ReplayResponse response;
  response.status = static_cast<std::uint16_t>(reply.status);
  // Until the head of the last reply arrived: reading its body is not counted.
  response.duration = static_cast<std::uint64_t>((spent + reply.head_time).count());
  for (const auto& [name, value] : reply.headers)
    response.headers[ascii_lower(name)] = shown_value(value);
  // A failed body read still yields the status and headers; the body stays unset and becomes null
  // in the JSON.
  if (!reply.body_error) {
    std::string bytes = std::move(reply.body);
    const bool cut = reply.truncated;
    if (cut)
      bytes.resize(kMaxReplayBody);
    // The cut is made on bytes and may split a character, which decoding has to cope with. The
    // marker is added afterwards, since as part of the bytes it would be misread in a UTF-16 body.
    std::string text = decode_body(bytes, header_value(reply.headers, "content-type"));
    if (cut)
      text += kTruncatedMarker;
    response.body = std::move(text);
  }
  return response;
}

Result<ReplayResponse> replay_request(std::string project_path, ReplayRequestPayload payload,
                                      SharedPtr<wrangler::ProcessManager> process_manager) {
  TB_DEBUG(kLogTarget, "Replaying request", {"project", project_path}, {"method", payload.method},
           {"path", payload.path});
  const std::uint16_t port = TB_TRY(ready_port(project_path, process_manager));
  TB_DEBUG(kLogTarget, "Got worker port", {"port", port}, {"protocol", "http"});

  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string url = origin + payload.path;
  TB_DEBUG(kLogTarget, "Making replay request", {"url", url});

  // An empty body counts as none, which also makes outgoing_headers drop content-type.
  const bool has_body = payload.body && !payload.body->empty();
  const auto headers = outgoing_headers(payload.headers, has_body);
  std::string method = ascii_upper(payload.method);
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
    return TollError(ApiError::request_failed("Unsupported HTTP method: " + method));

  // The target must start the path: anything else would run on from the
  // port into the address ("@host/x" would turn 127.0.0.1 into a user name).
  if (payload.path.empty() || payload.path.front() != '/' || !on_dev_server(url, port)) {
    const std::string error = "the path must begin with \"/\" and stay on the dev server";
    TB_ERROR(kLogTarget, "Replay request failed", {"url", url}, {"error", error});
    return request_failed(url, error);
  }

  utils::http::Request request{method, url};
  for (const auto& [name, value] : headers)
    request.headers.emplace_back(name, value);
  // With the other accepted methods a given body is not sent.
  if (has_body && (method == "POST" || method == "PUT" || method == "PATCH"))
    request.body = *payload.body;
  // The same limit that reply_of cuts to; the two must stay equal.
  request.max_body = kMaxReplayBody;
  request.http_only = true;

  const auto started = std::chrono::steady_clock::now();
  for (int redirects = 0;; ++redirects) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (spent >= kTotalTimeout) {
      TB_ERROR(kLogTarget, "Replay request failed", {"url", request.url},
               {"error", "operation timed out"});
      return request_failed(request.url, "operation timed out");
    }
    // Built anew for each hop with the time that is left: after 4 s of redirects the next request
    // gets 6 s in total.
    const utils::http::Client client({kTotalTimeout - spent, kConnectTimeout});
    auto reply = client.send(request);
    if (!reply) {
      const std::string error = reply.error().display();
      TB_ERROR(kLogTarget, "Replay request failed", {"url", request.url}, {"error", error});
      return request_failed(request.url, error);
    }

    // Redirects are followed only while they stay on the dev server; any
    // other target ends the replay with the 3xx itself.
    const std::string location = header_value(reply->headers, "location");
    if (reply->status >= 300 && reply->status <= 399 && !location.empty()) {
      auto next = utils::http::resolve_url(request.url, location);
      if (next && on_dev_server(*next, port)) {
        // Ten redirects are followed: at the tenth, redirects is 9 and 9 + 1 is within the limit,
        // while the eleventh gives 11 and fails.
        if (redirects + 1 > kMaxRedirects) {
          TB_ERROR(kLogTarget, "Replay request failed", {"url", request.url},
                   {"error", "too many redirects"});
          return request_failed(request.url, "too many redirects");
        }
        request.url = *next;
        // 307 and 308 repeat the method and body; the other codes go on as a GET without a body,
        // except that HEAD stays HEAD. The content-type test needs no case folding, because
        // outgoing_headers lower-cased the names.
        if (reply->status != 307 && reply->status != 308 && request.method != "HEAD") {
          request.method = "GET";
          request.body.reset();
          std::erase_if(request.headers,
                        [](const auto& header) { return header.first == "content-type"; });
        }
        continue;
      }
    }

    // spent was measured before this last request, so reply_of adds the head time to it: 120 ms of
    // redirects and 30 ms until the head give 150.
    ReplayResponse response = reply_of(std::move(*reply), spent);
    TB_DEBUG(kLogTarget, "Replay request completed", {"status", response.status},
             {"duration_ms", response.duration});
    return response;
  }
}

}  // namespace tollbrook::commands::replay
