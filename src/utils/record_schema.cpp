/*
 * Turns a list of fields into a record description with ready-made message texts, and finds a
 * field by its key.
 */
#include "utils/record_schema.hpp"

#include <fmt/format.h>

#include <cassert>

namespace tollbrook::utils::schema {

int RecordShape::find(std::string_view key) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key)
      return static_cast<int>(i);
  }
  return -1;
}

RecordShape describe_fields(std::string name, std::vector<FieldShape> fields) {
  RecordShape shape;
  shape.expected = "struct " + name;
  shape.length_text = fmt::format("struct {} with {} element{}", name, fields.size(),
                                  fields.size() == 1 ? "" : "s");
  // Counts the leading required fields: flags yes, yes, no give 2.
  std::size_t required = 0;
  while (required < fields.size() && fields[required].required)
    ++required;
  for (std::size_t i = required; i < fields.size(); ++i) {
    assert(!fields[i].required && "required fields must come first");
  }
  shape.required_count = required;
  // These moves come last because the texts above still read both arguments.
  shape.name = std::move(name);
  shape.fields = std::move(fields);
  return shape;
}

}  // namespace tollbrook::utils::schema
