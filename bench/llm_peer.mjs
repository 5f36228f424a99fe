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
//       ones; the wait for the first token of turns 2 and 20 (medians of 7
//       tries each from the same state, in alternation):
//       "turn2_ms turn20_ms ratio"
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
  // Two sequences of the same tokens, one brought to the start of turn 2,
  // the other to the start of turn 20; the two turns are then timed in
  // alternation, as llm_chat_bench does.
  const context = await model.createContext({ contextSize: 4096, batchSize: 512, threads, sequences: 2 });
  const ids = (n, salt) => Array.from({ length: n }, (_, i) => 100 + ((i * 37 + salt * 11) % 500));
  const turnTokens = (k) => (k === 1 ? [1, ...ids(51, k)] : ids(49, k));
  // Evaluates a turn's tokens and 24 generated ones; milliseconds to the
  // first generated token.
  async function turn(sequence, tokens) {
    const t0 = performance.now();
    let first = 0, n = 0;
    for await (const t of sequence.evaluate(tokens, greedy)) {
      if (n === 0) first = performance.now() - t0;
      if (++n >= 24) break;
    }
    return first;
  }
  async function prepare(measured) {
    const sequence = context.getSequence();
    for (let k = 1; k < measured; ++k) await turn(sequence, turnTokens(k));
    const past = sequence.nextTokenIndex;
    await turn(sequence, turnTokens(measured));
    return { sequence, past, tokens: turnTokens(measured) };
  }
  async function attempt(s) {
    await s.sequence.eraseContextTokenRanges([{ start: s.past, end: s.sequence.nextTokenIndex }]);
    return await turn(s.sequence, s.tokens);
  }
  const early = await prepare(2), late = await prepare(20);
  const t2 = [], t20 = [];
  for (let i = 0; i < 7; ++i) {
    t2.push(await attempt(early));
    t20.push(await attempt(late));
  }
  const a = median(t2), b = median(t20);
  console.log(`${a.toFixed(1)} ${b.toFixed(1)} ${(b / a).toFixed(3)}`);
  await context.dispose();
} else {
  console.error("usage : see the head of llm_peer.mjs");
  process.exit(2);
}
await model.dispose();
