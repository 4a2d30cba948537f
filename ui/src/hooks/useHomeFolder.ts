import { useEffect, useState } from "react";
import { homeFolder } from "../lib/homeFolder";

export function useHomeFolder(): string | null {
  const [home, setHome] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void homeFolder().then((path) => live && setHome(path));
    return () => {
      live = false;
    };
  }, []);
  return home;
}
