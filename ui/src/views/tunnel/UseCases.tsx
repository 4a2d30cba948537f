import { Shield, Smartphone, Users, Webhook } from "lucide-react";

const USE_CASES = [
  { title: "Test Webhooks", text: "Receive webhooks from Stripe, GitHub, Twilio during local development.", icon: Webhook },
  { title: "Mobile Testing", text: "Test your app on mobile devices without deploying to production.", icon: Smartphone },
  { title: "Share with Team", text: "Share work-in-progress with teammates or clients for quick feedback.", icon: Users },
  { title: "OAuth Callbacks", text: "Test OAuth flows that require HTTPS callback URLs without certificates.", icon: Shield },
];

export function UseCases() {
  return (
    <aside className="flex flex-col gap-3">
      <h3 className="text-sm font-semibold">Use Cases</h3>
      {USE_CASES.map(({ title, text, icon: Icon }) => (
        <div key={title} className="flex gap-3">
          <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-emerald-50 text-emerald-600">
            <Icon className="h-4 w-4" />
          </span>
          <div>
            <div className="text-sm font-medium">{title}</div>
            <p className="text-xs text-gray-500">{text}</p>
          </div>
        </div>
      ))}
    </aside>
  );
}

export function InfoNote({ children }: { children: React.ReactNode }) {
  return <p className="flex gap-2 rounded-md bg-gray-50 p-3 text-xs text-gray-500">{children}</p>;
}
