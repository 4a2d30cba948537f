/*
 * Adds a D1, KV or R2 binding to a project's wrangler.toml and then asks for the dev server
 * restart. The three commands differ only in how their input becomes a BindingEdit and in one log
 * field; from there run_command logs and calls add_binding, which runs append_binding and then
 * restart_wrangler_internal. append_binding does all its checks on text in memory and writes last,
 * so a refused edit never reaches the write.
 */
#include "commands/bindings.hpp"

#include "commands/binding_block.hpp"
#include "commands/file_io.hpp"
#include "commands/record_args.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "wrangler/config/config.hpp"

#include <fmt/format.h>

#include <array>

namespace tollbrook::commands::bindings {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::bindings";

Result<Unit> run_command(const std::string& project_path, const BindingEdit& edit,
                         logging::Field detail, const Db& db, const Processes& process_manager,
                         const Watcher& config_watcher) {
  const std::string& name = edit.fields.front().second;
  TB_INFO(kLogTarget, fmt::format("Adding {} binding", edit.kind), {"binding", name}, detail);
  TB_TRY_STATUS(
      add_binding(project_path, edit, supervisor_ops(process_manager, config_watcher), db));
  TB_INFO(kLogTarget, fmt::format("{} binding added successfully", edit.kind), {"binding", name});
  return Unit{};
}

}  // namespace

bool read_arg(const nlohmann::json& j, D1BindingInput& out, std::string& reason) {
  const std::array<records::Field, 3> fields = {
      records::string_field("binding", out.binding),
      records::string_field("database_name", out.database_name),
      records::string_field("database_id", out.database_id)};
  return records::read_record(j, "struct D1BindingInput", fields, reason);
}

bool read_arg(const nlohmann::json& j, KvBindingInput& out, std::string& reason) {
  const std::array<records::Field, 2> fields = {records::string_field("binding", out.binding),
                                                records::string_field("id", out.id)};
  return records::read_record(j, "struct KvBindingInput", fields, reason);
}

bool read_arg(const nlohmann::json& j, R2BindingInput& out, std::string& reason) {
  const std::array<records::Field, 2> fields = {
      records::string_field("binding", out.binding),
      records::string_field("bucket_name", out.bucket_name)};
  return records::read_record(j, "struct R2BindingInput", fields, reason);
}

// The order of the fields is the order of the lines in the block, and "binding" must stay first
// because append_binding takes the name from there. kind and header are views, so they need text
// that outlives the edit, as these literals do.
BindingEdit d1_edit(const D1BindingInput& input) {
  return {"D1",
          "d1_databases",
          {{"binding", input.binding},
           {"database_name", input.database_name},
           {"database_id", input.database_id}}};
}

BindingEdit kv_edit(const KvBindingInput& input) {
  return {"KV", "kv_namespaces", {{"binding", input.binding}, {"id", input.id}}};
}

BindingEdit r2_edit(const R2BindingInput& input) {
  return {"R2", "r2_buckets", {{"binding", input.binding}, {"bucket_name", input.bucket_name}}};
}

Status append_binding(const std::string& project_path, const BindingEdit& edit) {
  const std::filesystem::path file = std::filesystem::path(project_path) / "wrangler.toml";
  const std::string& name = edit.fields.front().second;
  // A bad name is refused before the lock is taken or the file is read.
  if (auto problem = binding_name_problem(name))
    return ValidationError::invalid_value("binding", *problem);
  // Held until the function returns, so the read, the duplicate check and the write are one step
  // for other users of this lock. Otherwise two edits could start from the same text and the later
  // write would drop the earlier block.
  files::ProjectEditLock lock(project_path);

  auto text = wrangler::config::read_project_file(file);
  if (!text.ok()) {
    const std::string& failure = text.error().detail();
    TB_ERROR(kLogTarget, "Failed to read wrangler.toml", {"path", file.string()},
             {"error", failure});
    return ConfigError::read_failed(file.string(), failure);
  }
  // The old text must parse before anything is added, since the names in use can't be known
  // otherwise.
  auto declared = declared_binding_names(*text);
  if (!declared.ok())
    return ConfigError::toml_parse_failed(declared.error().detail());
  if (declared->contains(name))
    return ConfigError::binding_exists(edit.kind, name);

  // The text as read is kept whole and the block goes after it. A KV edit with binding A and id 1
  // adds two line ends, [[kv_namespaces]], binding = "A" and id = "1".
  const std::string updated =
      *text + binding_block(edit.header, edit.fields, line_end_of_file(*text));
  if (auto problem = toml_problem(updated)) {
    // Such as a list already written inline, which a [[...]] block cannot extend.
    const std::string reason = "the file would not be valid TOML after the addition: " + *problem;
    TB_ERROR(kLogTarget, "Failed to write wrangler.toml", {"path", file.string()},
             {"error", reason});
    return ConfigError::write_failed(file.string(), reason);
  }
  // A returned value here is the error; an empty one means the file was replaced.
  if (auto failed = utils::files::replace_file(file, updated, files::project_file_write(0644))) {
    TB_ERROR(kLogTarget, "Failed to write wrangler.toml", {"path", file.string()},
             {"error", failed->text()});
    return ConfigError::write_failed(file.string(), failed->text());
  }
  return ok_status();
}

Status add_binding(const std::string& project_path, const BindingEdit& edit,
                   const DevServerOps& ops, const SharedPtr<database::AppDatabase>& db) {
  // The edit goes first, so a refused edit asks for no restart. When the restart fails, its status
  // is returned but the block is not taken out again, so repeating the call is refused as a
  // duplicate name.
  TB_TRY_STATUS(append_binding(project_path, edit));
  return restart_wrangler_internal(project_path, ops, db);
}

Result<Unit> add_d1_binding(std::string project_path, D1BindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher) {
  // The log detail gets the database name; the id is not passed to it.
  return run_command(project_path, d1_edit(binding), {"database", binding.database_name}, db,
                     process_manager, config_watcher);
}

Result<Unit> add_kv_binding(std::string project_path, KvBindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher) {
  return run_command(project_path, kv_edit(binding), {"id", binding.id}, db, process_manager,
                     config_watcher);
}

Result<Unit> add_r2_binding(std::string project_path, R2BindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher) {
  return run_command(project_path, r2_edit(binding), {"bucket", binding.bucket_name}, db,
                     process_manager, config_watcher);
}

}  // namespace tollbrook::commands::bindings
