// llama.cpp's greedy continuation (node-llama-cpp's prebuilt CPU binaries)
// of token ids, as text: n tokens, or fewer when an end-of-generation token
// comes, detokenized by llama.cpp itself. Prints the count, then the text,
// or "erreur <message>".
//
//   node llama_greedy_text.mjs <folder holding node_modules/> <model.gguf> <n> <id> <id> ...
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
  for await (const t of sequence.evaluate(ids.map(Number), { temperature: 0 })) {
    if (model.isEogToken(t)) break;
    out.push(t);
    if (out.length >= Number(count)) break;
  }
  console.log(out.length);
  console.log(model.detokenize(out));
  await context.dispose();
  await model.dispose();
} catch (e) {
  console.log("erreur " + e.message);
}
