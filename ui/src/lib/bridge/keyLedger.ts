// WebKitGTK hands the page mouse and key events from separate queues: when
// keys come faster than the page takes them, a click typed after them can
// reach the page first. The native shell counts the keys it forwards and,
// before each button press, tells the page how many it forwarded since the
// last one; the page counts the keydowns it has seen. The difference is what
// is still on its way, and keysArrived() waits for it.

// A key the page never sees as a keydown must not hold Run forever: the wait
// ends when no key has come for this long while keys are owed.
const QUIET_MS = 1000;

export class KeyLedger {
  private owed = 0;
  private seenSinceMark = 0;
  private waiters: (() => void)[] = [];
  private quiet: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly quietMs = QUIET_MS) {}

  keydown() {
    if (this.owed === 0) {
      this.seenSinceMark += 1;
      return;
    }
    this.owed -= 1;
    // The key's own input comes after its keydown, in the same task.
    if (this.owed === 0) setTimeout(() => this.owed === 0 && this.release(), 0);
    else if (this.waiters.length > 0) this.watch();
  }

  // `forwarded` keys went to the page since the last mark.
  mark(forwarded: number) {
    this.owed = Math.max(0, this.owed + forwarded - this.seenSinceMark);
    this.seenSinceMark = 0;
    if (this.owed === 0) this.release();
  }

  arrived(): Promise<void> {
    if (this.owed === 0) return Promise.resolve();
    return new Promise((done) => {
      this.waiters.push(done);
      this.watch();
    });
  }

  private watch() {
    clearTimeout(this.quiet);
    this.quiet = setTimeout(() => {
      this.owed = 0;
      this.release();
    }, this.quietMs);
  }

  private release() {
    clearTimeout(this.quiet);
    const waiting = this.waiters;
    this.waiters = [];
    for (const done of waiting) done();
  }
}

const ledger = new KeyLedger();
let listening = false;

// Starts counting keydowns; the native transport calls it with the shell's
// hook, whose keysForwarded(n) records a mark.
export function countKeys(win: Window): (forwarded: number) => void {
  if (!listening) {
    listening = true;
    win.addEventListener("keydown", () => ledger.keydown(), true);
  }
  return (forwarded) => ledger.mark(forwarded);
}

// Resolves once every key forwarded before the latest button press is in;
// at once outside the native window.
export const keysArrived = (): Promise<void> => ledger.arrived();
