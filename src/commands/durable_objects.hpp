#pragma once

// Durable Object inspector: list the instances the local runtime stored for a
// project, read, delete and clear their entries, read their alarm, export and
// import one instance's entries. Straight from the state files; the dev
// server need not run. The state folder follows the project's "--persist-to".

#include "database/app_database.hpp"
#include "durable_objects/storage.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"

#include <string>
#include <vector>

namespace tollbrook::commands::durable_objects {

using Db = SharedPtr<database::AppDatabase>;
namespace dob = tollbrook::durable_objects;

Result<std::vector<dob::DOInstance>> do_list_instances(std::string project_path, Db db);
Result<std::vector<dob::DOStorageEntry>> do_get_storage(std::string project_path,
                                                        std::string class_name,
                                                        std::string instance_id, Db db);
Result<dob::DOAlarm> do_get_alarm(std::string project_path, std::string class_name,
                                  std::string instance_id, Db db);
// The object's SQL tables (names and row counts), which the entries leave out.
Result<std::vector<dob::DOSqlTable>> do_get_sql_tables(std::string project_path,
                                                       std::string class_name,
                                                       std::string instance_id, Db db);
Status do_delete_key(std::string project_path, std::string class_name, std::string instance_id,
                     std::string key, Db db);
Status do_clear_storage(std::string project_path, std::string class_name, std::string instance_id,
                        Db db);
// The export document as text; the UI saves it.
Result<std::string> do_export_state(std::string project_path, std::string class_name,
                                    std::string instance_id, Db db);
Status do_import_state(std::string project_path, std::string class_name, std::string instance_id,
                       std::string json_data, Db db);

}  // namespace tollbrook::commands::durable_objects
