// The reference engine's tokenizer (node-llama-cpp, vocabulary only), one
// call timed inside the process, printed as llm_tokenizer_bench does:
//   node llm_tokenizer_peer.mjs encode|decode VOCAB.gguf TEXT
import { readFileSync } from 'fs';
import { getLlama } from 'node-llama-cpp';

const [mode, vocab, file] = process.argv.slice(2);
const llama = await getLlama({ build: 'never', gpu: false, logLevel: 'error' });
const model = await llama.loadModel({ modelPath: vocab, vocabOnly: true });
const text = readFileSync(file, 'utf8');
let ids, ms;
if (mode === 'encode') {
  const t0 = performance.now();
  ids = model.tokenize(text, false);
  ms = performance.now() - t0;
} else {
  ids = model.tokenize(text, false);
  const t0 = performance.now();
  model.detokenize(ids);
  ms = performance.now() - t0;
}
console.log(`${ms.toFixed(3)} ${ids.length}`);
await model.dispose();
await llama.dispose();
