#include "wrangler/health.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace tollbrook::wrangler {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool plain_address(const std::string& ip) {
  if (ip.empty() || ip.size() > 64)
    return false;
  for (char c : ip) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == ':' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

// The address to connect to, as the URL writes it.
std::string url_host(const std::optional<std::string>& ip) {
  if (!ip || !plain_address(*ip) || *ip == "0.0.0.0" || *ip == "::" || *ip == "[::]")
    return "127.0.0.1";
  if (ip->find(':') != std::string::npos)
    return "[" + *ip + "]";
  return *ip;
}

bool loopback_host(const std::string& host) {
  return host.starts_with("127.") || host == "[::1]" || host == "localhost";
}

std::string reason_phrase(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "<unknown status code>";
  }
}

size_t collect(char* data, size_t size, size_t count, void* sink) {
  auto* body = static_cast<std::string*>(sink);
  const size_t n = size * count;
  if (body->size() < 64 * 1024)
    body->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string health_url(const HealthTarget& target) {
  const std::string scheme = target.local_protocol == "https" ? "https" : "http";
  return scheme + "://" + url_host(target.ip) + ":" + std::to_string(target.port) +
         "/__tollbrook/health";
}

HealthOutcome probe_health(const HealthTarget& target, std::chrono::milliseconds timeout,
                           ProblemStyle style) {
  init_curl_once();
  HealthOutcome outcome;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.problem = "could not create an HTTP client";
    return outcome;
  }
  const std::string host = url_host(target.ip);
  const std::string url = health_url(target);
  std::string body;
  char error[CURL_ERROR_SIZE] = {0};
  // The worker-side package answers only loopback Host values.
  std::unique_ptr<curl_slist, HeaderDeleter> headers;
  if (!loopback_host(host)) {
    const std::string header = "Host: 127.0.0.1:" + std::to_string(target.port);
    headers.reset(curl_slist_append(nullptr, header.c_str()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (loopback_host(host)) {
    // The dev server's own certificate is self-signed.
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  }
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    outcome.problem = error[0] != '\0' ? error : curl_easy_strerror(rc);
    return outcome;
  }
  long code = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
  outcome.status = code;
  if (code < 200 || code > 299) {
    outcome.problem = style == ProblemStyle::WithReason
                          ? "HTTP " + std::to_string(code) + " " + reason_phrase(code) + ": " + body
                          : "HTTP " + body;
    return outcome;
  }
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* nonce = nullptr;
  if (reply.is_object() && reply.contains("data") && reply["data"].is_object() &&
      reply["data"].contains("nonce"))
    nonce = &reply["data"]["nonce"];
  if (target.nonce.empty() || nonce == nullptr || !nonce->is_string() ||
      nonce->get<std::string>() != target.nonce) {
    outcome.problem =
        "the server on port " + std::to_string(target.port) + " is not the one this start launched";
    return outcome;
  }
  outcome.healthy = true;
  return outcome;
}

std::string make_nonce() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace tollbrook::wrangler
