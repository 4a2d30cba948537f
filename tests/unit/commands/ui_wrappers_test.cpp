// The backend's command table and the UI's command wrappers
// (ui/src/lib/commands/*.ts, each `call<T>("name", {...})`) must name the same
// commands with the same argument keys.

#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tollbrook::commands {
namespace {

namespace fs = std::filesystem;

// The one list of exceptions: UI wrappers whose backend family has not landed
// yet. Strike a name when its row joins the command table.
const std::set<std::string> kNotBuiltYet = {
    "clear_queue_logs",
    "get_persist_path",
    "get_queue_logs",
    "queue_send",
    "trigger_cron",
    "workflow_create",
    "workflow_list_instances",
};

// Backend commands the page never calls, so they have no wrapper.
const std::set<std::string> kBackendOnly = {
    "add_d1_binding",      "add_kv_binding",      "add_r2_binding",         "add_env_variable",
    "update_env_variable", "delete_env_variable", "save_env_variables",     "get_project",
    "check_port_conflict", "kill_port_process",   "start_wrangler_on_port",
};

// The argument keys one `call<T>("name", {...})` passes, with the file name kept for failure
// messages.
struct Wrapper {
  std::string file;
  std::set<std::string> keys;
  bool spread = false;  // `...options`: the keys named are only a part
};

// A file that cannot be opened gives an empty string, in which no wrapper is found.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Text of nothing but blanks has to be answered early: `substr` would throw on a start of npos.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The object literal starting at `open` ('{'), split at its top-level commas.
std::vector<std::string> object_entries(const std::string& text, std::size_t open) {
  // For `{ a, b: f(x, y), ...o }` the entries are `a`, `b: f(x, y)` and `...o`. The scan starts
  // after the outer brace, so depth 0 means directly inside the object, and the comma within `f(x,
  // y)` at depth 1 splits nothing.
  std::vector<std::string> entries;
  std::string current;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a string, brackets and commas are plain text. The string lasts until the same quote
    // character comes without a backslash right before it.
    if (quote != 0) {
      quote = (c == quote && text[i - 1] != '\\') ? 0 : quote;
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '{' || c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']' || (c == '}' && depth > 0)) {
      --depth;
    } else if (c == '}') {
      // This brace closes the object itself. The last entry has no comma behind it and is added
      // here; `{}` or a trailing comma therefore gives an empty entry, which the caller skips.
      entries.push_back(trim(current));
      return entries;
    } else if (c == ',' && depth == 0) {
      entries.push_back(trim(current));
      current.clear();
      // Leaves the comma out of the next entry.
      continue;
    }
    current += c;
  }
  // The text ended before the object did: the entries completed so far, without the one under way.
  return entries;
}

// Every `call<...>("name", {...})` of the UI's wrappers, by command name.
std::map<std::string, Wrapper> ui_wrappers() {
  std::map<std::string, Wrapper> found;
  const fs::path dir = fs::path(TOLLBROOK_SOURCE_DIR) / "ui/src/lib/commands";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ts")
      continue;
    const std::string text = read_text(entry.path());
    for (std::size_t at = text.find("call<"); at != std::string::npos;
         at = text.find("call<", at + 1)) {
      // Skips longer names that end in the same letters, such as `recall<`. The cast is needed
      // because isalnum is undefined for negative values, which bytes outside ASCII can be.
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
        continue;
      std::size_t pos = text.find('(', at);
      pos = text.find_first_not_of(" \t\r\n", pos + 1);
      if (pos == std::string::npos || text[pos] != '"')
        continue;  // the generic `call` itself
      const std::size_t end = text.find('"', pos + 1);
      const std::string name = text.substr(pos + 1, end - pos - 1);
      Wrapper wrapper{entry.path().filename().string(), {}, false};
      // Lands on `{` when arguments follow the name, or on `)` when there are none, which leaves
      // the wrapper with an empty key set.
      pos = text.find_first_not_of(" \t\r\n,", end + 1);
      if (text[pos] == '{') {
        for (const std::string& item : object_entries(text, pos)) {
          if (item.empty())
            continue;
          if (item.rfind("...", 0) == 0) {
            wrapper.spread = true;
            continue;
          }
          // `port: value` gives `port`. In the shorthand `port` there is no colon, find returns
          // npos and substr takes the whole entry.
          std::string key = trim(item.substr(0, item.find(':')));
          if (!key.empty() && (key.front() == '"' || key.front() == '\''))
            key = key.substr(1, key.size() - 2);
          wrapper.keys.insert(key);
        }
      }
      // emplace inserts nothing for a name already present, so a second wrapper for the same
      // command is reported and the first one stays.
      EXPECT_TRUE(found.emplace(name, wrapper).second) << "two wrappers call " << name;
    }
  }
  return found;
}

// For failure messages: `{a, b}`, in sorted order since the names come from a set.
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return "{" + out + "}";
}

TEST(UiWrappers, NameTheBackendsCommands) {
  const auto wrappers = ui_wrappers();
  // Without wrappers the loop over them would check nothing, so a moved folder or a changed call
  // style has to stop the test here.
  ASSERT_GT(wrappers.size(), 20u) << "the wrappers were not found";
  std::set<std::string> backend;
  for (const CommandSpec& spec : command_table())
    backend.emplace(spec.name);

  // From the UI to the backend: a wrapper's command must be in the table unless it is listed as
  // not built yet. Names starting with `plugin:` are not looked up there.
  for (const auto& [name, wrapper] : wrappers) {
    if (name.rfind("plugin:", 0) == 0)
      continue;
    if (kNotBuiltYet.count(name) != 0) {
      EXPECT_EQ(backend.count(name), 0u) << name << " is built now: strike it from kNotBuiltYet";
      continue;
    }
    EXPECT_EQ(backend.count(name), 1u)
        << wrapper.file << " calls " << name << ", which the command table does not have";
  }
  // The opposite direction finds commands that no wrapper calls, which the loop above cannot see.
  for (const std::string& name : backend) {
    if (kBackendOnly.count(name) != 0) {
      EXPECT_EQ(wrappers.count(name), 0u)
          << name << " has a wrapper now: strike it from kBackendOnly";
      continue;
    }
    EXPECT_EQ(wrappers.count(name), 1u) << "no UI wrapper calls " << name;
  }
  // The first loop reaches a listed name only through its wrapper, so an entry whose wrapper is
  // gone would otherwise stay unnoticed.
  for (const std::string& name : kNotBuiltYet)
    EXPECT_EQ(wrappers.count(name), 1u) << name << " is listed but no wrapper calls it";
}

TEST(UiWrappers, PassTheArgumentKeysTheTableReads) {
  const auto wrappers = ui_wrappers();
  for (const CommandSpec& spec : command_table()) {
    const auto it = wrappers.find(std::string(spec.name));
    // Whether a command may lack a wrapper is settled by the test above.
    if (it == wrappers.end())
      continue;
    std::set<std::string> keys;
    for (const ArgKey& key : spec.keys)
      keys.emplace(key.key);
    const Wrapper& wrapper = it->second;
    // With a spread the named keys are a part of what is passed, so they are checked as a subset
    // of the table's keys. Without one the two sets must be equal, and a key missing on either
    // side fails.
    if (wrapper.spread) {
      for (const std::string& key : wrapper.keys)
        EXPECT_EQ(keys.count(key), 1u) << spec.name << " wrapper passes " << key;
    } else {
      EXPECT_EQ(wrapper.keys, keys) << spec.name << ": the wrapper passes " << joined(wrapper.keys)
                                    << ", the table reads " << joined(keys);
    }
  }
}

}  // namespace
}  // namespace tollbrook::commands
