import { DurableObject, WorkflowEntrypoint, type WorkflowEvent, type WorkflowStep } from "cloudflare:workers";

interface Env {
  KV: KVNamespace;
  DB: D1Database;
  COUNTER: DurableObjectNamespace;
  JOBS: Queue;
  FLOW: Workflow;
  GREETING: string;
  SECRET_TOKEN?: string;
}

export class Counter extends DurableObject {
  override async fetch(_request: Request): Promise<Response> {
    const count = ((await this.ctx.storage.get<number>("count")) ?? 0) + 1;
    await this.ctx.storage.put("count", count);
    return new Response(String(count));
  }
}

export class FixtureFlow extends WorkflowEntrypoint<Env, { value: string }> {
  override async run(event: WorkflowEvent<{ value: string }>, step: WorkflowStep): Promise<string> {
    return step.do("echo", async () => event.payload.value);
  }
}

function webSocketEcho(): Response {
  const [client, server] = Object.values(new WebSocketPair()) as [WebSocket, WebSocket];
  server.accept();
  server.addEventListener("message", (event) => server.send(`echo:${String(event.data)}`));
  return new Response(null, { status: 101, webSocket: client });
}

export default {
  async fetch(request: Request, env: Env): Promise<Response> {
    const url = new URL(request.url);
    switch (url.pathname) {
      case "/hello":
        return new Response(`${env.GREETING} ${env.SECRET_TOKEN ?? "no-secret"}`);
      case "/echo":
        return new Response(await request.text());
      case "/kv":
        await env.KV.put("key", "value");
        return new Response(await env.KV.get("key"));
      case "/last-cron":
        return new Response((await env.KV.get("last-cron")) ?? "none");
      case "/d1": {
        const statement = env.DB.prepare("SELECT ?1 AS value");
        const [first, second] = await env.DB.batch([statement.bind(1), statement.bind(2)]);
        const row = await statement.bind(42).first<{ value: number }>();
        return Response.json({ batch: [first?.results, second?.results], row });
      }
      case "/do": {
        const stub = env.COUNTER.get(env.COUNTER.idFromName("fixture"));
        return stub.fetch("https://counter/count");
      }
      case "/queue":
        await env.JOBS.send({ hello: "queue" });
        return new Response("sent");
      case "/ws":
        if (request.headers.get("upgrade") !== "websocket") return new Response("expected a WebSocket", { status: 426 });
        return webSocketEcho();
      case "/throw":
        throw new Error("boom");
      default:
        return new Response("not found", { status: 404 });
    }
  },

  async scheduled(controller: ScheduledController, env: Env): Promise<void> {
    await env.KV.put("last-cron", controller.cron);
  },

  async queue(batch: MessageBatch, env: Env): Promise<void> {
    for (const message of batch.messages) {
      await env.KV.put("queued", JSON.stringify(message.body));
      message.ack();
    }
  },
};
