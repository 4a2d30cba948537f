// Reading stored values, ours beside Node's own, on the same corpus: values of
// the subset the inspector reads, 0.7 to 4.5 KB serialized (the size of a
// stored record, where the fixed cost of a call does not decide), each with
// its expected rendering (tests/unit/durable_objects/fixtures/v8_render.mjs),
// plus values outside the subset, which must be refused ("error"). Both sides
// decode and then write the JSON text the page shows: Node with
// v8.deserialize and the same rendering, ours with decode_value and to_json.
// Prints the median throughput of the rounds on each side.
// Usage: node bench/v8_decoder_vs_node.mjs [build dir]
import { serialize, deserialize } from "node:v8";
import { writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { render } from "../tests/unit/durable_objects/fixtures/v8_render.mjs";
import { median } from "./stats.mjs";

const build = process.argv[2] ?? "build";
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
const pick = (list) => list[Math.floor(rand() * list.length)];
const word = () => pick(["alpha", "béta", "gamma", "snow ☃", "日本", "z".repeat(40), "", "café"]);
function value(depth) {
  const kinds = ["undef", "null", "bool", "int", "double", "str", "date", "dense", "sparse", "obj"];
  const kind = depth > 3 ? pick(kinds.slice(0, 7)) : pick(kinds);
  switch (kind) {
    case "undef": return undefined;
    case "null": return null;
    case "bool": return rand() < 0.5;
    case "int": return Math.floor(rand() * 2e6) - 1e6;
    case "double": return (rand() - 0.5) * 10 ** Math.floor(rand() * 30 - 10);
    case "str": return word() + word();
    case "date": return new Date(Math.floor(rand() * 4e12));
    case "dense": return Array.from({ length: Math.floor(rand() * 8) }, () => value(depth + 1));
    case "sparse": { const a = new Array(Math.floor(rand() * 20) + 2); a[1] = value(depth + 1); return a; }
    default: {
      const o = {};
      for (let i = 0, n = Math.floor(rand() * 8); i < n; i++) o[word() + i] = value(depth + 1);
      return o;
    }
  }
}
const outside = [new Map([["a", 1]]), new Set([1, 2]), 123n, /re/g, new Uint8Array([1, 2])];
// A record of up to 100 fields (the inspector reads at most 101), grown
// until its serialized size reaches a target between 0.7 and 4.5 KB; a field
// that would pass 4.5 KB is left out, and a record that stays under 0.7 KB
// is made again.
function sizedValue() {
  for (;;) {
    const target = 700 + Math.floor(rand() * 3800);
    const record = {};
    for (let i = 0; i < 100; i += 1) {
      const name = `${word()}${i}`;
      record[name] = value(0);
      const size = serialize(record).length;
      if (size > 4500) delete record[name];
      if (size >= target) break;
    }
    if (serialize(record).length >= 700) return record;
  }
}
const values = Array.from({ length: 5000 }, (_, i) => (i % 100 === 0 ? outside[(i / 100) % 5] : sizedValue()));
const chunks = [];
let total = 0;
const serialized = values.map((v) => serialize(v));
serialized.forEach((bytes, i) => {
  let expected;
  try { expected = render(values[i]); } catch { expected = "error"; }
  const head = Buffer.alloc(4); head.writeUInt32LE(bytes.length);
  const text = Buffer.from(expected); const tail = Buffer.alloc(4); tail.writeUInt32LE(text.length);
  chunks.push(head, bytes, tail, text);
  total += bytes.length;
});
const file = join(mkdtempSync(join(tmpdir(), "v8-corpus-")), "corpus.bin");
writeFileSync(file, Buffer.concat(chunks));

const rounds = 15;
let sink = 0;
const perRound = [];
for (let r = 0; r < rounds; r++) {
  const start = process.hrtime.bigint();
  for (const bytes of serialized) {
    try {
      sink += render(deserialize(bytes)).length;
    } catch {
      sink += 1;
    }
  }
  perRound.push(total / (Number(process.hrtime.bigint() - start) / 1e9) / 1e6);
}
console.log(`Node v8.deserialize + rendering: ${median(perRound).toFixed(1).padStart(8)} MB/s  (median of ${rounds} rounds; ${values.length} values, ${total} bytes, sink ${sink})`);
const ours = execFileSync(join(build, "bench_v8_decoder"), [`--corpus=${file}`]).toString();
process.stdout.write(ours);
const oursRate = Number(/([\d.]+) MB\/s/.exec(ours)?.[1]);
console.log(`time ratio, ours to Node: ${(median(perRound) / oursRate).toFixed(2)} (below 1: ours is faster)`);
