/*
 * Downloads one HTTPS address into memory, with a size limit and progress reports. https_get sets
 * up a curl handle and a Transfer that lives for the call; curl hands each piece to on_data, which
 * fills the body through that Transfer. Once curl returns, the limit, the transfer result and the
 * status are checked in that order before the body is handed over.
 */
#include "shell/updater/https_fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace tollbrook::shell {

namespace {

struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  const FetchProgress* progress = nullptr;
  CURL* handle = nullptr;
  bool started = false;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before appending, so the body never passes the limit: with a limit of 10 and 8 bytes
  // held, 2 more are accepted and 3 are refused.
  if (transfer->body.size() + length > transfer->max_bytes) {
    transfer->too_large = true;
    // A count other than length makes curl stop with a write error; too_large keeps the real
    // reason.
    return 0;
  }
  if (!transfer->started) {
    transfer->started = true;
    // Stays at -1 when the server gives no length, which is reported as nullopt.
    curl_off_t total = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (transfer->progress->started) {
      transfer->progress->started(total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    }
  }
  transfer->body.append(data, length);
  if (transfer->progress->chunk)
    transfer->progress->chunk(length);
  return length;
}

}  // namespace

bool is_https_url(std::string_view url) {
  return url.size() > 8 && url.substr(0, 8) == "https://";
}

Result<std::string> https_get(const std::string& url, std::size_t max_bytes,
                              const FetchProgress& progress, const std::string& ca_file) {
  if (!is_https_url(url))
    return TollError::custom("refusing a non-HTTPS address: " + url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl)
    return TollError::http("cannot start an HTTP client");
  Transfer transfer;
  transfer.max_bytes = max_bytes;
  transfer.progress = &progress;
  transfer.handle = curl.get();
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // The check above sees only the first address; this makes a redirect to plain http fail too.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Gives up when the speed stays below 1 byte per second for 60 seconds; a slow but moving
  // download has no total time limit.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps curl from using signals for its timeouts, which would be unsound with several threads
  // running.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tollbrook-updater");
  if (!ca_file.empty())
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  // Comes before the code check, which would otherwise report only a write error.
  if (transfer.too_large)
    return TollError::http("the download is larger than allowed");
  if (code != CURLE_OK)
    return TollError::http(curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return TollError::http("status " + std::to_string(status) + " from " + url);
  }
  // No piece arrived, so on_data announced nothing; the caller still gets its start report, with
  // size 0.
  if (!transfer.started && progress.started)
    progress.started(std::uint64_t{0});
  return std::move(transfer.body);
}

}  // namespace tollbrook::shell
