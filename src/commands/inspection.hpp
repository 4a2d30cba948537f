#pragma once

// The frame of every command that is one call of the inspection API: the
// project's ready dev server gives a client ("Wrangler not running"
// otherwise), the command makes one call on it, and the client's result or
// error is the command's. Arguments, span and reply come from the command
// table.

#include "services/context.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/process.hpp"

#include <string_view>
#include <utility>

namespace tollbrook::commands {

template <class Call>
auto inspect(std::string_view project_path,
             const SharedPtr<wrangler::ProcessManager>& process_manager, Call&& call)
    -> decltype(call(std::declval<const wrangler::api::TollbrookServiceClient&>())) {
  auto context =
      TB_TRY(services::context::ProjectContext::from_string(project_path, process_manager));
  return std::forward<Call>(call)(context.client);
}

}  // namespace tollbrook::commands
