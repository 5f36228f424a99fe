// Reads a GGUF file with the two JS readers the writer's tests compare
// with, @huggingface/gguf and hyllama, and prints what each one found in
// one plain form, so that a test can compare it with what was written:
//
//   == <reader>
//   header <version> <tensor count>
//   kv <key> <kind> <value>       (kind "-" where the reader gives none)
//   tensor <name> <dims,...> <type> <offset>
//
// Values: integers in decimal, other numbers as the hex of their float64
// bits, strings as the hex of their bytes in the file (s:...), booleans b:0/b:1,
// arrays [v v ...]. A reader that fails prints "erreur <message>".
//
//   node js_readers.mjs <folder holding node_modules/> <file.gguf>
import { createRequire } from "node:module";
import { openSync, readSync, closeSync, fstatSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file] = process.argv.slice(2);
const require = createRequire(resolve(folder) + "/");

// enc is how the reader turned a string's bytes into characters: UTF-8,
// or one character per byte (hyllama), which "latin1" gives back whole.
function value(v, enc) {
  if (Array.isArray(v)) return "[" + v.map((e) => value(e, enc)).join(" ") + "]";
  if (typeof v === "bigint") return String(v);
  if (typeof v === "boolean") return v ? "b:1" : "b:0";
  if (typeof v === "string") return "s:" + Buffer.from(v, enc).toString("hex");
  if (typeof v === "number") {
    if (Number.isInteger(v)) return String(v);
    const b = Buffer.alloc(8);
    b.writeDoubleBE(v);
    return "f:" + b.toString("hex");
  }
  return "?" + typeof v;
}

function print(name, metadata, kinds, tensors, typeField, enc) {
  const lines = ["== " + name];
  const m = { ...metadata };
  // The header's fields come first, under names that differ between readers.
  lines.push(`header ${m.version} ${m.tensor_count ?? m.tensorCount}`);
  for (const k of ["version", "tensor_count", "tensorCount", "kv_count", "kvCount"]) delete m[k];
  for (const [k, v] of Object.entries(m)) lines.push(`kv ${k} ${kinds ? kinds[k].type : "-"} ${value(v, enc)}`);
  for (const t of tensors)
    lines.push(`tensor ${t.name} ${t.shape.map(String).join(",")} ${t[typeField]} ${t.offset}`);
  console.log(lines.join("\n"));
}

try {
  const { gguf } = require("@huggingface/gguf");
  const r = await gguf(file, { allowLocalFile: true, typedMetadata: true });
  print("@huggingface/gguf", r.metadata, r.typedMetadata, r.tensorInfos, "dtype", "utf8");
} catch (e) {
  console.log("== @huggingface/gguf\nerreur " + e.message);
}

try {
  const { ggufMetadata } = await import(pathToFileURL(require.resolve("hyllama")).href);
  const fd = openSync(file, "r");
  const buf = new Uint8Array(fstatSync(fd).size);
  readSync(fd, buf, 0, buf.length, 0);
  closeSync(fd);
  const r = ggufMetadata(buf.buffer);
  print("hyllama", r.metadata, null, r.tensorInfos, "type", "latin1");
} catch (e) {
  console.log("== hyllama\nerreur " + e.message);
}
