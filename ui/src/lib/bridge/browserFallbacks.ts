import type { ConfirmPrompt, PathPrompt } from "./pathPrompt";
import type { Transport } from "./types";

type Args = Record<string, unknown>;

function dialogOptions(args: Args): Args {
  const options = args.options;
  return typeof options === "object" && options !== null ? (options as Args) : {};
}

function promptFor(cmd: string, options: Args) {
  const save = cmd === "plugin:dialog|save";
  const directory = options.directory === true;
  const multiple = !save && options.multiple === true;
  const fallbackTitle = save ? "Save as" : directory ? "Choose a folder" : "Choose a file";
  return {
    title: typeof options.title === "string" ? options.title : fallbackTitle,
    label: multiple ? "Absolute paths, one per line" : "Absolute path",
    initial: typeof options.defaultPath === "string" ? options.defaultPath : "",
    multiline: multiple,
  };
}

// The shell's path service numbers the user's home folder 21.
export const HOME_DIRECTORY = 21;

// A leading "~" in a typed path is the home folder, as in a shell.
export function expandHome(path: string, home: string | null): string {
  if (!home || !(path === "~" || path.startsWith("~/"))) return path;
  return home.replace(/\/+$/, "") + path.slice(1);
}

async function expandTyped(transport: Transport, paths: string[]): Promise<string[]> {
  if (!paths.some((path) => path === "~" || path.startsWith("~/"))) return paths;
  const home = await transport.invoke("plugin:path|resolve_directory", { directory: HOME_DIRECTORY }).then(
    (value) => (typeof value === "string" && value.startsWith("/") ? value : null),
    () => null,
  );
  return paths.map((path) => expandHome(path, home));
}

// The backend answers a typed path that exists with {exists: path} until the
// user agrees to replace it; declining goes back to the path, as the native
// dialog does.
async function saveAs(transport: Transport, prompt: PathPrompt, confirm: ConfirmPrompt, args: Args): Promise<unknown> {
  let request = promptFor("plugin:dialog|save", dialogOptions(args));
  for (;;) {
    const answer = await prompt(request);
    if (answer === null) return null;
    const [promptedPath] = await expandTyped(transport, [answer]);
    const picked = await transport.invoke("plugin:dialog|save", { ...args, promptedPath });
    const existing = existingPath(picked);
    if (existing === null) return picked;
    const replace = await confirm({
      title: "Replace file?",
      message: `A file named "${baseName(existing)}" already exists in ${parentFolder(existing)}. Replacing it will overwrite its contents.`,
      confirmLabel: "Replace",
    });
    if (replace) return transport.invoke("plugin:dialog|save", { ...args, promptedPath, overwrite: true });
    request = { ...request, initial: answer };
  }
}

function existingPath(reply: unknown): string | null {
  if (typeof reply !== "object" || reply === null || !("exists" in reply)) return null;
  return typeof reply.exists === "string" ? reply.exists : null;
}

const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const parentFolder = (path: string) => path.slice(0, Math.max(path.lastIndexOf("/"), 1));

function waitMs(ms: number) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Browser mode has no native dialogs or window, so these plugin calls finish in
// the page: the user types a path (the backend still checks and records it),
// links open in a new tab, the title is the document's, and a restart reloads
// the page once the new process answers.
export function withBrowserFallbacks(transport: Transport, prompt: PathPrompt, confirm: ConfirmPrompt): Transport {
  const invoke = async (cmd: string, args: Args): Promise<unknown> => {
    switch (cmd) {
      case "plugin:dialog|open": {
        const options = dialogOptions(args);
        const answer = await prompt(promptFor(cmd, options));
        if (answer === null) return null;
        const multiple = options.multiple === true;
        const typed = multiple
          ? answer.split("\n").map((line) => line.trim()).filter((line) => line !== "")
          : [answer];
        const paths = await expandTyped(transport, typed);
        const promptedPath = multiple ? paths : paths[0];
        return transport.invoke(cmd, { ...args, promptedPath });
      }
      case "plugin:dialog|save":
        return saveAs(transport, prompt, confirm, args);
      case "plugin:window|set_title": {
        const result = await transport.invoke(cmd, args);
        if (typeof args.title === "string") document.title = args.title;
        return result;
      }
      case "plugin:shell|open": {
        const result = await transport.invoke(cmd, args);
        if (typeof args.path === "string") window.open(args.path, "_blank", "noopener,noreferrer");
        return result;
      }
      case "plugin:process|restart": {
        const result = await transport.invoke(cmd, args);
        void reloadWhenBack(transport);
        return result;
      }
      default:
        return transport.invoke(cmd, args);
    }
  };
  return { ...transport, invoke };
}

async function reloadWhenBack(transport: Transport) {
  // The old process answers before it re-executes; wait for it to go, then for the new one.
  await waitMs(1000);
  for (let attempt = 0; attempt < 120; attempt += 1) {
    try {
      await transport.invoke("plugin:app|version", {});
      window.location.reload();
      return;
    } catch {
      await waitMs(500);
    }
  }
}
