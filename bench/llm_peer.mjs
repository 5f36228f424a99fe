// The reference engine's side of bench/llm.sh: llama.cpp through
// node-llama-cpp's prebuilt CPU binaries, on the same model file and the
// same prompt ids as bench/llm_chat_bench.cpp and llm_forward_bench.
//
//   node llm_peer.mjs <folder holding node_modules/> sampling <model.gguf> <threads>
//       128 tokens with the default sampling settings (temperature 0.7,
//       top-k 40, top-p 0.95, min-p 0.05, repeat penalty 1.1 over the last
//       64 tokens) and with greedy ones, median of 3 runs each:
//       "sampled greedy ratio" in tokens per second
//   node llm_peer.mjs <folder> lora <model.gguf> <threads> <adapter.gguf>
//       128 greedy tokens without and with the adapter, median of 3:
//       "plain with ratio", or "refus <message>" when the adapter is refused
//   node llm_peer.mjs <folder> turns <model.gguf> <threads>
//       the shape of llm_chat_bench's 20-turn conversation: a first prompt of
//       52 tokens, then turns of 49 new tokens each followed by 24 greedy
//       ones; the wait for the first token of turns 2 and 20 (median of 5
//       tries from the same state): "turn2_ms turn20_ms ratio"
//
// Tokens per second count the generated tokens over the whole call, prompt
// included, as GenerationResult.tokensPerSecond does on our side.
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, mode, file, threadArg, adapter] = process.argv.slice(2);
const threads = Number(threadArg);
const require = createRequire(resolve(folder) + "/");
const { getLlama, LlamaLogLevel } = await import(pathToFileURL(require.resolve("node-llama-cpp")).href);
const llama = await getLlama({ gpu: false, build: "never", logLevel: LlamaLogLevel.error });
const model = await llama.loadModel({ modelPath: file });

const prompt = [1, 72, 101, 108, 108, 111];
const count = 128;

const defaults = {
  temperature: 0.7,
  topK: 40,
  topP: 0.95,
  minP: 0.05,
  seed: 1,
};
const greedy = { temperature: 0 };

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// One generation of `count` tokens in a fresh sequence; tokens per second.
async function run(context, settings, penalised) {
  const sequence = context.getSequence();
  const history = [];
  const options = { ...settings };
  if (penalised)
    options.repeatPenalty = { punishTokens: () => history.slice(-64), maxPunishTokens: 64, penalty: 1.1 };
  const t0 = performance.now();
  let n = 0;
  for await (const t of sequence.evaluate(prompt, options)) {
    history.push(t);
    if (++n >= count) break;
  }
  const seconds = (performance.now() - t0) / 1000;
  sequence.dispose();
  return n / seconds;
}

async function series(context, settings, penalised) {
  await run(context, settings, penalised); // warm the caches and threads
  const v = [];
  for (let i = 0; i < 3; ++i) v.push(await run(context, settings, penalised));
  return median(v);
}

if (mode === "sampling") {
  // The two settings in turns, as llm_chat_bench runs them, so that a
  // change in the machine's load hits both alike.
  const context = await model.createContext({ contextSize: 256, batchSize: 32, threads });
  await run(context, greedy, false);
  const sampledRuns = [], greedyRuns = [];
  for (let i = 0; i < 3; ++i) {
    sampledRuns.push(await run(context, defaults, true));
    greedyRuns.push(await run(context, greedy, false));
  }
  const sampled = median(sampledRuns), plain = median(greedyRuns);
  console.log(`${sampled.toFixed(2)} ${plain.toFixed(2)} ${(sampled / plain).toFixed(4)}`);
  await context.dispose();
} else if (mode === "lora") {
  const plainContext = await model.createContext({ contextSize: 256, batchSize: 32, threads });
  const plain = await series(plainContext, greedy, false);
  await plainContext.dispose();
  let withRate;
  try {
    const loraContext = await model.createContext({ contextSize: 256, batchSize: 32, threads, lora: adapter });
    withRate = await series(loraContext, greedy, false);
    await loraContext.dispose();
  } catch (e) {
    console.log("refus " + String(e.message).replace(/\s+/g, " "));
    process.exit(0);
  }
  console.log(`${plain.toFixed(2)} ${withRate.toFixed(2)} ${(withRate / plain).toFixed(4)}`);
} else if (mode === "turns") {
  const context = await model.createContext({ contextSize: 2048, batchSize: 512, threads });
  const sequence = context.getSequence();
  const ids = (n, salt) => Array.from({ length: n }, (_, i) => 100 + ((i * 37 + salt * 11) % 500));
  // Evaluates the turn's tokens and 24 generated ones; milliseconds to the
  // first generated token.
  async function turn(tokens) {
    const t0 = performance.now();
    let first = 0, n = 0;
    for await (const t of sequence.evaluate(tokens, greedy)) {
      if (n === 0) first = performance.now() - t0;
      if (++n >= 24) break;
    }
    return first;
  }
  const latency = [];
  for (let k = 1; k <= 20; ++k) {
    const tokens = k === 1 ? [1, ...ids(51, k)] : ids(49, k);
    const past = sequence.nextTokenIndex;
    const tries = k === 2 || k === 20 ? 5 : 1;
    const waits = [];
    for (let i = 0; i < tries; ++i) {
      if (i > 0) await sequence.eraseContextTokenRanges([{ start: past, end: sequence.nextTokenIndex }]);
      waits.push(await turn(tokens));
    }
    latency.push(median(waits));
  }
  console.log(`${latency[1].toFixed(1)} ${latency[19].toFixed(1)} ${(latency[19] / latency[1]).toFixed(3)}`);
  await context.dispose();
} else {
  console.error("usage : see the head of llm_peer.mjs");
  process.exit(2);
}
await model.dispose();
