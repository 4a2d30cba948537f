/*
 * Turns the parsed project configuration into pieces of TOML, all appended to one TomlText, so the
 * order of the calls is the order in the file. That order matters because a TOML key belongs to
 * the nearest table header above it: the keys of write_head must come before any header, and
 * write_queue_producers, which writes no header, needs its table opened by the caller. Empty lists
 * leave no trace in the output.
 */
#include "wrangler/shadow/toml_blocks.hpp"

#include "logging/log.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/manifest.hpp"

namespace tollbrook::wrangler::shadow {
namespace {

constexpr const char* kLogTarget = "tollbrook_lib::wrangler::shadow::templates";
// Reserved for the generated manifest: write_vars skips a project variable of this name and writes
// its own value under it.
constexpr std::string_view kManifestVar = "TOLLBROOK_MANIFEST";

}  // namespace

// The worker name and main path come from the caller, not from config, since the generated file
// runs a generated module in place of the project's own.
void write_head(TomlText& out, const config::WranglerConfig& config, std::string_view worker_name,
                std::string_view main_path) {
  out.entry("name", toml_string(worker_name));
  out.entry("main", toml_string(main_path));
  // A configuration without a date gets this fixed one, so the key is present in every generated
  // file.
  out.entry("compatibility_date", toml_string(config.compatibility_date.value_or("2024-01-01")));
  if (!config.compatibility_flags.empty())
    out.entry("compatibility_flags", toml_string_list(config.compatibility_flags));
  // Tests whether the option was set, not its value: an explicit false is written as false, and an
  // unset one is left out.
  if (config.node_compat)
    out.entry("node_compat", toml_bool(*config.node_compat));
}

// The header is written even when the project has no variables, because the manifest entry always
// follows.
void write_vars(TomlText& out, const config::WranglerConfig& config) {
  out.header("[vars]");
  for (const auto& [name, value] : config.vars) {
    // A second key of the same name would make the whole file unreadable.
    if (name == kManifestVar) {
      TB_WARN(kLogTarget, "Project variable TOLLBROOK_MANIFEST is replaced by the generated one");
      continue;
    }
    // The name goes through toml_key because it is free text: an unquoted a.b would be read as a
    // key b inside a table a.
    out.entry(toml_key(name), toml_string(value));
  }
  // The manifest is JSON held in a TOML string, so toml_string has to escape its quotes.
  out.entry(kManifestVar, toml_string(create_manifest_json(config)));
  out.end_block();
}

// A double-bracket header adds one element to an array of tables, so it is repeated for each
// database.
void write_d1_databases(TomlText& out, const config::WranglerConfig& config) {
  for (const auto& db : config.d1_databases) {
    out.header("[[d1_databases]]");
    out.entry("binding", toml_string(db.binding));
    out.entry("database_name", toml_string(db.database_name));
    out.entry("database_id", toml_string(db.database_id));
    out.end_block();
  }
}

void write_kv_namespaces(TomlText& out, const config::WranglerConfig& config) {
  for (const auto& ns : config.kv_namespaces) {
    out.header("[[kv_namespaces]]");
    out.entry("binding", toml_string(ns.binding));
    out.entry("id", toml_string(ns.id));
    out.end_block();
  }
}

void write_r2_buckets(TomlText& out, const config::WranglerConfig& config) {
  for (const auto& bucket : config.r2_buckets) {
    out.header("[[r2_buckets]]");
    out.entry("binding", toml_string(bucket.binding));
    out.entry("bucket_name", toml_string(bucket.bucket_name));
    out.end_block();
  }
}

// The local connection string is optional, and its key is left out rather than written empty when
// the configuration has none.
void write_hyperdrive(TomlText& out, const config::WranglerConfig& config) {
  for (const auto& hyperdrive : config.hyperdrive) {
    out.header("[[hyperdrive]]");
    out.entry("binding", toml_string(hyperdrive.binding));
    out.entry("id", toml_string(hyperdrive.id));
    if (hyperdrive.local_connection_string)
      out.entry("localConnectionString", toml_string(*hyperdrive.local_connection_string));
    out.end_block();
  }
}

void write_queue_producers(TomlText& out, const config::WranglerConfig& config) {
  // queues is itself optional, so it is tested before its producers are looked at.
  if (!config.queues || config.queues->producers.empty())
    return;
  std::vector<TomlText::Members> producers;
  // The values are put into TOML form here because inline_table_array copies them as they are.
  // Binding Q on queue jobs becomes { binding = "Q", queue = "jobs" }.
  for (const auto& producer : config.queues->producers)
    producers.push_back(
        {{"binding", toml_string(producer.binding)}, {"queue", toml_string(producer.queue)}});
  out.inline_table_array("producers", producers);
}

}  // namespace tollbrook::wrangler::shadow
