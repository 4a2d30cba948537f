/*
 * Turns a project path, class name and instance id into the path of a state file, then leaves the
 * reading or writing of that file to the storage functions. Reading entries, listing SQL tables,
 * export and import first require the file to exist. Alarm, delete and clear pass the path on
 * unchecked, so a missing file is for the storage functions to handle. Nothing is cached between
 * calls.
 */
#include "commands/durable_objects.hpp"

#include "commands/stored_args.hpp"
#include "durable_objects/state_location.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"

#include <filesystem>
#include <system_error>

namespace tollbrook::commands::durable_objects {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::commands::durable_objects";

// Worked out again for each call from the project's persist folder, so every operation here looks
// in the same place for a given project.
fs::path do_state_dir(const std::string& project_path, const Db& db) {
  return dob::get_do_state_path(stored_args::persist_dir(db, project_path));
}

Result<fs::path> locate(const std::string& project_path, const std::string& class_name,
                        const std::string& instance_id, const Db& db) {
  return dob::instance_file(do_state_dir(project_path, db), class_name, instance_id);
}

// The instance's file, which must exist.
Result<fs::path> existing_instance(const std::string& project_path, const std::string& class_name,
                                   const std::string& instance_id, const Db& db) {
  auto file = TB_TRY(locate(project_path, class_name, instance_id, db));
  // With an error code, exists returns false instead of throwing, so a file that can't be examined
  // gets the same not-found answer as one that is missing.
  std::error_code ec;
  if (!fs::exists(file, ec))
    return NotFoundError::instance_not_found(class_name, instance_id);
  return file;
}

}  // namespace

Result<std::vector<dob::DOInstance>> do_list_instances(std::string project_path, Db db) {
  return dob::list_instances(do_state_dir(project_path, db));
}

Result<std::vector<dob::DOStorageEntry>> do_get_storage(std::string project_path,
                                                        std::string class_name,
                                                        std::string instance_id, Db db) {
  return dob::read_entries(TB_TRY(existing_instance(project_path, class_name, instance_id, db)));
}

Result<dob::DOAlarm> do_get_alarm(std::string project_path, std::string class_name,
                                  std::string instance_id, Db db) {
  // Uses locate rather than existing_instance, so a missing file doesn't end in the not-found
  // error made here.
  return dob::read_alarm(TB_TRY(locate(project_path, class_name, instance_id, db)));
}

Result<std::vector<dob::DOSqlTable>> do_get_sql_tables(std::string project_path,
                                                       std::string class_name,
                                                       std::string instance_id, Db db) {
  return dob::read_sql_tables(TB_TRY(existing_instance(project_path, class_name, instance_id, db)));
}

Status do_delete_key(std::string project_path, std::string class_name, std::string instance_id,
                     std::string key, Db db) {
  // Deletion is logged before it is tried, so the line shows an attempt, not a success.
  TB_DEBUG(kLogTarget, "Deleting DO key", {"class", class_name}, {"instance", instance_id},
           {"key", key});
  return dob::delete_key(TB_TRY(locate(project_path, class_name, instance_id, db)), key);
}

Status do_clear_storage(std::string project_path, std::string class_name, std::string instance_id,
                        Db db) {
  TB_INFO(kLogTarget, "Clearing DO storage", {"class", class_name}, {"instance", instance_id});
  return dob::clear_entries(TB_TRY(locate(project_path, class_name, instance_id, db)));
}

Result<std::string> do_export_state(std::string project_path, std::string class_name,
                                    std::string instance_id, Db db) {
  TB_INFO(kLogTarget, "Exporting DO state", {"class", class_name}, {"instance", instance_id});
  const auto file = TB_TRY(existing_instance(project_path, class_name, instance_id, db));
  // Braced initializers are evaluated left to right, so entries are read before the alarm. If
  // either read fails, the export returns that error and no partial document.
  dob::DOStateSnapshot snapshot{instance_id, class_name, TB_TRY(dob::read_entries(file)),
                                TB_TRY(dob::read_alarm(file))};
  return dob::export_document(snapshot);
}

Status do_import_state(std::string project_path, std::string class_name, std::string instance_id,
                       std::string json_data, Db db) {
  TB_INFO(kLogTarget, "Importing DO state", {"class", class_name}, {"instance", instance_id});
  // The document is parsed before the file is looked up or changed, so malformed input leaves the
  // stored entries as they were.
  const auto rows = TB_TRY(dob::read_import_document(json_data));
  // Import fills an instance that already has a file; it doesn't create one for an unknown id.
  const auto file = TB_TRY(existing_instance(project_path, class_name, instance_id, db));
  // A failure returns here, so the success line below is logged only after the replacement has
  // gone through.
  TB_TRY_STATUS(dob::replace_entries(file, rows));
  TB_INFO(kLogTarget, "DO state imported successfully", {"class", class_name},
          {"instance", instance_id});
  return ok_status();
}

}  // namespace tollbrook::commands::durable_objects
