// Greedy continuation of token ids by llama.cpp (node-llama-cpp's prebuilt
// CPU binaries), for comparison with the trainable model's own generation.
//
//   node llama_greedy.mjs <folder holding node_modules/> <model.gguf> <n> <id> <id> ...
//
// Prints the n generated ids on one line, or "erreur <message>".
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file, count, ...ids] = process.argv.slice(2);
const require = createRequire(resolve(folder) + "/");
try {
  const { getLlama, LlamaLogLevel } = await import(pathToFileURL(require.resolve("node-llama-cpp")).href);
  const llama = await getLlama({ gpu: false, build: "never", logLevel: LlamaLogLevel.error });
  const model = await llama.loadModel({ modelPath: file });
  const context = await model.createContext({ contextSize: 64, threads: 1 });
  const sequence = context.getSequence();
  const out = [];
  const tokens = ids.map(Number);
  for await (const t of sequence.evaluate(tokens, { temperature: 0 })) {
    out.push(t);
    if (out.length >= Number(count)) break;
  }
  console.log(out.join(" "));
  await context.dispose();
  await model.dispose();
} catch (e) {
  console.log("erreur " + e.message);
}
