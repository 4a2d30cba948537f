import { withBrowserFallbacks } from "./browserFallbacks";
import { createHttpTransport } from "./http";
import { createNativeTransport, nativeHandler } from "./native";
import { domConfirmPrompt, domPathPrompt } from "./pathPrompt";
import { readShellInfo } from "./shellInfo";
import { takeToken } from "./token";
import type { Transport } from "./types";

let current: Transport | null = null;

// Picks the transport once per page: the native window's message handler when
// the shell says so and it is there, else the loopback HTTP bridge.
export function transport(): Transport {
  if (current) return current;
  const info = readShellInfo();
  if (info.transport === "native" && nativeHandler()) {
    current = createNativeTransport(info.capabilities);
  } else {
    const http = createHttpTransport({ token: takeToken(), capabilities: info.capabilities });
    current = withBrowserFallbacks(http, domPathPrompt, domConfirmPrompt);
  }
  return current;
}

// For tests: run the page over a given transport.
export function useTransport(next: Transport | null): void {
  current = next;
}
