/*
 * Assembles the application context from build constants and the embedded asset table.
 * build_context runs create_context on a thread with a larger stack, waits for it and moves the
 * result out of a shared job, turning any failure into a message and exit status 101.
 */
#include "shell/context.hpp"

#include "shell/updater/semver.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tollbrook::shell {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Lives on the stack of build_context and is shared without a lock: the caller reads the results
// only after the join.
struct ContextJob {
  std::span<const EmbeddedAsset> assets;
  std::optional<AppContext> context;
  bool failed = false;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "create-context");
  try {
    job->context = create_context(job->assets);
  } catch (...) {
    // An exception leaving a thread's start function would terminate the process, so it is
    // recorded here for the caller to report.
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

AppContext create_context(std::span<const EmbeddedAsset> assets) {
  AppContext context;
  if (!SemVer::parse(context.version))
    throw std::logic_error("version is not semantic");
  if (std::string_view(TOLLBROOK_UPDATER_ENDPOINT).size() > 0) {
    context.updater.endpoints.emplace_back(TOLLBROOK_UPDATER_ENDPOINT);
  }
  context.updater.pubkey = TOLLBROOK_UPDATER_PUBKEY;
  // Only a view is stored, so the table must outlive the context.
  context.assets = assets;
  return context;
}

AppContext build_context() {
  ContextJob job;
  job.assets = embedded_asset_table();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code rather than setting errno, hence strerror(rc).
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace tollbrook::shell
