// The program as shipped, except that its updater settings come from the
// environment (TOLLBROOK_UPDATER_ENDPOINT, _PUBKEY, _CA_FILE), so the
// interface flows can point it at a local HTTPS stand-in and a test key.
// Tests only: the shipped program keeps the endpoint and key of its build.
#include "shell/shell.hpp"
#include "shell/updater/env_overrides.hpp"

int main(int argc, char** argv) {
  tollbrook::shell::run_program(argc, argv, [](tollbrook::shell::AppContext& context) {
    context.updater =
        tollbrook::shell::with_env_overrides(context.updater, tollbrook::shell::process_env);
  });
}
