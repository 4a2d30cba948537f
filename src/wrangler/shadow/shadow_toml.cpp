/*
 * Generates the text of a wrangler.toml from a parsed configuration, in a full form for the
 * wrapped worker and a reduced one for connect mode. Both create a text builder, write the
 * top-level entries and then pass the builder to one writer after another, each appending its own
 * tables. That order matters, because TOML assigns a key to the last table header above it.
 * Optional settings are written only when present, so wrangler's defaults apply to the rest.
 */
#include "wrangler/shadow/shadow_toml.hpp"

#include "wrangler/config/config.hpp"
#include "wrangler/shadow/assets_table.hpp"
#include "wrangler/shadow/helpers.hpp"
#include "wrangler/shadow/toml_blocks.hpp"

namespace tollbrook::wrangler::shadow {
namespace {

using config::WranglerConfig;

// Copies cwd, watch_dir and bucket as they stand, so the caller must have made them absolute; in
// managed mode with_absolute_paths has done so.
void write_build_site_assets(TomlText& out, const WranglerConfig& config) {
  if (config.build) {
    // The header depends on the section alone: a build section with no settings still gives an
    // empty [build] table.
    out.header("[build]");
    if (config.build->command)
      out.entry("command", toml_string(*config.build->command));
    if (config.build->cwd)
      out.entry("cwd", toml_string(*config.build->cwd));
    if (config.build->watch_dir)
      out.entry("watch_dir", toml_string(*config.build->watch_dir));
    out.end_block();
  }
  if (config.site) {
    out.header("[site]");
    if (config.site->bucket)
      out.entry("bucket", toml_string(*config.site->bucket));
    if (config.site->entry_point)
      out.entry("entry-point", toml_string(*config.site->entry_point));
    // An empty list is left out, so wrangler sees the key as unset and not as a list of nothing.
    if (!config.site->include.empty())
      out.entry("include", toml_string_list(config.site->include));
    if (!config.site->exclude.empty())
      out.entry("exclude", toml_string_list(config.site->exclude));
    out.end_block();
  }
  if (config.assets)
    write_assets_table(out, *config.assets);
}

void write_rules_and_triggers(TomlText& out, const WranglerConfig& config) {
  // Each [[rules]] header opens a new element of one array, so the rules keep the order of the
  // configuration.
  for (const auto& rule : config.rules) {
    out.header("[[rules]]");
    out.entry("type", toml_string(rule.rule_type));
    if (!rule.globs.empty())
      out.entry("globs", toml_string_list(rule.globs));
    // Tests for presence, not truth: an explicit false is written too.
    if (rule.fallthrough)
      out.entry("fallthrough", toml_bool(*rule.fallthrough));
    out.end_block();
  }
  if (config.triggers && !config.triggers->crons.empty()) {
    out.header("[triggers]");
    out.entry("crons", toml_string_list(config.triggers->crons));
    out.end_block();
  }
}

void write_queues(TomlText& out, const WranglerConfig& config) {
  // Without this exit, a queues section with neither producers nor consumers would leave a bare
  // [queues] header.
  if (!config.queues || (config.queues->producers.empty() && config.queues->consumers.empty()))
    return;
  out.header("[queues]");
  // Relies on the [queues] header just written, since the producers belong to that table.
  write_queue_producers(out, config);
  if (!config.queues->consumers.empty()) {
    // Consumers are gathered as inline tables so that they stay inside [queues] without headers of
    // their own. A queue "jobs" with max_retries 3 becomes the members queue = "jobs" and
    // max_retries = 3.
    std::vector<TomlText::Members> consumers;
    for (const auto& consumer : config.queues->consumers) {
      TomlText::Members members{{"queue", toml_string(consumer.queue)}};
      // The limits are tested for presence, so a configured 0 is passed on and not mistaken for
      // unset.
      if (consumer.max_batch_size)
        members.emplace_back("max_batch_size", toml_uint(*consumer.max_batch_size));
      if (consumer.max_batch_timeout)
        members.emplace_back("max_batch_timeout", toml_uint(*consumer.max_batch_timeout));
      if (consumer.max_retries)
        members.emplace_back("max_retries", toml_uint(*consumer.max_retries));
      if (consumer.dead_letter_queue)
        members.emplace_back("dead_letter_queue", toml_string(*consumer.dead_letter_queue));
      consumers.push_back(std::move(members));
    }
    out.inline_table_array("consumers", consumers);
  }
  out.end_block();
}

void write_durable_objects(TomlText& out, const WranglerConfig& config) {
  if (config.durable_objects && !config.durable_objects->bindings.empty()) {
    out.header("[durable_objects]");
    std::vector<TomlText::Members> bindings;
    for (const auto& binding : config.durable_objects->bindings) {
      bindings.push_back(
          {{"name", toml_string(binding.name)}, {"class_name", toml_string(binding.class_name)}});
    }
    out.inline_table_array("bindings", bindings);
    out.end_block();
  }
  // Migrations do not depend on the bindings above and are written even when there are none. Their
  // order is kept because wrangler applies them in sequence, using the tag to tell which have run.
  for (const auto& migration : config.migrations) {
    out.header("[[migrations]]");
    out.entry("tag", toml_string(migration.tag));
    if (!migration.new_classes.empty())
      out.entry("new_classes", toml_string_list(migration.new_classes));
    if (!migration.new_sqlite_classes.empty())
      out.entry("new_sqlite_classes", toml_string_list(migration.new_sqlite_classes));
    if (!migration.deleted_classes.empty())
      out.entry("deleted_classes", toml_string_list(migration.deleted_classes));
    // Renames are pairs, unlike the plain name lists above: "Room" renamed to "Chat" gives one
    // inline table with from = "Room" and to = "Chat".
    if (!migration.renamed_classes.empty()) {
      std::vector<TomlText::Members> renames;
      for (const auto& rename : migration.renamed_classes)
        renames.push_back({{"from", toml_string(rename.from)}, {"to", toml_string(rename.to)}});
      out.inline_table_array("renamed_classes", renames);
    }
    out.end_block();
  }
}

void write_platform_bindings(TomlText& out, const WranglerConfig& config) {
  for (const auto& service : config.services) {
    out.header("[[services]]");
    out.entry("binding", toml_string(service.binding));
    out.entry("service", toml_string(service.service));
    if (service.environment)
      out.entry("environment", toml_string(*service.environment));
    out.end_block();
  }
  for (const auto& dataset : config.analytics_engine_datasets) {
    out.header("[[analytics_engine_datasets]]");
    out.entry("binding", toml_string(dataset.binding));
    if (dataset.dataset)
      out.entry("dataset", toml_string(*dataset.dataset));
    out.end_block();
  }
  // Single brackets, as a worker has at most one such binding; the kinds that may repeat use
  // double brackets.
  if (config.ai) {
    out.header("[ai]");
    out.entry("binding", toml_string(config.ai->binding));
    out.end_block();
  }
  for (const auto& index : config.vectorize) {
    out.header("[[vectorize]]");
    out.entry("binding", toml_string(index.binding));
    out.entry("index_name", toml_string(index.index_name));
    out.end_block();
  }
  // Kept as a call of its own because the connect configuration writes the same tables.
  write_hyperdrive(out, config);
  for (const auto& certificate : config.mtls_certificates) {
    out.header("[[mtls_certificates]]");
    out.entry("binding", toml_string(certificate.binding));
    out.entry("certificate_id", toml_string(certificate.certificate_id));
    out.end_block();
  }
  if (config.browser) {
    out.header("[browser]");
    out.entry("binding", toml_string(config.browser->binding));
    out.end_block();
  }
}

void write_routing_bindings(TomlText& out, const WranglerConfig& config) {
  for (const auto& email : config.send_email) {
    out.header("[[send_email]]");
    out.entry("name", toml_string(email.name));
    if (email.destination_address)
      out.entry("destination_address", toml_string(*email.destination_address));
    // The single address and the list are independent, so an entry may carry both, one or neither.
    if (!email.allowed_destination_addresses.empty())
      out.entry("allowed_destination_addresses",
                toml_string_list(email.allowed_destination_addresses));
    out.end_block();
  }
  for (const auto& consumer : config.tail_consumers) {
    out.header("[[tail_consumers]]");
    out.entry("service", toml_string(consumer.service));
    if (consumer.environment)
      out.entry("environment", toml_string(*consumer.environment));
    out.end_block();
  }
  for (const auto& ns : config.dispatch_namespaces) {
    out.header("[[dispatch_namespaces]]");
    out.entry("binding", toml_string(ns.binding));
    out.entry("namespace", toml_string(ns.namespace_));
    if (ns.outbound) {
      // In TOML this sub-table attaches to the latest [[dispatch_namespaces]] element. It must
      // therefore follow that element's own keys, as a binding or namespace written after it would
      // land in the outbound table.
      out.header("[dispatch_namespaces.outbound]");
      out.entry("service", toml_string(ns.outbound->service));
      if (ns.outbound->environment)
        out.entry("environment", toml_string(*ns.outbound->environment));
      if (!ns.outbound->parameters.empty())
        out.entry("parameters", toml_string_list(ns.outbound->parameters));
    }
    out.end_block();
  }
  for (const auto& workflow : config.workflows) {
    out.header("[[workflows]]");
    out.entry("name", toml_string(workflow.name));
    out.entry("binding", toml_string(workflow.binding));
    out.entry("class_name", toml_string(workflow.class_name));
    out.end_block();
  }
}

}  // namespace

// The wrapper takes the place of the user's `main`, and the worker gets a prefixed name: "shop"
// becomes "tollbrook-wrapped-shop".
std::string create_shadow_toml(const WranglerConfig& config,
                               const std::filesystem::path& main_path) {
  TomlText out;
  write_head(out, config, "tollbrook-wrapped-" + config.name, generated_path_text(main_path));
  // minify and tsconfig are top-level keys, so they have to be written before the first table
  // header; further down they would become part of whichever table came last.
  if (config.minify)
    out.entry("minify", toml_bool(*config.minify));
  if (config.tsconfig)
    out.entry("tsconfig", toml_string(*config.tsconfig));
  out.end_block();

  write_build_site_assets(out, config);
  write_rules_and_triggers(out, config);
  write_vars(out, config);
  write_d1_databases(out, config);
  write_kv_namespaces(out, config);
  write_r2_buckets(out, config);
  write_queues(out, config);
  write_durable_objects(out, config);
  write_platform_bindings(out, config);
  write_routing_bindings(out, config);
  return std::move(out).text();
}

// Leaves out Durable Objects and workflows, whose bindings name classes: the connect module serves
// only the inspection API and does not bring in the user's worker. The separate name prefix keeps
// it distinct from the wrapped worker.
std::string create_connect_shadow_toml(const WranglerConfig& config,
                                       const std::filesystem::path& connect_module_path) {
  TomlText out;
  write_head(out, config, "tollbrook-connect-" + config.name,
             generated_path_text(connect_module_path));
  out.end_block();

  write_vars(out, config);
  write_d1_databases(out, config);
  write_kv_namespaces(out, config);
  write_r2_buckets(out, config);
  // Consumers are left out, so a project that only consumes queues gets no [queues] table here,
  // whereas the full form would write one.
  if (config.queues && !config.queues->producers.empty()) {
    out.header("[queues]");
    write_queue_producers(out, config);
    out.end_block();
  }
  write_hyperdrive(out, config);
  return std::move(out).text();
}

}  // namespace tollbrook::wrangler::shadow
