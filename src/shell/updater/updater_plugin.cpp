/*
 * Answers the page's two updater commands, check and download_and_install, on the pool's threads.
 * A check fetches the manifest and, if its version is newer, stores it under a number, the rid,
 * which goes back to the page. An install hands in that rid, and the address and signature come
 * from the stored manifest, not from the page. Both commands share one PendingUpdates, so a check
 * has to come first. Download progress goes out as events, the outcome as the reply.
 */
#include "logging/log.hpp"
#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"
#include "shell/updater/https_fetch.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/update_checks.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell::updater";
// 1 << 20 is 1,048,576 bytes, or 1 MiB; the package limit below is 512 times that.
constexpr std::size_t kManifestMaxBytes = 1 << 20;
constexpr std::size_t kPackageMaxBytes = std::size_t{512} << 20;

// Updates found by a check, by the handle the page gets back.
struct PendingUpdates {
  std::mutex mutex;
  std::uint64_t next = 1;                         // guarded by mutex
  std::map<std::uint64_t, UpdateManifest> found;  // guarded by mutex
};

Result<UpdateManifest> fetch_manifest(const AppContext& context) {
  if (context.updater.endpoints.empty()) {
    return TollError::custom("no update endpoint is configured in this build");
  }
  // Only the first configured endpoint is asked.
  auto body =
      https_get(context.updater.endpoints.front(), kManifestMaxBytes, {}, context.updater.ca_file);
  if (!body)
    return body.error();
  return parse_update_manifest(*body);
}

// {"onEvent": {"__tollbrookChannel": "7"}} gives "channel:7". Without such an id the result is
// nullopt, and the install runs without progress events.
std::optional<std::string> channel_event(const nlohmann::json& args) {
  auto channel = args.find("onEvent");
  if (channel == args.end() || !channel->is_object())
    return std::nullopt;
  auto id = channel->find("__tollbrookChannel");
  if (id == channel->end() || !id->is_string())
    return std::nullopt;
  return "channel:" + id->get<std::string>();
}

void check(PluginEnv& env, const std::shared_ptr<PendingUpdates>& pending,
           commands::ReplyFn reply) {
  auto manifest = fetch_manifest(env.context);
  if (!manifest) {
    TB_WARN(kLogTarget, "Update check failed", {"error", manifest.error().display()});
    reply(error_reply(manifest.error().display()));
    return;
  }
  // A refusal is no error for the page: null means there is nothing to install.
  if (!check_newer(env.context.version, manifest->version)) {
    reply(ok_reply(nullptr));
    return;
  }
  std::uint64_t rid = 0;
  nlohmann::json answer;
  {
    std::lock_guard lock(pending->mutex);
    rid = pending->next++;
    // Filled before the move below takes the manifest's contents.
    answer = {{"rid", rid},
              {"version", manifest->version},
              {"currentVersion", env.context.version},
              {"date", manifest->pub_date},
              {"body", manifest->notes},
              {"rawJson", manifest->raw}};
    pending->found.emplace(rid, std::move(manifest).value());
  }
  // Sent after the lock is released, so a slow reply holds up no other command.
  reply(ok_reply(answer));
}

void download_and_install(PluginEnv& env, const std::shared_ptr<PendingUpdates>& pending,
                          const nlohmann::json& args, commands::ReplyFn reply) {
  std::optional<UpdateManifest> manifest;
  if (auto rid = args.find("rid"); rid != args.end() && rid->is_number_unsigned()) {
    std::lock_guard lock(pending->mutex);
    if (auto it = pending->found.find(rid->get<std::uint64_t>()); it != pending->found.end()) {
      // A copy, so the lock is not held during the download and the entry stays for another
      // attempt.
      manifest = it->second;
    }
  }
  if (!manifest) {
    reply(error_reply("unknown update: check for updates first"));
    return;
  }
  if (auto newer = check_newer(env.context.version, manifest->version); !newer) {
    reply(error_reply(newer.error().display()));
    return;
  }
  const auto event = channel_event(args);
  auto send = [&env, &event](const std::string& name, nlohmann::json data) {
    if (event && env.events)
      env.events->emit(*event, {{"event", name}, {"data", std::move(data)}});
  };
  // The callbacks refer to locals of this function, so they must not be called after it returns.
  FetchProgress progress;
  progress.started = [&](std::optional<std::uint64_t> length) {
    nlohmann::json data = nlohmann::json::object();
    if (length)
      data["contentLength"] = *length;
    send("Started", std::move(data));
  };
  progress.chunk = [&](std::size_t length) { send("Progress", {{"chunkLength", length}}); };
  TB_INFO(kLogTarget, "Downloading update", {"version", manifest->version});
  auto package = https_get(manifest->url, kPackageMaxBytes, progress, env.context.updater.ca_file);
  if (!package) {
    reply(error_reply(package.error().display()));
    return;
  }
  // Sent before the signature is checked: "Finished" means downloaded, and the reply tells whether
  // the update was installed.
  send("Finished", nlohmann::json::object());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(package->data());
  auto installed = verify_and_install({bytes, package->size()}, manifest->signature,
                                      env.context.updater.pubkey, env.executable);
  if (!installed) {
    TB_ERROR(kLogTarget, "Update refused", {"error", installed.error().display()});
    reply(error_reply(installed.error().display()));
    return;
  }
  TB_INFO(kLogTarget, "Update installed", {"version", manifest->version});
  reply(ok_reply(nullptr));
}

}  // namespace

void add_updater_plugin(PluginTable& table) {
  // Shared by both handlers and their tasks, so it lives as long as one of them needs it.
  auto pending = std::make_shared<PendingUpdates>();
  table["plugin:updater|check"] = [pending](PluginCall&, PluginEnv& env, commands::ReplyFn reply) {
    env.pool.spawn([&env, pending, reply] { check(env, pending, reply); });
  };
  table["plugin:updater|download_and_install"] = [pending](PluginCall& call, PluginEnv& env,
                                                           commands::ReplyFn reply) {
    // The task may run after the handler has returned, so the arguments are copied out of `call`.
    // `env` is held by reference and must outlive the task.
    env.pool.spawn([&env, pending, args = call.args, reply] {
      download_and_install(env, pending, args, reply);
    });
  };
}

}  // namespace tollbrook::shell
