// The next-token distribution llama.cpp (node-llama-cpp's prebuilt CPU
// binaries) gives after a prompt of token ids, at temperature 1 with every
// token kept: one natural logarithm of a probability per vocabulary id, in
// id order, on one line ("-inf" for a token left out), or "erreur <message>".
//
//   node llama_logits.mjs <folder holding node_modules/> <model.gguf> <vocab> <id> <id> ...
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file, vocab, ...ids] = process.argv.slice(2);
const require = createRequire(resolve(folder) + "/");
try {
  const { getLlama, LlamaLogLevel } = await import(pathToFileURL(require.resolve("node-llama-cpp")).href);
  const llama = await getLlama({ gpu: false, build: "never", logLevel: LlamaLogLevel.error });
  const model = await llama.loadModel({ modelPath: file });
  const context = await model.createContext({ contextSize: 64, threads: 1 });
  const sequence = context.getSequence();
  const options = { temperature: 1, topK: 0, topP: 1, minP: 0, seed: 1 };
  for await (const out of sequence.evaluateWithMetadata(ids.map(Number), { probabilities: true }, options)) {
    const logs = [];
    for (let id = 0; id < Number(vocab); ++id) {
      const p = out.probabilities.get(id);
      logs.push(p === undefined || p <= 0 ? "-inf" : Math.log(p).toPrecision(9));
    }
    console.log(logs.join(" "));
    break;
  }
  await context.dispose();
  await model.dispose();
} catch (e) {
  console.log("erreur " + e.message);
}
