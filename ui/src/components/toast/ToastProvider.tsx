import { AlertCircle, CheckCircle2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ReactNode } from "react";
import { capShownText } from "../../lib/errors";
import { IconButton } from "../ui/IconButton";
import { cn } from "../ui/cn";
import { ToastContext } from "./toastContext";
import type { Toast, ToastType } from "./toastContext";

export const TOAST_LIFETIME_MS = 4000;

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const lastId = useRef(0);

  const remove = useCallback((id: number) => {
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const dismissToast = useCallback(
    (id: number) => {
      const timer = timers.current.get(id);
      if (timer) clearTimeout(timer);
      remove(id);
    },
    [remove],
  );

  const showToast = useCallback(
    (type: ToastType, message: string) => {
      // The creation time, kept unique so two toasts in one millisecond stay apart.
      const id = Math.max(Date.now(), lastId.current + 1);
      lastId.current = id;
      setToasts((list) => [...list, { id, type, message: capShownText(message) }]);
      timers.current.set(id, setTimeout(() => remove(id), TOAST_LIFETIME_MS));
    },
    [remove],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const api = useMemo(() => ({ showToast, dismissToast }), [showToast, dismissToast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="pointer-events-none fixed bottom-4 right-4 z-[2000] flex w-80 flex-col gap-2">
        {toasts.map((toast) => (
          <div
            key={toast.id}
            role="status"
            data-toast-type={toast.type}
            className={cn(
              "toast-enter pointer-events-auto flex items-start gap-2 rounded-lg border bg-white p-3 text-sm shadow-lg",
              toast.type === "success" ? "border-green-300" : "border-red-300 text-red-700",
            )}
          >
            {toast.type === "success" ? (
              <CheckCircle2 className="mt-0.5 h-4 w-4 shrink-0 text-green-600" />
            ) : (
              <AlertCircle className="mt-0.5 h-4 w-4 shrink-0 text-red-600" />
            )}
            <span className="min-w-0 flex-1 break-words">{toast.message}</span>
            <IconButton
              label="Dismiss"
              icon={X}
              iconClassName="h-3.5 w-3.5"
              className="rounded p-0.5 text-gray-400 hover:bg-gray-100"
              onClick={() => dismissToast(toast.id)}
            />
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}
