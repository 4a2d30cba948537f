/*
 * Turns the text of an inspection-API reply into typed records, driven by tables that pair a JSON
 * key with a required flag and a reader function. read_envelope opens a source over the body,
 * reads the success/data/error envelope of the wanted payload and returns either that envelope or
 * the source's error. The tables of the storage payloads are the shape_of specializations at the
 * end. R2 objects take a path of their own through read_value, which fills a temporary slot that
 * also remembers whether a time was seen. Tables are function-local statics, built on first use
 * and shared by later reads.
 */
#include "wrangler/api/readers.hpp"

#include "wrangler/api/reader_fields.hpp"

namespace tollbrook::wrangler::api {

namespace schema = utils::schema;
namespace strict_json = utils::strict_json;
using fields::i64;
using fields::json_source;
using fields::required;
using schema::field;
using schema::FieldShape;
using schema::RecordShape;
using schema::ValueSource;

namespace {

// Entry for an optional double. The number is read into a local and stored only once it was
// accepted, so a failed read leaves the member as it was. The required flag is fixed at false,
// whatever the member's type.
template <auto Member>
FieldShape f64_field(std::string_view key) {
  using R = typename schema::detail::member_traits<decltype(Member)>::record;
  return FieldShape{key, false, [](ValueSource& s, void* record) {
                      return s.read_optional([&] {
                        double value = 0;
                        if (!json_source(s).read_f64(value))
                          return false;
                        static_cast<R*>(record)->*Member = value;
                        return true;
                      });
                    }};
}

// An R2 object while it is read: the record and whether a time key was seen.
struct R2ObjectSlot {
  R2Object object;
  // Shared by the three time entries of one object; it must start false for each new object.
  bool time_seen = false;
};

// The three time keys differ as text, so a flag in the slot ties them together. With "uploaded"
// first and "lastModified" second, the second one fails, and the error names `last_modified`
// whichever keys were used.
FieldShape time_field(std::string_view key) {
  return FieldShape{key, false, [](ValueSource& s, void* record) {
                      auto* slot = static_cast<R2ObjectSlot*>(record);
                      if (slot->time_seen)
                        return json_source(s).fail_here("duplicate field `last_modified`");
                      // Set before the value is read and whatever that value is, so the presence
                      // of a key counts, not whether last_modified ends up filled.
                      slot->time_seen = true;
                      return schema::read_value(s, slot->object.last_modified);
                    }};
}

// Counterpart of schema::field for members that sit inside the slot: the record pointer is an
// R2ObjectSlot, and the member is reached through its object. Whether the key is required still
// follows from the member's type.
template <auto Member>
FieldShape object_field(std::string_view key) {
  using T = typename schema::detail::member_traits<decltype(Member)>::type;
  return FieldShape{key, schema::is_required_v<T>, [](ValueSource& s, void* record) {
                      using schema::read_value;
                      return read_value(s, static_cast<R2ObjectSlot*>(record)->object.*Member);
                    }};
}

const RecordShape& r2_object_shape() {
  static const RecordShape shape = schema::describe_fields(
      "R2Object", {
                      object_field<&R2Object::key>("key"),
                      [] {
                        // fields::i64 would cast the record pointer to R2Object, the class that
                        // owns the member. Here it points to an R2ObjectSlot, so size needs a
                        // reader that casts to the slot.
                        FieldShape f{"size", true, [](ValueSource& s, void* record) {
                                       return json_source(s).read_i64(
                                           static_cast<R2ObjectSlot*>(record)->object.size);
                                     }};
                        return f;
                      }(),
                      time_field("lastModified"),
                      time_field("uploaded"),
                      time_field("last_modified"),
                      object_field<&R2Object::etag>("etag"),
                      object_field<&R2Object::http_metadata>("httpMetadata"),
                  });
  return shape;
}

// Each T gets its own static table, since the entry for data has to read that payload type.
template <class T>
const RecordShape& envelope_shape() {
  static const RecordShape shape = schema::describe<ApiResponse<T>>(
      "ApiResponse", {
                         field<&ApiResponse<T>::success>("success"),
                         field<&ApiResponse<T>::data>("data"),
                         field<&ApiResponse<T>::error>("error"),
                     });
  return shape;
}

}  // namespace

// Reads into a local slot and moves the object out only on success, so a failed read leaves out
// untouched. A fresh slot for each call also resets time_seen, so a time key in one object of a
// list does not count against the next.
bool read_value(ValueSource& source, R2Object& out) {
  R2ObjectSlot slot;
  if (!source.read_record(r2_object_shape(), &slot))
    return false;
  out = std::move(slot.object);
  return true;
}

template <class T>
strict_json::Parsed<ApiResponse<T>> read_envelope(std::string_view body) {
  strict_json::JsonSource source(body);
  ApiResponse<T> envelope;
  // finish() runs only after the record was read, and both must succeed before the envelope is
  // handed out. On failure the partly filled envelope is dropped and the caller gets the error
  // alone.
  if (!source.read_record(envelope_shape<T>(), &envelope) || !source.finish())
    return source.error();
  return envelope;
}

// The template body lives in this source file, so other files can link only against the payload
// types instantiated here. A new payload needs a line in this list as well as a shape_of or
// read_value that can read it.
template strict_json::Parsed<ApiResponse<D1QueryResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<std::vector<std::string>>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<KvListResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<KvGetResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<R2ListResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<R2Object>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<LogsResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<TracesResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<std::vector<BindingTrace>>> read_envelope(
    std::string_view);
template strict_json::Parsed<ApiResponse<TraceStats>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<StatusData>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<BatchResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<QueueLogsResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<WorkflowCreateResult>> read_envelope(std::string_view);
template strict_json::Parsed<ApiResponse<WorkflowStatus>> read_envelope(std::string_view);

}  // namespace tollbrook::wrangler::api

namespace tollbrook::utils::schema {

using namespace wrangler::api;
using wrangler::api::fields::i64;
using wrangler::api::fields::required;

// duration is read as a double, the counters as strict integers: a duration of 3.0 is fine, while
// a changes of 3.0 fails the reply.
template <>
const RecordShape& shape_of<D1Meta>() {
  static const RecordShape s =
      describe<D1Meta>("D1Meta", {
                                     f64_field<&D1Meta::duration>("duration"),
                                     i64<&D1Meta::changes>("changes"),
                                     i64<&D1Meta::last_row_id>("last_row_id"),
                                     i64<&D1Meta::rows_read>("rows_read"),
                                     i64<&D1Meta::rows_written>("rows_written"),
                                 });
  return s;
}

// A reply that lacks columns or rows fails here instead of passing for a query without results;
// such a query has to send empty lists.
template <>
const RecordShape& shape_of<D1QueryResult>() {
  static const RecordShape s = describe<D1QueryResult>(
      "D1QueryResult", {
                           required(field<&D1QueryResult::columns>("columns")),
                           required(field<&D1QueryResult::rows>("rows")),
                           field<&D1QueryResult::meta>("meta"),
                       });
  return s;
}

template <>
const RecordShape& shape_of<KvKeyInfo>() {
  static const RecordShape s =
      describe<KvKeyInfo>("KvKeyInfo", {
                                           field<&KvKeyInfo::name>("name"),
                                           i64<&KvKeyInfo::expiration>("expiration"),
                                           field<&KvKeyInfo::metadata>("metadata"),
                                       });
  return s;
}

template <>
const RecordShape& shape_of<KvListResult>() {
  static const RecordShape s = describe<KvListResult>(
      "KvListResult", {
                          required(field<&KvListResult::keys>("keys")),
                          field<&KvListResult::list_complete>("list_complete"),
                          field<&KvListResult::cursor>("cursor"),
                      });
  return s;
}

// required() sets the flag whatever the member type's default is, so a reply without "value" is a
// failed read and cannot be mistaken for a stored null.
template <>
const RecordShape& shape_of<KvGetResult>() {
  static const RecordShape s =
      describe<KvGetResult>("KvGetResult", {required(field<&KvGetResult::value>("value"))});
  return s;
}

template <>
const RecordShape& shape_of<R2HttpMetadata>() {
  static const RecordShape s = describe<R2HttpMetadata>(
      "R2HttpMetadata", {field<&R2HttpMetadata::content_type>("contentType")});
  return s;
}

// objects must be present even when empty, whereas delimitedPrefixes is left at the list default:
// without that key the record simply has no prefixes.
template <>
const RecordShape& shape_of<R2ListResult>() {
  static const RecordShape s = describe<R2ListResult>(
      "R2ListResult", {
                          required(field<&R2ListResult::objects>("objects")),
                          field<&R2ListResult::truncated>("truncated"),
                          field<&R2ListResult::cursor>("cursor"),
                          field<&R2ListResult::delimited_prefixes>("delimitedPrefixes"),
                      });
  return s;
}

}  // namespace tollbrook::utils::schema
