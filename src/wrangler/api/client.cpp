#include "wrangler/api/client.hpp"

namespace tollbrook::wrangler::api {

TollbrookServiceClient::TollbrookServiceClient(std::uint16_t port)
    : port_(port), base_url_("http://127.0.0.1:" + std::to_string(port) + "/__tollbrook") {}

}  // namespace tollbrook::wrangler::api
