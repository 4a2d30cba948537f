import type { ComponentType } from "react";
import type { LucideIcon } from "lucide-react";
import type { UiBindings, UiProject } from "../stores/projectTypes";

export type SidebarSection = "top" | "resources" | "tools";

export interface SidebarPlace {
  section: SidebarSection;
  label: string;
  icon: LucideIcon;
  // The badge beside the label; none when absent or zero.
  count?: (bindings: UiBindings) => number;
}

export interface ServerNeeds {
  // Completes "Start the development server to access ..." on the gate.
  gatePhrase: string;
  // The view's line in the start dialog's feature list, and that line's place.
  featureLabel: string;
  featureOrder: number;
  inConnectMode: boolean;
  // Shown in place of the view while connected to an outside server.
  connectModeExplanation?: string;
}

export interface ViewProps {
  view: ViewDescriptor;
  project: UiProject;
}

export interface ViewDescriptor {
  path: string;
  title: string;
  // Completes "Select a project from the sidebar to ..."; `view <title>` when absent.
  noProjectPhrase?: string;
  sidebar?: SidebarPlace;
  server?: ServerNeeds;
  component: ComponentType<ViewProps>;
}
