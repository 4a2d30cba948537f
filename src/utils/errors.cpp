/*
 * Builds the wording of the narrower errors. Each factory pairs one case with one sentence and
 * hands both to the NarrowError constructor, so the case and the text are chosen together and
 * cannot drift apart later. Messages go in as fmt arguments, not as format strings, so braces
 * inside them are printed as they are. The formatted string owns its characters, and the views
 * passed in need to live only for the call.
 */
#include "utils/errors.hpp"

#include <fmt/format.h>

namespace tollbrook {

// clang-format off
ApiError ApiError::d1_query_failed(std::string_view m) { return {Case::D1QueryFailed, fmt::format("D1 query failed: {}", m)}; }
// The operation comes before the message: d1_failed("export", "timeout") reads "D1 operation
// failed: export: timeout". The KV, R2, queue, cron and workflow factories below keep the same
// order; both parameters are string views, so swapped arguments would still compile.
ApiError ApiError::d1_failed(std::string_view op, std::string_view m) { return {Case::D1Failed, fmt::format("D1 operation failed: {}: {}", op, m)}; }
ApiError ApiError::kv_failed(std::string_view op, std::string_view m) { return {Case::KvFailed, fmt::format("KV operation failed: {}: {}", op, m)}; }
ApiError ApiError::r2_failed(std::string_view op, std::string_view m) { return {Case::R2Failed, fmt::format("R2 operation failed: {}: {}", op, m)}; }
ApiError ApiError::queue_failed(std::string_view op, std::string_view m) { return {Case::QueueFailed, fmt::format("Queue operation failed: {}: {}", op, m)}; }
ApiError ApiError::cron_failed(std::string_view op, std::string_view m) { return {Case::CronFailed, fmt::format("Cron operation failed: {}: {}", op, m)}; }
ApiError ApiError::workflow_failed(std::string_view op, std::string_view m) { return {Case::WorkflowFailed, fmt::format("Workflow operation failed: {}: {}", op, m)}; }
// Names no service and no operation, so the message has to carry whatever context the reader
// needs.
ApiError ApiError::request_failed(std::string_view m) { return {Case::RequestFailed, fmt::format("API request failed: {}", m)}; }
ApiError ApiError::no_data() { return {Case::NoData, "No data in response"}; }

// The file name is part of the fixed text, so the message need not repeat it; the JSON factory
// below does the same with wrangler.json.
ConfigError ConfigError::toml_parse_failed(std::string_view m) { return {Case::TomlParseFailed, fmt::format("Failed to parse wrangler.toml: {}", m)}; }
ConfigError ConfigError::json_parse_failed(std::string_view m) { return {Case::JsonParseFailed, fmt::format("Failed to parse wrangler.json: {}", m)}; }
// Only the name is quoted: binding_exists("kv", "CACHE") reads "Binding already exists: kv
// 'CACHE'".
ConfigError ConfigError::binding_exists(std::string_view kind, std::string_view name) { return {Case::BindingExists, fmt::format("Binding already exists: {} '{}'", kind, name)}; }
// The path precedes the cause here and in write_failed, so a cause that itself contains colons
// still follows the path.
ConfigError ConfigError::read_failed(std::string_view path, std::string_view e) { return {Case::ReadFailed, fmt::format("Failed to read configuration: {}: {}", path, e)}; }
ConfigError ConfigError::write_failed(std::string_view path, std::string_view e) { return {Case::WriteFailed, fmt::format("Failed to write configuration: {}: {}", path, e)}; }

ProcessError ProcessError::start_failed(std::string_view m) { return {Case::StartFailed, fmt::format("Failed to start wrangler: {}", m)}; }
// The port is a 16-bit integer and prints as a decimal number: port 8787 gives "on port 8787".
ProcessError ProcessError::kill_failed(std::uint16_t port, std::string_view m) { return {Case::KillFailed, fmt::format("Failed to kill process on port {}: {}", port, m)}; }
ProcessError ProcessError::no_available_port() { return {Case::NoAvailablePort, "No available port found in range"}; }
ProcessError ProcessError::command_failed(std::string_view c, std::string_view m) { return {Case::CommandFailed, fmt::format("Failed to execute command: {}: {}", c, m)}; }

DatabaseError DatabaseError::sqlite_open_failed(std::string_view p, std::string_view m) { return {Case::SqliteOpenFailed, fmt::format("Failed to open SQLite database: {}: {}", p, m)}; }
// Uses the same words as HyperdriveError::query_failed, so once both are converted to TollError
// neither kind nor text tells them apart.
DatabaseError DatabaseError::sqlite_query_failed(std::string_view m) { return {Case::SqliteQueryFailed, fmt::format("Query execution failed: {}", m)}; }
DatabaseError DatabaseError::save_failed(std::string_view m) { return {Case::SaveFailed, fmt::format("Failed to save record: {}", m)}; }
DatabaseError DatabaseError::delete_failed(std::string_view m) { return {Case::DeleteFailed, fmt::format("Failed to delete record: {}", m)}; }

// Class and id are joined by a slash, as in "Room/ab12"; an empty id leaves the slash at the end.
NotFoundError NotFoundError::instance_not_found(std::string_view c, std::string_view id) { return {Case::InstanceNotFound, fmt::format("Durable Object instance not found: {}/{}", c, id)}; }
// The last placeholder takes either the jsonc note, which brings its own leading space, or an
// empty string, so without the note the text ends right after the directory.
NotFoundError NotFoundError::config_not_found(std::string_view d, bool jsonc_there) { return {Case::ConfigNotFound, fmt::format("Configuration file not found: expected wrangler.toml or wrangler.json in {}{}", d, jsonc_there ? " (found wrangler.jsonc, which is not read)" : "")}; }
NotFoundError NotFoundError::do_state_dir_not_found() { return {Case::DoStateDirNotFound, "Durable Object state directory not found for project"}; }
NotFoundError NotFoundError::env_var_not_found(std::string_view n) { return {Case::EnvVarNotFound, fmt::format("Environment variable not found: {}", n)}; }
NotFoundError NotFoundError::resource_not_found(std::string_view d) { return {Case::ResourceNotFound, fmt::format("Resource not found: {}", d)}; }

HyperdriveError HyperdriveError::connection_failed(std::string_view m) { return {Case::ConnectionFailed, fmt::format("Connection failed: {}", m)}; }
// The number is printed with a fixed plural, so 1 reads "after 1 seconds". The caller passes whole
// seconds; nothing here converts from another unit.
HyperdriveError HyperdriveError::connection_timeout(std::uint64_t s) { return {Case::ConnectionTimeout, fmt::format("Connection timed out after {} seconds", s)}; }
HyperdriveError HyperdriveError::query_failed(std::string_view m) { return {Case::QueryFailed, fmt::format("Query execution failed: {}", m)}; }
HyperdriveError HyperdriveError::query_timeout(std::uint64_t s) { return {Case::QueryTimeout, fmt::format("Query timed out after {} seconds", s)}; }

ValidationError ValidationError::env_var_exists(std::string_view n) { return {Case::EnvVarExists, fmt::format("Environment variable '{}' already exists", n)}; }
// The field comes first, then the reason: invalid_value("port", "too large") reads "Invalid value
// for port: too large".
ValidationError ValidationError::invalid_value(std::string_view f, std::string_view r) { return {Case::InvalidValue, fmt::format("Invalid value for {}: {}", f, r)}; }
ValidationError ValidationError::path_does_not_exist(std::string_view p) { return {Case::PathDoesNotExist, fmt::format("Path does not exist: {}", p)}; }
ValidationError ValidationError::invalid_json(std::string_view m) { return {Case::InvalidJson, fmt::format("Invalid JSON: {}", m)}; }
ValidationError ValidationError::invalid_hex(std::string_view m) { return {Case::InvalidHex, fmt::format("Invalid hex value: {}", m)}; }
// The count is printed as given and not checked here; the wording makes sense from two lines up.
ValidationError ValidationError::env_var_repeated(std::string_view n, std::size_t lines) { return {Case::EnvVarRepeated, fmt::format("Environment variable '{}' is written {} times in .dev.vars; keep one of its lines to edit it here", n, lines)}; }

LockError LockError::process_manager_lock() { return {Case::ProcessManagerLock, "Failed to acquire process manager lock"}; }
LockError LockError::database_lock() { return {Case::DatabaseLock, "Failed to acquire database lock"}; }
// The first two lock errors have constant texts; this one takes a message to say which lock or
// why.
LockError LockError::other_lock(std::string_view m) { return {Case::OtherLock, fmt::format("Failed to acquire lock: {}", m)}; }

ServiceError ServiceError::dev_server_not_running() { return {Case::DevServerNotRunning, "Wrangler dev server is not running"}; }
// Says that wrangler did start, unlike ProcessError::no_available_port, which reports that a range
// held no available port.
ServiceError ServiceError::no_port_assigned() { return {Case::NoPortAssigned, "Wrangler started but no port was assigned"}; }
ServiceError ServiceError::health_check_failed(std::string_view m) { return {Case::HealthCheckFailed, fmt::format("Wrangler started but health check failed: {}", m)}; }

// With a single case there is nothing to choose, so a constructor takes the place of a named
// factory and sets Failed itself.
SerializationError::SerializationError(std::string_view m) : NarrowError(Case::Failed, fmt::format("Failed to serialize: {}", m)) {}
// clang-format on

}  // namespace tollbrook
