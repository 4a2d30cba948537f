import { useRef } from "react";

export interface LatestCall {
  // Starts a call; the check it answers holds until a later call starts or `drop` runs.
  begin: () => () => boolean;
  // Makes every call on its way stale.
  drop: () => void;
}

// Lets a view keep only the answer of the call it made last, so an
// overtaken answer never lands under what the screen now shows.
export function useLatestCall(): LatestCall {
  const latest = useRef(0);
  const calls = useRef<LatestCall>({
    begin: () => {
      const mine = ++latest.current;
      return () => mine === latest.current;
    },
    drop: () => {
      latest.current += 1;
    },
  });
  return calls.current;
}
