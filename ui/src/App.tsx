import { useMemo } from "react";
import { RouterProvider, createHashRouter } from "react-router";
import { BrowserDoor } from "./components/shell/BrowserDoor";
import { ToastProvider } from "./components/toast/ToastProvider";
import { routes } from "./routes";

export default function App() {
  // The embedded page is one document; the route lives in the fragment so a
  // reload never asks the shell for a path it does not serve.
  const router = useMemo(() => createHashRouter(routes), []);
  return (
    <ToastProvider>
      <BrowserDoor>
        <RouterProvider router={router} />
      </BrowserDoor>
    </ToastProvider>
  );
}
