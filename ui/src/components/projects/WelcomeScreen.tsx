import {
  Boxes, Clock, Database, FileText, FolderOpen, Globe, HardDrive, KeyRound, Layers, Link2, ListTree,
  Lock, Server, Terminal, Workflow,
} from "lucide-react";
import { useHomeFolder } from "../../hooks/useHomeFolder";
import { tildePath } from "../../lib/homeFolder";
import type { UiProject } from "../../stores/projectTypes";
import { Button } from "../ui/Button";

const TILES = [
  { title: "D1", text: "SQL databases", icon: Database },
  { title: "KV", text: "Key-value store", icon: KeyRound },
  { title: "R2", text: "Object storage", icon: HardDrive },
  { title: "DO", text: "Durable Objects", icon: Boxes },
  { title: "Queues", text: "Message queues", icon: Layers },
  { title: "Hyperdrive", text: "Database proxy", icon: Server },
  { title: "Workflows", text: "Workflow engine", icon: Workflow },
  { title: "Crons", text: "Scheduled tasks", icon: Clock },
  { title: "Services", text: "Service bindings", icon: Link2 },
  { title: "Logs", text: "Request logs", icon: ListTree },
  { title: "Console", text: "Console logs", icon: Terminal },
  { title: "Secrets", text: "Env variables", icon: FileText },
  { title: "Tunnel", text: "Public URLs", icon: Globe },
  { title: "Private", text: "Runs locally", icon: Lock },
];

const delay = (step: number) => ({ animationDelay: `${step * 80}ms` });

export interface WelcomeScreenProps {
  onOpenProject: () => void;
  projects: UiProject[];
  onSelectProject: (project: UiProject) => void;
}

export function WelcomeScreen({ onOpenProject, projects, onSelectProject }: WelcomeScreenProps) {
  const home = useHomeFolder();
  const recent = projects.slice(0, 5);
  return (
    <div className="flex flex-1 items-center justify-center overflow-auto p-8">
      <div className="flex items-stretch gap-10">
        <div className="flex max-w-xl flex-col items-center text-center">
          <h1 className="fade-up text-3xl font-semibold" style={delay(0)}>
            Welcome to Tollbrook
          </h1>
          <p className="fade-up mt-2 text-sm text-gray-500" style={delay(1)}>
            Your local development dashboard for Cloudflare Workers
          </p>
          <div className="fade-up mt-6" style={delay(2)}>
            <Button onClick={onOpenProject}>
              <FolderOpen className="h-4 w-4" /> Open Project
            </Button>
          </div>
          <div className="mt-8 grid grid-cols-7 gap-2">
            {TILES.map((tile, index) => (
              <div
                key={tile.title}
                className="fade-up flex flex-col items-center gap-1 rounded-lg border border-gray-200 p-2"
                style={delay(3 + index * 0.5)}
              >
                <tile.icon className="h-4 w-4 text-coral" />
                <span className="text-xs font-semibold">{tile.title}</span>
                <span className="text-[10px] leading-tight text-gray-500">{tile.text}</span>
              </div>
            ))}
          </div>
        </div>
        {recent.length > 0 && (
          <>
            <div className="w-px bg-gray-200" />
            <div className="flex w-72 flex-col">
              <h2 className="mb-2 text-sm font-semibold">Recent Projects</h2>
              {recent.map((project) => (
                <button
                  key={project.id}
                  type="button"
                  className="rounded-md px-2 py-1.5 text-left hover:bg-gray-100"
                  onClick={() => onSelectProject(project)}
                >
                  <div className="truncate text-sm font-medium">{project.name}</div>
                  <div className="truncate font-mono text-xs text-gray-500">{tildePath(project.path, home)}</div>
                </button>
              ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
