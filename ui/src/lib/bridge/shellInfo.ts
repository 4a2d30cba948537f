import type { ShellInfo } from "./types";

const defaultInfo: ShellInfo = {
  transport: "http",
  capabilities: { nativeDialogs: false, window: false },
};

// The shell announces its transport in <meta name="tollbrook-shell">; a page
// served without it (the Vite dev server) is treated as browser mode.
export function readShellInfo(doc: Document = document): ShellInfo {
  const content = doc.querySelector('meta[name="tollbrook-shell"]')?.getAttribute("content");
  if (!content) return defaultInfo;
  try {
    const parsed = JSON.parse(content) as Partial<ShellInfo>;
    const transport = parsed.transport === "native" ? "native" : "http";
    return {
      transport,
      capabilities: {
        nativeDialogs: parsed.capabilities?.nativeDialogs === true,
        window: parsed.capabilities?.window === true,
      },
    };
  } catch {
    return defaultInfo;
  }
}
