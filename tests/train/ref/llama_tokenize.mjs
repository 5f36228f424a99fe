// llama.cpp's encoding (node-llama-cpp's prebuilt CPU binaries) of each
// line of a text file with the vocabulary of a model file, special texts
// not recognised, no beginning-of-sequence token:
//
//   node llama_tokenize.mjs <folder holding node_modules/> <model.gguf> <lines.txt>
//
// Prints one line of ids per input line, or "erreur <message>".
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file, linesFile] = process.argv.slice(2);
const require = createRequire(resolve(folder) + "/");
try {
  const { getLlama, LlamaLogLevel } = await import(pathToFileURL(require.resolve("node-llama-cpp")).href);
  const llama = await getLlama({ gpu: false, build: "never", logLevel: LlamaLogLevel.error });
  const model = await llama.loadModel({ modelPath: file, vocabOnly: true });
  const lines = readFileSync(linesFile, "utf8").split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  const out = lines.map((l) => Array.from(model.tokenize(l, false)).join(" "));
  process.stdout.write(out.join("\n") + "\n");
  await model.dispose();
  await llama.dispose();
} catch (e) {
  console.log("erreur " + e.message);
}
