import type { InputHTMLAttributes } from "react";
import { cn } from "./cn";

export function Input({ className, type, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return (
    <input
      type={type ?? "text"}
      autoComplete="off"
      autoCapitalize="off"
      autoCorrect="off"
      spellCheck={false}
      className={cn(
        "h-9 w-full rounded-md border border-gray-300 bg-white px-3 text-sm outline-none",
        "focus:border-coral disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
}
