// A bounded in-memory list, newest entry first. The stores live as long as
// the worker module does: a reload of the dev server starts them empty.

export class BoundedLog<T> {
  private entries: T[] = [];
  private nextId = 0;

  constructor(readonly capacity: number) {}

  /** Adds an entry at the front, dropping the oldest beyond capacity. */
  add(entry: T): void {
    this.entries.unshift(entry);
    if (this.entries.length > this.capacity) this.entries.length = this.capacity;
  }

  /** Entries, newest first. */
  list(): readonly T[] {
    return this.entries;
  }

  clear(): void {
    this.entries = [];
  }

  /** A fresh id with the given prefix, unique for this module instance. */
  newId(prefix: string): string {
    this.nextId += 1;
    return `${prefix}_${this.nextId}_${Date.now()}`;
  }
}
