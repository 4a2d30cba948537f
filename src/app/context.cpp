/*
 * Builds the application context on a short-lived thread with a stack of its own size, while the
 * caller waits and then takes the result from a shared job record. A thread that cannot start or a
 * build that throws ends the process.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tollbrook::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
  AppContext context;
  bool failed = false;
};

// An exception leaving a thread function would terminate the process, so it is recorded in the job
// for the caller to report.
void* build_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "create-context");
  try {
    job->context = AppContext{};
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

AppContext build_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  // The job lives on this stack frame: joining keeps it alive while the thread writes and makes
  // those writes visible here.
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::exit(101);
  }
  return job.context;
}

}  // namespace tollbrook::app
