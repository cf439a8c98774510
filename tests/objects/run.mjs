// Runs a wasm32-wasip1 module under Node's WASI: `command FILE ARGS...`
// starts a command (its `_start`) and exits with its status; `reactor FILE`
// reads a reactor's counters before and after `_initialize` and prints them.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [mode, file, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [file, ...args], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(file));
const instance = await WebAssembly.instantiate(module, {
  wasi_snapshot_preview1: wasi.wasiImport,
});
const e = instance.exports;

if (mode === "command") {
  // The status given to `proc_exit`, or 0 when `_start` returns.
  process.exitCode = wasi.start(instance) ?? 0;
} else if (mode === "reactor") {
  const counts = () => `start-up run ${e.starts()}, initialisers run ${e.initialisers()}`;
  console.log(`before _initialize: ${counts()}`);
  wasi.initialize(instance);
  console.log(`after _initialize: ${counts()}`);
  console.log(`FIRST ${e.first()}, then ${e.first()}: ${counts()}`);
} else {
  console.error(`unknown mode ${mode}`);
  process.exitCode = 2;
}
