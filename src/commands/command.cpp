/*
 * Holds the parts of command dispatch that don't depend on a handler's type: the refusal texts,
 * the failure replies and the span that records a call's arguments. CommandSpan walks the keys of
 * the command's row, looks each up in the raw JSON and passes it through span_value, which reduces
 * it as the key's SpanField says. The templates in the header open the span after the arguments
 * were read and before the handler runs.
 */
#include "commands/command.hpp"

#include "logging/log.hpp"
#include "utils/text_escape.hpp"

#include <cctype>

namespace tollbrook::commands {

std::string unknown_command_text(std::string_view name) {
  return "command " + utils::clip_text(name) + " not found";
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_state_text(std::string_view command, std::string_view parameter) {
  return "state not managed for field `" + std::string(parameter) + "` on command `" +
         std::string(command) + "`";
}

CommandReply error_reply(std::string text) {
  return {false, utils::dump_json(nlohmann::json(std::move(text)))};
}

CommandReply failure_reply(const TollError& error) {
  return error_reply(error.display());
}

namespace detail {

namespace {

// Each capital becomes an underscore and its small letter, so "projectPath" gives "project_path".
// Capitals in a row are split one by one, and a leading one gives a leading underscore.
std::string snake_case(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// "--var NAME:VALUE" and "--var=NAME:VALUE" keep the name and hide the value.
std::string redact_var_values(const std::string& args) {
  std::string out;
  std::size_t pos = 0;
  bool value_follows = false;
  while (pos < args.size()) {
    std::size_t start = args.find_first_not_of(" \t", pos);
    if (start == std::string::npos) {
      out.append(args, pos, std::string::npos);
      break;
    }
    // The blanks between words are copied as they stand, so the recorded text keeps its spacing.
    out.append(args, pos, start - pos);
    std::size_t end = args.find_first_of(" \t", start);
    if (end == std::string::npos)
      end = args.size();
    std::string word = args.substr(start, end - start);
    std::string prefix;
    if (word.rfind("--var=", 0) == 0) {
      prefix = "--var=";
      word = word.substr(prefix.size());
      value_follows = true;
    }
    if (value_follows && !word.empty() && word != "--var") {
      // The cut is at the first colon: A:b:c becomes A:[redacted]. A word without a colon is kept
      // whole as the name and gets the same ending.
      const auto colon = word.find(':');
      word = word.substr(0, colon == std::string::npos ? word.size() : colon) + ":[redacted]";
      value_follows = false;
    } else {
      value_follows = (word == "--var");
    }
    out += prefix + word;
    pos = end;
  }
  return out;
}

nlohmann::json span_value(const ArgKey& key, const nlohmann::json* value) {
  if (value == nullptr)
    return nullptr;
  switch (key.span) {
    // A string counts its bytes without quotes; any other value counts its JSON text, so [1,2]
    // gives 5.
    case SpanField::Length:
      return value->is_string() ? value->get_ref<const std::string&>().size()
                                : utils::dump_json(*value).size();
    case SpanField::RedactVars:
      return value->is_string() ? nlohmann::json(redact_var_values(value->get<std::string>()))
                                : nlohmann::json(nullptr);
    case SpanField::RequestLine: {
      nlohmann::json line = nlohmann::json::object();
      // A part that is absent is left out, and a value that is not an object gives an empty
      // object.
      for (const char* part : {"method", "path"}) {
        if (value->is_object() && value->contains(part))
          line[part] = (*value)[part];
      }
      return line;
    }
    default:
      return *value;
  }
}

}  // namespace

CommandSpan::CommandSpan(const CommandSpec& spec, const CallArgs& args) {
  // Leaving here keeps span_ empty and skips the copying of arguments when nothing would record
  // them.
  if (!spec.has_span || !logging::enabled(logging::Level::Info, spec.target))
    return;
  logging::Fields fields;
  for (const ArgKey& key : spec.keys) {
    if (key.span == SpanField::Omit)
      continue;
    // Stays null for a key the call did not send, and for every key when the arguments are raw
    // bytes or not an object; the field is then recorded as null.
    const nlohmann::json* value = nullptr;
    if (!args.raw_bytes && args.json.is_object()) {
      auto it = args.json.find(key.key);
      if (it != args.json.end())
        value = &*it;
    }
    std::string name = snake_case(key.key);
    // The suffix tells a size from a value: key "value" under Length is recorded as "value_len".
    if (key.span == SpanField::Length)
      name += "_len";
    fields.emplace_back(std::move(name), span_value(key, value));
  }
  span_.emplace(logging::Level::Info, spec.target, spec.name, std::move(fields));
}

}  // namespace detail
}  // namespace tollbrook::commands
