/*
 * Gives each area of failure its own enum and class, so that code can branch on a case while the
 * user gets a finished sentence. The shared template holds the case and the text, and the derived
 * classes add the ways to create them. A narrow error converts implicitly to TollError, and
 * through the converting constructor of Result it can be returned directly from a function that
 * returns a Result. Code that needs the case must read kind() before that conversion, because
 * afterwards the error is a plain Kind::Custom.
 */
#pragma once

// The ten narrower error kinds. Each renders its fixed text once, at
// construction; converting into TollError keeps nothing but that text.

#include "utils/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tollbrook {

// Each enum makes a separate base type, so the error classes have no common base; code that must
// accept several of them takes a TollError. The destructor is not virtual, so hold these errors by
// value.
template <class Case>
class NarrowError {
 public:
  Case kind() const { return kind_; }
  // The reference points into this object. Copy the text when the error is a temporary, as in
  // ApiError::no_data().display(), if it must outlive the full expression.
  const std::string& display() const { return text_; }
  // Implicit on purpose: Result accepts a narrow type only if a TollError can be built from it,
  // and this operator makes that possible.
  operator TollError() const { return TollError::custom(text_); }  // NOLINT

 protected:
  // Protected, so code outside the hierarchy cannot pair a case with an arbitrary text. The
  // inheriting constructors in the derived classes keep this access even though they are named
  // again there.
  NarrowError(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

 private:
  Case kind_;
  std::string text_;
};

// D1QueryFailed carries only a message, while D1Failed also names the operation, so the two render
// differently.
enum class ApiErrorCase {
  D1QueryFailed,
  D1Failed,
  KvFailed,
  R2Failed,
  QueueFailed,
  CronFailed,
  WorkflowFailed,
  RequestFailed,
  NoData
};
class ApiError : public NarrowError<ApiErrorCase> {
 public:
  using Case = ApiErrorCase;
  static ApiError d1_query_failed(std::string_view message);
  static ApiError d1_failed(std::string_view operation, std::string_view message);
  static ApiError kv_failed(std::string_view operation, std::string_view message);
  static ApiError r2_failed(std::string_view operation, std::string_view message);
  static ApiError queue_failed(std::string_view operation, std::string_view message);
  static ApiError cron_failed(std::string_view operation, std::string_view message);
  static ApiError workflow_failed(std::string_view operation, std::string_view message);
  static ApiError request_failed(std::string_view message);
  static ApiError no_data();

 private:
  using NarrowError::NarrowError;
};

// TomlParseFailed is separate from TollError::Kind::TomlParse: after conversion the kind is
// Custom, and the text lacks the "TOML parse error: " prefix.
enum class ConfigErrorCase {
  TomlParseFailed,
  JsonParseFailed,
  BindingExists,
  ReadFailed,
  WriteFailed
};
class ConfigError : public NarrowError<ConfigErrorCase> {
 public:
  using Case = ConfigErrorCase;
  static ConfigError toml_parse_failed(std::string_view message);
  static ConfigError json_parse_failed(std::string_view message);
  static ConfigError binding_exists(std::string_view kind, std::string_view name);
  static ConfigError read_failed(std::string_view path, std::string_view error);
  static ConfigError write_failed(std::string_view path, std::string_view error);

 private:
  using NarrowError::NarrowError;
};

// NoAvailablePort is the one case here that carries no detail from the caller.
enum class ProcessErrorCase { StartFailed, KillFailed, NoAvailablePort, CommandFailed };
class ProcessError : public NarrowError<ProcessErrorCase> {
 public:
  using Case = ProcessErrorCase;
  static ProcessError start_failed(std::string_view message);
  static ProcessError kill_failed(std::uint16_t port, std::string_view message);
  static ProcessError no_available_port();
  static ProcessError command_failed(std::string_view command, std::string_view message);

 private:
  using NarrowError::NarrowError;
};

// Converting one of these does not give Kind::Database, so a check for that kind on a TollError
// misses them.
enum class DatabaseErrorCase { SqliteOpenFailed, SqliteQueryFailed, SaveFailed, DeleteFailed };
class DatabaseError : public NarrowError<DatabaseErrorCase> {
 public:
  using Case = DatabaseErrorCase;
  static DatabaseError sqlite_open_failed(std::string_view path, std::string_view message);
  static DatabaseError sqlite_query_failed(std::string_view message);
  static DatabaseError save_failed(std::string_view message);
  static DatabaseError delete_failed(std::string_view message);

 private:
  using NarrowError::NarrowError;
};

// DoStateDirNotFound names no project in its text, while the other cases include what was looked
// for.
enum class NotFoundErrorCase {
  InstanceNotFound,
  ConfigNotFound,
  DoStateDirNotFound,
  EnvVarNotFound,
  ResourceNotFound
};
class NotFoundError : public NarrowError<NotFoundErrorCase> {
 public:
  using Case = NotFoundErrorCase;
  static NotFoundError instance_not_found(std::string_view class_name, std::string_view id);
  // `jsonc_there`: the folder holds a wrangler.jsonc, which is not read; the
  // text says so, since that is the file the user expects to be found.
  static NotFoundError config_not_found(std::string_view directory, bool jsonc_there = false);
  static NotFoundError do_state_dir_not_found();
  static NotFoundError env_var_not_found(std::string_view name);
  static NotFoundError resource_not_found(std::string_view description);

 private:
  using NarrowError::NarrowError;
};

// The timeouts are cases of their own because they carry a number of seconds instead of a message.
enum class HyperdriveErrorCase { ConnectionFailed, ConnectionTimeout, QueryFailed, QueryTimeout };
class HyperdriveError : public NarrowError<HyperdriveErrorCase> {
 public:
  using Case = HyperdriveErrorCase;
  static HyperdriveError connection_failed(std::string_view message);
  static HyperdriveError connection_timeout(std::uint64_t seconds);
  static HyperdriveError query_failed(std::string_view message);
  static HyperdriveError query_timeout(std::uint64_t seconds);

 private:
  using NarrowError::NarrowError;
};

// EnvVarExists and EnvVarRepeated differ: the first says that a name is already taken, the second
// that one name stands on several lines.
enum class ValidationErrorCase {
  EnvVarExists,
  InvalidValue,
  PathDoesNotExist,
  InvalidJson,
  InvalidHex,
  EnvVarRepeated
};
class ValidationError : public NarrowError<ValidationErrorCase> {
 public:
  using Case = ValidationErrorCase;
  static ValidationError env_var_exists(std::string_view name);
  static ValidationError invalid_value(std::string_view field, std::string_view reason);
  static ValidationError path_does_not_exist(std::string_view path);
  static ValidationError invalid_json(std::string_view message);
  static ValidationError invalid_hex(std::string_view message);
  // A key on several lines: an edit by key could not tell which line is meant.
  static ValidationError env_var_repeated(std::string_view name, std::size_t lines);

 private:
  using NarrowError::NarrowError;
};

// OtherLock covers locks without a case of their own, and its message is the only thing that
// identifies them.
enum class LockErrorCase { ProcessManagerLock, DatabaseLock, OtherLock };
class LockError : public NarrowError<LockErrorCase> {
 public:
  using Case = LockErrorCase;
  static LockError process_manager_lock();
  static LockError database_lock();
  static LockError other_lock(std::string_view message);

 private:
  using NarrowError::NarrowError;
};

// The last two cases both say that wrangler started, so they describe a failure after launch
// rather than a failed launch.
enum class ServiceErrorCase { DevServerNotRunning, NoPortAssigned, HealthCheckFailed };
class ServiceError : public NarrowError<ServiceErrorCase> {
 public:
  using Case = ServiceErrorCase;
  static ServiceError dev_server_not_running();
  static ServiceError no_port_assigned();
  static ServiceError health_check_failed(std::string_view message);

 private:
  using NarrowError::NarrowError;
};

enum class SerializationErrorCase { Failed };
class SerializationError : public NarrowError<SerializationErrorCase> {
 public:
  using Case = SerializationErrorCase;
  // Explicit, so a plain string view does not silently turn into an error where one is expected.
  explicit SerializationError(std::string_view message);
};

}  // namespace tollbrook
