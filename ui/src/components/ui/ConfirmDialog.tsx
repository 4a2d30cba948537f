import { AlertTriangle, X } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "./Button";
import { IconButton } from "./IconButton";
import { Spinner } from "./Spinner";
import { cn } from "./cn";

export type ConfirmVariant = "danger" | "warning" | "default";

export interface ConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  description: ReactNode;
  confirmText?: string;
  cancelText?: string;
  variant?: ConfirmVariant;
  loading?: boolean;
  zIndex?: number;
}

// Never closes itself: the caller closes it once its action is done.
export function ConfirmDialog({
  isOpen,
  onClose,
  onConfirm,
  title,
  description,
  confirmText = "Confirm",
  cancelText = "Cancel",
  variant = "default",
  loading = false,
  zIndex = 50,
}: ConfirmDialogProps) {
  if (!isOpen) return null;
  const coral = variant === "danger" || variant === "warning";
  return (
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/50 p-4"
      style={{ zIndex }}
      onClick={() => {
        if (!loading) onClose();
      }}
    >
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="relative max-h-full w-full max-w-sm overflow-y-auto rounded-xl border border-gray-200 bg-white p-5 shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <IconButton
          label="Close"
          icon={X}
          disabled={loading}
          className="absolute right-3 top-3 rounded p-1 text-gray-500 hover:bg-gray-100 disabled:opacity-50"
          onClick={onClose}
        />
        <div className="flex gap-3">
          <div
            className={cn(
              "flex h-9 w-9 shrink-0 items-center justify-center rounded-full",
              coral ? "bg-coral-light text-coral" : "bg-lavender-light text-lavender-dark",
            )}
          >
            <AlertTriangle className="h-5 w-5" />
          </div>
          <div className="min-w-0">
            <h2 className="font-semibold text-gray-900">{title}</h2>
            <p className="mt-1 text-sm text-gray-600">{description}</p>
          </div>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="outline" size="sm" disabled={loading} onClick={onClose}>
            {cancelText}
          </Button>
          <Button
            size="sm"
            disabled={loading}
            className={coral ? "bg-coral-dark hover:bg-coral-darker" : "bg-lavender-dark hover:bg-lavender-darker"}
            onClick={onConfirm}
          >
            {loading ? (
              <>
                <Spinner /> Processing...
              </>
            ) : (
              confirmText
            )}
          </Button>
        </div>
      </div>
    </div>
  );
}
