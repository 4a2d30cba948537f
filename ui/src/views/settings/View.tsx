import { SettingsPanel } from "./SettingsPanel";
import { useUpdatePanel } from "./useUpdatePanel";

// The settings page: the dialog's panel with a state of its own.
export default function SettingsView() {
  const panel = useUpdatePanel();
  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm text-gray-500">Settings</header>
      <div className="overflow-auto px-6 py-6">
        <div className="max-w-[512px]">
          <SettingsPanel panel={panel} />
        </div>
      </div>
    </div>
  );
}
