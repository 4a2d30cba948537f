import type { HTMLAttributes } from "react";
import { cn } from "./cn";

type DivProps = HTMLAttributes<HTMLDivElement>;

export const Card = ({ className, ...rest }: DivProps) => (
  <div className={cn("rounded-xl border border-gray-200 bg-white", className)} {...rest} />
);
export const CardHeader = ({ className, ...rest }: DivProps) => (
  <div className={cn("flex flex-col gap-1 p-4", className)} {...rest} />
);
export const CardTitle = ({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) => (
  <h3 className={cn("font-semibold leading-none", className)} {...rest} />
);
export const CardDescription = ({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) => (
  <p className={cn("text-sm text-gray-500", className)} {...rest} />
);
export const CardContent = ({ className, ...rest }: DivProps) => (
  <div className={cn("p-4 pt-0", className)} {...rest} />
);
export const CardFooter = ({ className, ...rest }: DivProps) => (
  <div className={cn("flex items-center p-4 pt-0", className)} {...rest} />
);
