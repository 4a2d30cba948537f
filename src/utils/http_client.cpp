/*
 * Runs one HTTP exchange through libcurl and turns its outcome into a `Response` or an error, with
 * two URL helpers built on libcurl's parser. `Client::send` borrows a handle, sets its options and
 * blocks in `curl_easy_perform`, which calls `write_header` and `write_body` as the reply arrives.
 * Both callbacks write through raw pointers to locals of `send`, so those must stay in place until
 * the transfer returns. The first body piece settles, from the status, whether the body goes to
 * the caller's sink or into the response; the byte limit is enforced on each piece after that.
 */
#include "utils/http_client.hpp"

#include "utils/json_text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

namespace tollbrook::utils::http {

namespace {

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Below the allocator's mapping threshold, so the buffer is not a fresh
// mapping for every exchange.
constexpr long kReadPiece = 128 * 1024;

// What the `write_body` calls of one exchange share. `taken` is counted apart from `body`, which
// stays empty while the bytes are streamed. `sized` records that `prepare_body` has run, which
// must happen once, before the first byte is stored.
struct Sink {
  std::string* body;
  std::optional<std::uint64_t> limit;
  CURL* handle = nullptr;
  BodySink* streamed = nullptr;  // the caller's, for a 2xx reply
  std::uint64_t taken = 0;
  bool truncated = false;
  bool sized = false;
};

// One allocation for a body of announced length, not a doubling series of
// copies; a 2xx body the caller takes itself goes to its sink instead.
void prepare_body(Sink& sink) {
  sink.sized = true;
  long status = 0;
  // Body pieces come after the headers, so the status is known by now. Clearing `streamed` sends,
  // say, a 404's error text to `body` and not into the caller's sink.
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    sink.streamed = nullptr;
  curl_off_t length = -1;
  if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length <= 0) {
    return;
  }
  // With a limit of 1000 and an announced 5000 this becomes 1001, the most `write_body` will take.
  // The addition cannot overflow, because it happens only when the limit is below another 64-bit
  // value.
  std::uint64_t wanted = static_cast<std::uint64_t>(length);
  if (sink.limit && *sink.limit < wanted)
    wanted = *sink.limit + 1;
  // A lying header must not make us allocate gigabytes up front.
  constexpr std::uint64_t kMaxReserve = 256u << 20;
  // The figure is only a hint: a longer body still grows past the reservation, and a streaming
  // sink is told this clamped number too.
  wanted = std::min(wanted, kMaxReserve);
  if (sink.streamed)
    sink.streamed->announced(wanted);
  else
    sink.body->reserve(static_cast<std::size_t>(wanted));
}

void take(Sink& sink, const char* data, std::size_t bytes) {
  sink.taken += bytes;
  if (sink.streamed)
    sink.streamed->append(std::string_view(data, bytes));
  else
    sink.body->append(data, bytes);
}

// Libcurl's body callback; returning anything but `bytes` ends the transfer with a write error.
// With a limit of 10, `allowed` is 11: if 8 bytes are taken and 5 more arrive, 3 are stored,
// `truncated` is set and the transfer stops. A body of exactly 10 bytes never reaches 11 and
// passes whole.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (!sink->sized)
    prepare_body(*sink);
  // The largest limit is no limit (one byte past it cannot be counted).
  if (sink->limit && *sink->limit < std::numeric_limits<std::uint64_t>::max()) {
    const std::uint64_t allowed = *sink->limit + 1;
    if (sink->taken + bytes >= allowed) {
      // The subtraction cannot wrap: reaching `allowed` ends the transfer, so `taken` is still
      // below it whenever another piece arrives.
      take(*sink, data, static_cast<std::size_t>(allowed - sink->taken));
      sink->truncated = true;
      return 0;  // a short count makes libcurl stop the transfer
    }
  }
  take(*sink, data, bytes);
  return bytes;
}

// Header names compare without regard to ASCII case, so a caller's "content-type" counts as
// "Content-Type". Folding by hand keeps the locale out of it.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// Adds a line, which libcurl copies, and leaves the list untouched and still owned when memory
// runs out.
bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr)
    return false;
  // For a list that is not empty, `next` is the same head pointer as before. Without the release,
  // `reset` would free the very list it is taking over.
  list.release();
  list.reset(next);
  return true;
}

// Header lines of the reply; a new status line (an interim 100 reply) starts over.
std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<std::vector<Header>*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  // `rfind` with position 0 tests only the start of the line, so this is a prefix check.
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();
    return bytes;
  }
  const auto colon = line.find(':');
  // Skips the blank line that ends the headers and lines without a name. The full count is still
  // returned, since a smaller one would abort the transfer.
  if (colon == std::string_view::npos || colon == 0)
    return bytes;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return bytes;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// An absent part is reported by libcurl as an error code, which becomes `nullopt` here. The text
// is libcurl's allocation, so it is copied and then released with `curl_free`.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0')
    text += std::string(": ") + detail;
  return lossy_utf8(text);
}

}  // namespace

Request Request::json(std::string method, std::string url, const nlohmann::ordered_json& value) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  // `send` finds this header and therefore does not suppress the type as it does for untyped
  // bodies.
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = dump_json(value);
  return request;
}

Result<UrlParts> parse_url(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle)
    return TollError::http("out of memory");
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
      code != CURLUE_OK) {
    return TollError::http(lossy_utf8(curl_url_strerror(code)));
  }
  UrlParts parts;
  parts.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
  for (char& c : parts.scheme)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  parts.host = url_part(handle.get(), CURLUPART_HOST).value_or("");
  parts.has_userinfo = url_part(handle.get(), CURLUPART_USER).has_value() ||
                       url_part(handle.get(), CURLUPART_PASSWORD).has_value();
  if (auto port = url_part(handle.get(), CURLUPART_PORT)) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec == std::errc() && end == port->data() + port->size() && value <= 0xFFFF)
      parts.port = static_cast<std::uint16_t>(value);
  }
  return parts;
}

Result<std::string> resolve_url(const std::string& base, const std::string& reference) {
  UrlHandle handle(curl_url());
  if (!handle)
    return TollError::http("out of memory");
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0);
  if (code == CURLUE_OK)
    code = curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0);
  if (code != CURLUE_OK)
    return TollError::http(lossy_utf8(curl_url_strerror(code)));
  auto whole = url_part(handle.get(), CURLUPART_URL);
  if (!whole)
    return TollError::http("unreadable address");
  return *whole;
}

namespace {

// Whether a request may be sent a second time without harm.
bool may_resend(const Request& request) {
  // The comparison is case-sensitive, and a method not listed here counts as unsafe to repeat, so
  // with a pool it gets a fresh connection.
  const std::string& m = request.method;
  return m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
}

// The exchange's handle, back in its pool (if any) when the exchange ends.
class Lease {
 public:
  // Borrows from the pool, or creates a handle for this exchange alone. The destructor covers the
  // early error returns of `send` as well, and the deleted copies keep one handle from being given
  // back twice.
  explicit Lease(ConnectionPool* pool)
      : pool_(pool), handle_(pool ? pool->take() : EasyHandle(curl_easy_init())) {}
  ~Lease() {
    if (pool_)
      pool_->give_back(std::move(handle_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return handle_.get(); }

 private:
  ConnectionPool* pool_;
  EasyHandle handle_;
};

}  // namespace

Result<Response> Client::send(const Request& request) const {
  const Lease easy(pool_.get());
  if (!easy.get())
    return TollError::http("could not create an HTTP handle");
  CURL* h = easy.get();

  Response response;
  Sink sink{&response.body, request.max_body, h, request.sink};
  char detail[CURL_ERROR_SIZE] = {};

  // Libcurl adds a form Content-Type to bodies and "Expect: 100-continue" to
  // large ones; an empty value removes what the caller did not ask for.
  HeaderList headers;
  bool has_type = false;
  for (const auto& [name, value] : request.headers) {
    has_type = has_type || same_name(name, "Content-Type");
    if (!append_header(headers, name + ": " + value))
      return TollError::http("out of memory");
  }
  if ((!has_type && !append_header(headers, "Content-Type:")) ||
      !append_header(headers, "Expect:")) {
    return TollError::http("out of memory");
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  if (pool_ && !may_resend(request))
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.http_only ? "http" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The wildcard also overrides proxy settings taken from the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (!request.verify_tls) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  // Large pieces: a megabyte-sized body arrives in a few reads, not dozens.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadPiece);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &write_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  const std::string& method = request.method;
  if (method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // POST, PUT and PATCH always carry a body (maybe empty), so the length is sent.
    if (request.body || method == "POST" || method == "PUT" || method == "PATCH") {
      // The explicit size lets a body contain zero bytes. Libcurl does not copy the data, so
      // `request.body` must stay unchanged until the transfer ends.
      const std::size_t size = request.body ? request.body->size() : 0;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }
    // Setting post fields turns the exchange into a POST, so other methods put their own name
    // back: a PUT with a body is sent as a post under the verb PUT. A DELETE without a body
    // changes just the verb of a plain GET.
    if (method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // A write error together with `truncated` is our own stop at the limit, not a failure. Any other
  // error is fatal only if no status arrived; otherwise the partial reply is returned with
  // `body_error` set.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.truncated)) {
    if (response.status == 0)
      return TollError::http(describe(code, detail));
    response.body_error = describe(code, detail);
  }
  // Libcurl reports -1 when no length was announced. Zero is a real answer here and is kept,
  // unlike in `prepare_body`, where there would be nothing to reserve.
  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    response.content_length = static_cast<std::uint64_t>(length);
  }
  curl_off_t head_us = 0;
  // Microseconds are cut to whole milliseconds, so 1999 becomes 1 and anything under 1000 becomes
  // 0.
  if (curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &head_us) == CURLE_OK && head_us > 0)
    response.head_time = std::chrono::milliseconds(head_us / 1000);
  response.truncated = sink.truncated;
  response.body_size = sink.taken;
  return response;
}

}  // namespace tollbrook::utils::http
