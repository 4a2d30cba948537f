// Decoder throughput beside Node's own v8.deserialize on the same corpus:
// values of the subset the inspector reads, serialized by Node, each with
// its expected rendering (tests/unit/durable_objects/fixtures/v8_render.mjs),
// plus values outside the subset, which must be refused ("error").
// Usage: node bench/v8_decoder_vs_node.mjs [build dir]
import { serialize, deserialize } from "node:v8";
import { writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { render } from "../tests/unit/durable_objects/fixtures/v8_render.mjs";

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
const values = Array.from({ length: 20000 }, (_, i) => (i % 100 === 0 ? outside[(i / 100) % 5] : value(0)));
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

const rounds = 20;
let sink = 0;
const start = process.hrtime.bigint();
for (let r = 0; r < rounds; r++) for (const bytes of serialized) sink += deserialize(bytes) === 0 ? 1 : 0;
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`Node v8.deserialize: ${(total * rounds / seconds / 1e6).toFixed(1).padStart(8)} MB/s  (${values.length} values, ${total} bytes, ${rounds} rounds, sink ${sink})`);
process.stdout.write(execFileSync(join(build, "bench_v8_decoder"), [`--corpus=${file}`]));
