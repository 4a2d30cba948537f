/*
 * Holds the application's shared objects and picks one by its C++ type at compile time. The same
 * type also gives the parameter name, so code that binds command arguments can tell managed
 * objects from ordinary ones.
 */
#pragma once

// The four shared objects, registered once at start-up and resolved by type.

#include "database/app_database.hpp"
#include "tunnel/process.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <string_view>
#include <type_traits>

namespace tollbrook::commands {

struct ManagedState {
  SharedPtr<database::AppDatabase> db;
  SharedPtr<wrangler::ProcessManager> process_manager;
  SharedPtr<tunnel::TunnelManager> tunnel_manager;
  SharedPtr<wrangler::ConfigWatcher> config_watcher;

  // The reference points into this struct; copy the pointer to keep the object beyond it.
  template <class T>
  const SharedPtr<T>& get() const {
    if constexpr (std::is_same_v<T, database::AppDatabase>) {
      return db;
    } else if constexpr (std::is_same_v<T, wrangler::ProcessManager>) {
      return process_manager;
    } else if constexpr (std::is_same_v<T, tunnel::TunnelManager>) {
      return tunnel_manager;
    } else {
      // Asking for a type not listed stops the build here instead of handing back the watcher.
      static_assert(std::is_same_v<T, wrangler::ConfigWatcher>, "not a managed object");
      return config_watcher;
    }
  }

  // The parameter name commands give each object.
  template <class T>
  static constexpr std::string_view parameter_name() {
    if constexpr (std::is_same_v<T, database::AppDatabase>)
      return "db";
    if constexpr (std::is_same_v<T, wrangler::ProcessManager>)
      return "processManager";
    if constexpr (std::is_same_v<T, tunnel::TunnelManager>)
      return "tunnelManager";
    if constexpr (std::is_same_v<T, wrangler::ConfigWatcher>)
      return "configWatcher";
    // Unlike get, an unlisted type is allowed here and gives an empty name.
    return "";
  }
};

}  // namespace tollbrook::commands
