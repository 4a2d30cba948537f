/*
 * Registers the commands the program answers and finds one by its name. build_table makes one row
 * per command by giving the handler itself to command<>, which derives the argument types and
 * shared objects from the handler's parameter list and stores a matching invoker. The rows are
 * built once, on the first use of command_table, and find_command builds an index of pointers into
 * them on its own first use. Afterwards both are only read, so the rows and the pointers to them
 * stay valid until the program's statics are destroyed.
 */
#include "commands/command_table.hpp"

#include "commands/bindings.hpp"
#include "commands/d1.hpp"
#include "commands/do_fetch.hpp"
#include "commands/durable_objects.hpp"
#include "commands/env.hpp"
#include "commands/hyperdrive.hpp"
#include "commands/kv.hpp"
#include "commands/observability.hpp"
#include "commands/projects.hpp"
#include "commands/queues.hpp"
#include "commands/r2.hpp"
#include "commands/replay.hpp"
#include "commands/snapshots.hpp"
#include "commands/tunnel.hpp"
#include "commands/workflows.hpp"
#include "commands/wrangler.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace tollbrook::commands {

namespace {

// Families add their rows here as their handlers land. Keys are in parameter
// order; SpanField marks what a span may record of each.
std::vector<CommandSpec> build_table() {
  // command<> throws std::logic_error when a row's key count differs from the handler's count of
  // non-shared parameters, so one bad row stops the whole table. Only the count is checked: keys
  // are paired with parameters by position, and two keys in the wrong order would build and then
  // read each argument under the other's name.
  std::vector<CommandSpec> table;

  // The last argument, false, turns spans off for this family: CommandSpan returns at once, so the
  // arguments of these commands are not recorded. The target is still stored in the row.
  constexpr std::string_view kProjects = "tollbrook_lib::commands::projects";
  table.push_back(command<&projects::scan_projects>("scan_projects", Mode::Sync, kProjects,
                                                    {{"directory"}}, false));
  table.push_back(
      command<&projects::add_project>("add_project", Mode::Sync, kProjects, {{"path"}}, false));
  table.push_back(
      command<&projects::get_project>("get_project", Mode::Sync, kProjects, {{"id"}}, false));
  // An empty key list means that the handler takes shared objects only. take_arg is then never
  // called, so the shape of the arguments sent is not checked.
  table.push_back(command<&projects::get_recent_projects>("get_recent_projects", Mode::Sync,
                                                          kProjects, {}, false));
  table.push_back(
      command<&projects::remove_project>("remove_project", Mode::Sync, kProjects, {{"id"}}, false));
  table.push_back(command<&projects::get_project_extra_args>("get_project_extra_args", Mode::Sync,
                                                             kProjects, {{"projectPath"}}, false));
  // The keys are the names the caller sends, in camel case. They are matched exactly, and a
  // refusal text quotes them the same way.
  table.push_back(command<&projects::set_project_extra_args>(
      "set_project_extra_args", Mode::Sync, kProjects, {{"projectPath"}, {"extraArgs"}}, false));
  table.push_back(command<&projects::get_wrangler_config_content>(
      "get_wrangler_config_content", Mode::Sync, kProjects, {{"projectPath"}}, false));

  // From here on the last argument is left out, so has_span is true and each key needs a decision
  // about what its span may hold. A key without a SpanField is Plain, which records the value in
  // full.
  constexpr std::string_view kEnv = "tollbrook_lib::commands::env";
  table.push_back(
      command<&env::get_env_variables>("get_env_variables", Mode::Async, kEnv, {{"projectPath"}}));
  // Omit leaves no trace of the argument in the span, not even its size, so only project_path is
  // recorded.
  table.push_back(command<&env::save_env_variables>(
      "save_env_variables", Mode::Async, kEnv, {{"projectPath"}, {"variables", SpanField::Omit}}));
  // The name and the secret flag are recorded, but of the value only its length: "abc12" shows up
  // as value_len 5. A new key that carries such a value needs a mark of its own, since Plain is
  // the default.
  table.push_back(command<&env::add_env_variable>(
      "add_env_variable", Mode::Async, kEnv,
      {{"projectPath"}, {"key"}, {"value", SpanField::Length}, {"isSecret"}}));
  table.push_back(command<&env::update_env_variable>(
      "update_env_variable", Mode::Async, kEnv,
      {{"projectPath"}, {"key"}, {"value", SpanField::Length}, {"isSecret"}}));
  table.push_back(command<&env::delete_env_variable>("delete_env_variable", Mode::Async, kEnv,
                                                     {{"projectPath"}, {"key"}}));
  table.push_back(
      command<&env::get_toml_vars>("get_toml_vars", Mode::Async, kEnv, {{"projectPath"}}));

  constexpr std::string_view kBindings = "tollbrook_lib::commands::bindings";
  // "binding" is the whole input record here, not the name: the call sends {"projectPath": ...,
  // "binding": {"binding": "DB", ...}}. The record is Plain, so the span holds all of its fields.
  // The three rows share these keys, and the handler's parameter type decides which record is
  // read.
  table.push_back(command<&bindings::add_d1_binding>("add_d1_binding", Mode::Async, kBindings,
                                                     {{"projectPath"}, {"binding"}}));
  table.push_back(command<&bindings::add_kv_binding>("add_kv_binding", Mode::Async, kBindings,
                                                     {{"projectPath"}, {"binding"}}));
  table.push_back(command<&bindings::add_r2_binding>("add_r2_binding", Mode::Async, kBindings,
                                                     {{"projectPath"}, {"binding"}}));

  constexpr std::string_view kWrangler = "tollbrook_lib::commands::wrangler";
  namespace w = wrangler;
  // RedactVars records the argument text with the values of --var words cut, so "--port 80 --var
  // A:b" becomes "--port 80 --var A:[redacted]". When the argument is absent or null, the field is
  // null. The handler still gets the text as it was sent, because only the span's copy is changed.
  table.push_back(command<&w::start_wrangler>(
      "start_wrangler", Mode::Async, kWrangler,
      {{"projectPath"}, {"mode"}, {"forcePort"}, {"extraArgs", SpanField::RedactVars}}));
  // "port" comes before "mode" here and "pid" before "mode" in the next row, while start_wrangler
  // has "mode" second. The order follows each handler's parameters, so a row can't be copied to
  // another without checking it.
  table.push_back(command<&w::start_wrangler_on_port>(
      "start_wrangler_on_port", Mode::Async, kWrangler, {{"projectPath"}, {"port"}, {"mode"}}));
  table.push_back(command<&w::kill_and_start_wrangler>(
      "kill_and_start_wrangler", Mode::Async, kWrangler, {{"projectPath"}, {"pid"}, {"mode"}}));
  table.push_back(
      command<&w::restart_wrangler>("restart_wrangler", Mode::Async, kWrangler, {{"projectPath"}}));
  table.push_back(
      command<&w::stop_wrangler>("stop_wrangler", Mode::Async, kWrangler, {{"projectPath"}}));
  table.push_back(command<&w::stop_all_wrangler>("stop_all_wrangler", Mode::Async, kWrangler, {}));
  table.push_back(command<&w::get_wrangler_status>("get_wrangler_status", Mode::Async, kWrangler,
                                                   {{"projectPath"}}));
  table.push_back(command<&w::check_port_conflict>("check_port_conflict", Mode::Async, kWrangler,
                                                   {{"projectPath"}}));
  table.push_back(
      command<&w::kill_port_process>("kill_port_process", Mode::Async, kWrangler, {{"pid"}}));
  table.push_back(command<&w::watch_project_config>("watch_project_config", Mode::Async, kWrangler,
                                                    {{"projectPath"}}));
  table.push_back(command<&w::get_wrangler_version>("get_wrangler_version", Mode::Async, kWrangler,
                                                    {{"projectPath"}}));
  // Nothing in a row says whether a key may be left out. That follows from the handler's
  // parameter: an optional one becomes empty when the key is missing or null, and any other type
  // is refused with "missing required key".
  table.push_back(command<&w::get_wrangler_console_logs>("get_wrangler_console_logs", Mode::Async,
                                                         kWrangler, {{"projectPath"}, {"limit"}}));
  table.push_back(command<&w::clear_wrangler_console_logs>(
      "clear_wrangler_console_logs", Mode::Async, kWrangler, {{"projectPath"}}));
  table.push_back(
      command<&w::get_persist_path>("get_persist_path", Mode::Async, kWrangler, {{"projectPath"}}));
  // Close in name to workflow_list_instances further down and with the same keys, but a separate
  // handler under another span target. The two names must stay different, since the index keeps
  // one row per name.
  table.push_back(
      command<&w::list_workflow_instances>("list_workflow_instances", Mode::Async, kWrangler,
                                           {{"projectPath"}, {"binding"}, {"limit"}, {"offset"}}));

  constexpr std::string_view kD1 = "tollbrook_lib::commands::d1";
  // The SQL text is recorded in full, but the parameters only by size. For a list the size is that
  // of its JSON text, so [1,"a"] gives params_len 7, not 2.
  table.push_back(command<&d1::d1_query>(
      "d1_query", Mode::Async, kD1,
      {{"projectPath"}, {"database"}, {"sql"}, {"params", SpanField::Length}}));
  table.push_back(command<&d1::d1_get_tables>("d1_get_tables", Mode::Async, kD1,
                                              {{"projectPath"}, {"database"}}));
  table.push_back(command<&d1::d1_get_schema>("d1_get_schema", Mode::Async, kD1,
                                              {{"projectPath"}, {"database"}, {"table"}}));

  constexpr std::string_view kKv = "tollbrook_lib::commands::kv";
  // "namespace" is a C++ keyword, so no handler parameter can bear that name. This works because
  // keys are tied to parameters by position and never by name.
  table.push_back(command<&kv::kv_list>("kv_list", Mode::Async, kKv,
                                        {{"projectPath"}, {"namespace"}, {"prefix"}, {"cursor"}}));
  table.push_back(
      command<&kv::kv_get>("kv_get", Mode::Async, kKv, {{"projectPath"}, {"namespace"}, {"key"}}));
  // The key is recorded as sent, the stored value only as value_len.
  table.push_back(command<&kv::kv_put>(
      "kv_put", Mode::Async, kKv,
      {{"projectPath"}, {"namespace"}, {"key"}, {"value", SpanField::Length}}));
  table.push_back(command<&kv::kv_delete>("kv_delete", Mode::Async, kKv,
                                          {{"projectPath"}, {"namespace"}, {"key"}}));

  constexpr std::string_view kR2 = "tollbrook_lib::commands::r2";
  table.push_back(
      command<&r2::r2_list>("r2_list", Mode::Async, kR2,
                            {{"projectPath"}, {"bucket"}, {"prefix"}, {"cursor"}, {"delimiter"}}));
  // The span field for "maxSize" is max_size: names are turned to snake case for the span only,
  // and the lookup in the call still uses the key as written here.
  table.push_back(command<&r2::r2_get_content>(
      "r2_get_content", Mode::Async, kR2, {{"projectPath"}, {"bucket"}, {"key"}, {"maxSize"}}));
  table.push_back(command<&r2::r2_download>(
      "r2_download", Mode::Async, kR2, {{"projectPath"}, {"bucket"}, {"key"}, {"destination"}}));
  table.push_back(command<&r2::r2_upload>("r2_upload", Mode::Async, kR2,
                                          {{"projectPath"}, {"bucket"}, {"key"}, {"source"}}));
  table.push_back(command<&r2::r2_delete>("r2_delete", Mode::Async, kR2,
                                          {{"projectPath"}, {"bucket"}, {"key"}}));

  // The connection string can hold a password: no span records it.
  constexpr std::string_view kHyperdrive = "tollbrook_lib::commands::hyperdrive";
  namespace hd = hyperdrive;
  table.push_back(command<&hd::hyperdrive_test_connection>(
      "hyperdrive_test_connection", Mode::Async, kHyperdrive,
      {{"connectionString", SpanField::Omit}}));
  // Only the connection string is held back. The SQL text is recorded in full, as it is for
  // d1_query.
  table.push_back(command<&hd::hyperdrive_query>("hyperdrive_query", Mode::Async, kHyperdrive,
                                                 {{"connectionString", SpanField::Omit}, {"sql"}}));
  table.push_back(command<&hd::hyperdrive_get_tables>(
      "hyperdrive_get_tables", Mode::Async, kHyperdrive, {{"connectionString", SpanField::Omit}}));
  // Table first, schema second: both keys follow the handler's parameter order, and the count
  // check would not notice a swap.
  table.push_back(command<&hd::hyperdrive_get_schema>(
      "hyperdrive_get_schema", Mode::Async, kHyperdrive,
      {{"connectionString", SpanField::Omit}, {"tableName"}, {"schemaName"}}));

  constexpr std::string_view kDo = "tollbrook_lib::commands::durable_objects";
  namespace dob = durable_objects;
  // The three keys that name one object instance, shared by the rows below. command<> takes its
  // keys by value, so each row gets its own copy and this list is unchanged.
  const std::vector<ArgKey> instance_keys = {{"projectPath"}, {"className"}, {"instanceId"}};
  // Copies the shared keys and puts the extra ones after them, so with({{"key"}}) gives
  // projectPath, className, instanceId, key. It fits only handlers whose own parameters follow
  // those three.
  auto with = [&](std::vector<ArgKey> more) {
    auto keys = instance_keys;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  table.push_back(
      command<&dob::do_list_instances>("do_list_instances", Mode::Sync, kDo, {{"projectPath"}}));
  table.push_back(command<&dob::do_get_storage>("do_get_storage", Mode::Sync, kDo, instance_keys));
  table.push_back(command<&dob::do_get_alarm>("do_get_alarm", Mode::Sync, kDo, instance_keys));
  table.push_back(
      command<&dob::do_get_sql_tables>("do_get_sql_tables", Mode::Sync, kDo, instance_keys));
  table.push_back(command<&dob::do_delete_key>("do_delete_key", Mode::Sync, kDo, with({{"key"}})));
  table.push_back(
      command<&dob::do_clear_storage>("do_clear_storage", Mode::Sync, kDo, instance_keys));
  table.push_back(
      command<&dob::do_export_state>("do_export_state", Mode::Sync, kDo, instance_keys));
  // The imported data is left out of the span altogether, unlike "body" in the next row, which
  // leaves its length.
  table.push_back(command<&dob::do_import_state>("do_import_state", Mode::Sync, kDo,
                                                 with({{"jsonData", SpanField::Omit}})));
  // Takes "binding" where the rows above take "className", so the shared list does not fit and the
  // keys are written out. It is also the one Async row of this group. The mode is only stored in
  // the row; invoke_handler does not look at it.
  table.push_back(command<&dob::do_fetch>("do_fetch", Mode::Async, kDo,
                                          {{"projectPath"},
                                           {"binding"},
                                           {"instanceId"},
                                           {"path"},
                                           {"method"},
                                           {"body", SpanField::Length},
                                           {"contentType"}}));

  // Each family passes its target as text of its own, and logging::enabled is asked about that
  // text before a span is opened. A changed string here therefore changes which spans are
  // recorded, not which handler runs.
  constexpr std::string_view kSnap = "tollbrook_lib::commands::snapshots";
  namespace snap = snapshots;
  table.push_back(command<&snap::snapshot_create>("snapshot_create", Mode::Async, kSnap,
                                                  {{"projectPath"}, {"name"}}));
  table.push_back(
      command<&snap::snapshot_list>("snapshot_list", Mode::Async, kSnap, {{"projectPath"}}));
  table.push_back(command<&snap::snapshot_restore>("snapshot_restore", Mode::Async, kSnap,
                                                   {{"projectPath"}, {"name"}}));
  table.push_back(command<&snap::snapshot_delete>("snapshot_delete", Mode::Async, kSnap,
                                                  {{"projectPath"}, {"name"}}));
  table.push_back(command<&snap::snapshot_delete_all>("snapshot_delete_all", Mode::Async, kSnap,
                                                      {{"projectPath"}}));
  table.push_back(command<&snap::snapshot_get_state_size>("snapshot_get_state_size", Mode::Async,
                                                          kSnap, {{"projectPath"}}));

  // The target says logs although the handlers live in observability. That namespace is split over
  // two targets, this one and the traces one below, so the two groups can be told apart in the
  // log.
  constexpr std::string_view kLogs = "tollbrook_lib::commands::logs";
  namespace obs = observability;
  // Six keys in the handler's order. Each one the call leaves out is still listed in the span,
  // with null as its value.
  table.push_back(command<&obs::get_logs>(
      "get_logs", Mode::Async, kLogs,
      {{"projectPath"}, {"limit"}, {"method"}, {"status"}, {"pathFilter"}, {"since"}}));
  table.push_back(command<&obs::clear_logs>("clear_logs", Mode::Async, kLogs, {{"projectPath"}}));

  constexpr std::string_view kTraces = "tollbrook_lib::commands::traces";
  table.push_back(command<&obs::get_traces>("get_traces", Mode::Async, kTraces,
                                            {{"projectPath"}, {"requestId"}}));
  table.push_back(
      command<&obs::get_all_traces>("get_all_traces", Mode::Async, kTraces, {{"projectPath"}}));
  table.push_back(
      command<&obs::get_trace_stats>("get_trace_stats", Mode::Async, kTraces, {{"projectPath"}}));
  table.push_back(
      command<&obs::clear_traces>("clear_traces", Mode::Async, kTraces, {{"projectPath"}}));
  // The three profiling commands are grouped with the trace commands and share their span target.
  table.push_back(command<&obs::get_profiling_status>("get_profiling_status", Mode::Async, kTraces,
                                                      {{"projectPath"}}));
  table.push_back(
      command<&obs::enable_profiling>("enable_profiling", Mode::Async, kTraces, {{"projectPath"}}));
  table.push_back(command<&obs::disable_profiling>("disable_profiling", Mode::Async, kTraces,
                                                   {{"projectPath"}}));

  constexpr std::string_view kQueues = "tollbrook_lib::commands::queues";
  namespace q = queues;
  table.push_back(
      command<&q::queue_send>("queue_send", Mode::Async, kQueues,
                              {{"projectPath"}, {"queue"}, {"message", SpanField::Length}}));
  // The length is that of the list's JSON text, not the number of messages: ["a","b"] is recorded
  // as messages_len 9.
  table.push_back(
      command<&q::queue_send_batch>("queue_send_batch", Mode::Async, kQueues,
                                    {{"projectPath"}, {"queue"}, {"messages", SpanField::Length}}));
  // Here "limit" comes before "queue", the other way round from what the send rows might suggest.
  table.push_back(command<&q::get_queue_logs>("get_queue_logs", Mode::Async, kQueues,
                                              {{"projectPath"}, {"limit"}, {"queue"}}));
  table.push_back(
      command<&q::clear_queue_logs>("clear_queue_logs", Mode::Async, kQueues, {{"projectPath"}}));
  // A single row with its target written in place. The row keeps only a view of it, which is fine
  // for a literal but would dangle for a string built at run time.
  table.push_back(command<&crons::trigger_cron>(
      "trigger_cron", Mode::Async, "tollbrook_lib::commands::crons", {{"projectPath"}, {"cron"}}));

  constexpr std::string_view kWorkflows = "tollbrook_lib::commands::workflows";
  namespace wf = workflows;
  // Like instance_keys above but with "binding" in the middle instead of "className", so the two
  // lists can't replace each other.
  const std::vector<ArgKey> wf_instance = {{"projectPath"}, {"binding"}, {"instanceId"}};
  // The payload is recorded only as payload_len; the project path and the binding are recorded in
  // full.
  table.push_back(command<&wf::workflow_create>(
      "workflow_create", Mode::Async, kWorkflows,
      {{"projectPath"}, {"binding"}, {"payload", SpanField::Length}}));
  table.push_back(command<&wf::workflow_get_status>("workflow_get_status", Mode::Async, kWorkflows,
                                                    wf_instance));
  table.push_back(
      command<&wf::workflow_pause>("workflow_pause", Mode::Async, kWorkflows, wf_instance));
  table.push_back(
      command<&wf::workflow_resume>("workflow_resume", Mode::Async, kWorkflows, wf_instance));
  table.push_back(
      command<&wf::workflow_terminate>("workflow_terminate", Mode::Async, kWorkflows, wf_instance));
  table.push_back(
      command<&wf::workflow_list_instances>("workflow_list_instances", Mode::Async, kWorkflows,
                                            {{"projectPath"}, {"binding"}, {"limit"}, {"offset"}}));

  constexpr std::string_view kReplay = "tollbrook_lib::commands::replay";
  // RequestLine reduces the payload for the span: {"method":"GET","path":"/a","headers":{...}} is
  // recorded as {"method":"GET","path":"/a"}. The handler still receives the whole payload.
  table.push_back(
      command<&replay::replay_request>("replay_request", Mode::Async, kReplay,
                                       {{"projectPath"}, {"payload", SpanField::RequestLine}}));

  constexpr std::string_view kTunnel = "tollbrook_lib::commands::tunnel";
  namespace tun = tunnel;
  table.push_back(
      command<&tun::start_tunnel>("start_tunnel", Mode::Async, kTunnel, {{"projectPath"}}));
  table.push_back(
      command<&tun::stop_tunnel>("stop_tunnel", Mode::Async, kTunnel, {{"projectPath"}}));
  table.push_back(command<&tun::get_tunnel_status>("get_tunnel_status", Mode::Async, kTunnel,
                                                   {{"projectPath"}}));
  // No keys, and no project path either: what the handler needs comes from the shared objects, if
  // it takes any.
  table.push_back(command<&tun::check_cloudflared_installed>("check_cloudflared_installed",
                                                             Mode::Async, kTunnel, {}));

  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // A local static is built once, even when threads arrive together. If build_table throws, the
  // static stays unset and the next call tries again.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // The map holds views of the names and pointers to the rows, so it relies on the table being
  // static and never growing after it is built.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    // emplace keeps the entry that is already there, so if two rows had the same name, the earlier
    // one would win without an error.
    for (const CommandSpec& spec : command_table())
      map.emplace(spec.name, &spec);
    return map;
  }();
  auto it = index.find(name);
  // Null means that no row has exactly this name, letter case included; the caller must test for
  // it before using the row.
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tollbrook::commands
