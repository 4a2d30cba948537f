/*
 * Reads and clears the request log over HTTP. get_logs puts its filters in the query string and
 * needs data in the reply, while clear_logs looks at the status only. Both pass the result of
 * send() to a frame helper, along with the prefix for the failure text.
 */
#include "wrangler/api/client.hpp"
#include "wrangler/api/client_frame.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {
constexpr std::uint32_t kDefaultLogPage = 100;
}

Result<LogsResult> TollbrookServiceClient::get_logs(std::optional<std::uint32_t> limit,
                                                    const std::optional<std::string>& method,
                                                    std::optional<std::uint32_t> status,
                                                    const std::optional<std::string>& path,
                                                    std::optional<std::int64_t> since) const {
  // The filters are the package's to interpret: passed on unchecked, in this order.
  Query query;
  // An omitted limit becomes 100 before it reaches the query; an explicit 0 stays 0, because
  // value_or replaces only an absent value.
  query.number("limit", limit.value_or(kDefaultLogPage));
  query.text("method", method);
  query.number("status", status);
  query.text("path", path);
  query.number("since", since);
  return frame::data_only<LogsResult>(send({"GET", base_url_ + "/logs" + query.suffix()}),
                                      frame::request_failed("Get logs failed: "));
}

Status TollbrookServiceClient::clear_logs() const {
  return frame::status_only(
      send(frame::bodiless("POST", base_url_ + "/logs/clear")),
      frame::request_failed("Clear logs failed: "));
}

}  // namespace tollbrook::wrangler::api
