/*
 * Packs the caller's strings into one request, sends it through the client that inspect supplies,
 * and converts the answer into the shape a replay returns. A client error is passed back
 * unchanged.
 */
#include "commands/do_fetch.hpp"

#include "commands/inspection.hpp"

#include <chrono>

namespace tollbrook::commands::durable_objects {

Result<replay::ReplayResponse> do_fetch(std::string project_path, std::string binding,
                                        std::string instance_id, std::string path,
                                        std::string method, std::optional<std::string> body,
                                        std::optional<std::string> content_type,
                                        SharedPtr<wrangler::ProcessManager> process_manager) {
  const wrangler::api::DoFetchRequest request{std::move(method), std::move(path), std::move(body),
                                              content_type.value_or("application/json")};
  // The lambda captures by reference, so it is valid only while this call is running.
  return inspect(
      project_path, process_manager,
      [&](const wrangler::api::TollbrookServiceClient& client) -> Result<replay::ReplayResponse> {
        auto reply = client.do_fetch(binding, instance_id, request, replay::kMaxReplayBody);
        if (!reply)
          return reply.error();
        // The request isn't timed here, so the duration in the reply is always zero.
        return replay::reply_of(std::move(*reply), std::chrono::milliseconds(0));
      });
}

}  // namespace tollbrook::commands::durable_objects
