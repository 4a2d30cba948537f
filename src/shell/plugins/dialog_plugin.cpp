#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"

#include <filesystem>
#include <system_error>

namespace tollbrook::shell {

namespace {

namespace fs = std::filesystem;

DialogRequest read_request(const nlohmann::json& args, bool save) {
  DialogRequest request;
  request.save = save;
  const auto options = args.find("options");
  if (options == args.end() || !options->is_object())
    return request;
  request.directory = !save && options->value("directory", false) == true;
  request.multiple = !save && options->value("multiple", false) == true;
  if (auto title = text_arg(*options, "title"))
    request.title = *title;
  if (auto path = text_arg(*options, "defaultPath"))
    request.default_path = *path;
  if (auto filters = options->find("filters"); filters != options->end() && filters->is_array()) {
    for (const auto& filter : *filters) {
      if (!filter.is_object())
        continue;
      FileFilter out;
      if (auto name = text_arg(filter, "name"))
        out.name = *name;
      if (auto exts = filter.find("extensions"); exts != filter.end() && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (ext.is_string())
            out.extensions.push_back(ext.get<std::string>());
        }
      }
      request.filters.push_back(std::move(out));
    }
  }
  return request;
}

// Paths typed into the page's prompt (browser mode) must name what a native
// dialog could have returned.
Result<std::string> check_typed(const DialogRequest& request, const std::string& typed) {
  const fs::path path(typed);
  if (!path.is_absolute())
    return TollError::custom("Enter an absolute path: " + typed);
  std::error_code ec;
  if (request.save) {
    if (fs::is_directory(path, ec))
      return TollError::custom("That path is a folder: " + typed);
    if (!fs::is_directory(path.parent_path(), ec)) {
      return TollError::custom("The folder does not exist: " + path.parent_path().string());
    }
    return typed;
  }
  if (!fs::exists(path, ec))
    return TollError::custom("No such file or folder: " + typed);
  if (request.directory && !fs::is_directory(path, ec)) {
    return TollError::custom("Not a folder: " + typed);
  }
  if (!request.directory && fs::is_directory(path, ec)) {
    return TollError::custom("That path is a folder: " + typed);
  }
  return typed;
}

// The native save dialog asks before it replaces a file; the typed stand-in
// answers a path that exists (a link counts, even a dangling one) with the
// question until the page sends the path again with "overwrite": true.
bool needs_overwrite_answer(const DialogRequest& request, const nlohmann::json& args,
                            const std::string& typed) {
  if (!request.save)
    return false;
  const auto overwrite = args.find("overwrite");
  if (overwrite != args.end() && overwrite->is_boolean() && overwrite->get<bool>())
    return false;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(typed, ec).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

// Records what the user picked in the file-system scope and answers the page:
// null when cancelled, one path, or a list when several were allowed.
commands::CommandReply finish_pick(const DialogRequest& request,
                                   std::optional<std::vector<std::string>> picked,
                                   UserScope& scope) {
  if (!picked || picked->empty())
    return ok_reply(nullptr);
  nlohmann::json paths = nlohmann::json::array();
  for (const std::string& chosen : *picked) {
    std::error_code ec;
    if (request.save) {
      scope.allow_write(chosen);
    } else if (request.directory) {
      // The folder as the user picked it, links resolved once, here.
      const fs::path real = fs::canonical(chosen, ec);
      scope.allow_folder(ec ? fs::path(chosen) : real);
    }
    paths.push_back(chosen);
  }
  if (request.multiple)
    return ok_reply(paths);
  return ok_reply(paths.front());
}

void pick(PluginCall& call, PluginEnv& env, commands::ReplyFn reply, bool save) {
  DialogRequest request = read_request(call.args, save);
  if (env.native_ui != nullptr) {
    UserScope& scope = env.scope;
    env.native_ui->choose_paths(
        request, [request, &scope, reply](std::optional<std::vector<std::string>> picked) {
          reply(finish_pick(request, std::move(picked), scope));
        });
    return;
  }
  // Browser mode: the page asked the user and sends the answer along.
  const auto typed = call.args.find("promptedPath");
  std::vector<std::string> answers;
  if (typed != call.args.end() && typed->is_string()) {
    answers.push_back(typed->get<std::string>());
  } else if (typed != call.args.end() && typed->is_array() && request.multiple) {
    for (const auto& entry : *typed) {
      if (entry.is_string())
        answers.push_back(entry.get<std::string>());
    }
  } else if (typed == call.args.end() || typed->is_null()) {
    reply(ok_reply(nullptr));
    return;
  } else {
    reply(error_reply("invalid args for command " + call.key + ": promptedPath"));
    return;
  }
  for (std::string& answer : answers) {
    auto checked = check_typed(request, answer);
    if (!checked) {
      reply(error_reply(checked.error().display()));
      return;
    }
  }
  if (needs_overwrite_answer(request, call.args, answers.front())) {
    reply(ok_reply(nlohmann::json{{"exists", answers.front()}}));
    return;
  }
  reply(finish_pick(request, std::move(answers), env.scope));
}

}  // namespace

void add_dialog_plugin(PluginTable& table) {
  table["plugin:dialog|open"] = [](PluginCall& call, PluginEnv& env, commands::ReplyFn reply) {
    pick(call, env, std::move(reply), false);
  };
  table["plugin:dialog|save"] = [](PluginCall& call, PluginEnv& env, commands::ReplyFn reply) {
    pick(call, env, std::move(reply), true);
  };
}

}  // namespace tollbrook::shell
