import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KeyLedger } from "./keyLedger";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Steps: "k" a keydown in the page, a number a mark from the shell, "?" a
// wait begins. `settled` is whether the wait is over after the steps.
const cases: { name: string; steps: (string | number)[]; settled: boolean }[] = [
  { name: "every forwarded key came before the press", steps: ["k", "k", 2, "?"], settled: true },
  { name: "two of three keys still on their way", steps: ["k", 3, "?"], settled: false },
  { name: "the keys on their way arrive", steps: ["k", 3, "?", "k", "k"], settled: true },
  { name: "a late key of the last stretch does not count for this one", steps: ["k", 2, "k", 1, "?"], settled: false },
  { name: "a backlog carried over two presses", steps: [4, "k", 2, "?", "k", "k", "k"], settled: false },
  { name: "the same backlog, all in", steps: [4, "k", 2, "?", "k", "k", "k", "k", "k"], settled: true },
  { name: "more keydowns than forwarded keys owe nothing", steps: ["k", "k", "k", 1, "?"], settled: true },
  { name: "no word from the shell", steps: ["k", "?"], settled: true },
];

describe("KeyLedger", () => {
  it.each(cases)("$name", async ({ steps, settled }) => {
    const ledger = new KeyLedger();
    let done = false;
    for (const step of steps) {
      if (typeof step === "number") ledger.mark(step);
      else if (step === "k") ledger.keydown();
      else void ledger.arrived().then(() => (done = true));
      // The last key's own input runs in its task; the wait ends after it.
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(done).toBe(settled);
  });

  it("waits while keys keep coming; gives up after a quiet second and starts afresh", async () => {
    const ledger = new KeyLedger(1000);
    ledger.mark(5);
    let done = false;
    void ledger.arrived().then(() => (done = true));
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(900);
      ledger.keydown();
    }
    expect(done).toBe(false);
    // The last two never come as keydowns.
    await vi.advanceTimersByTimeAsync(999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    let next = false;
    void ledger.arrived().then(() => (next = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(next).toBe(true);
  });
});
