import { Construction } from "lucide-react";
import type { ViewProps } from "../../views/types";
import { EmptyState } from "../ui/EmptyState";

// Stands in for a data view that is not part of this build yet.
export function UnbuiltView({ view }: ViewProps) {
  return <EmptyState icon={Construction} title={view.title} description="This view is not available in this build yet." />;
}
