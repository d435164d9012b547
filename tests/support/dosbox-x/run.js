#!/usr/bin/env node
// Runs a folder's RUN.BAT under DOSBox-X (the emulators package's WebAssembly build), headless,
// and writes the folder's files back when the batch file is done.
//
//   node run.js FOLDER < job.json > result.json
//
// The job: {"conf": dosbox-x.conf text, "done": the line the batch file writes last,
//           "started": the line it writes just before the command, both to the console,
//           "keys": [[seconds after "started" appears, [key codes]], ...],
//           "timeout": seconds, "screenshot": a path for the screen's last frame as RGBA, or null,
//           "run_for": seconds after "started" appears at which the run is ended, done or not, or null}
// The result: {"finished": whether "done" was written in time, "running_before_keys": for each entry
// of "keys", whether the batch file was still short of "done" just before they were typed,
// "stdout": the console text DOSBox-X mirrored, "width", "height" of the screenshot}.
// Every file of the emulated drive's top folder is written back into FOLDER.
"use strict";
const fs = require("fs");
const path = require("path");

// The package's entry sets globalThis.emulators and exports nothing.
require("emulators");
const emulators = globalThis.emulators;
const dist = path.dirname(require.resolve("emulators"));
emulators.pathPrefix = path.join(dist, "/");

// The emulator runs on Node's thread and yields to it now and then (an Asyncify sleep: the wasm
// stack is saved, unwound, and rewound later). Its build instruments only the functions it expects
// to be on the stack at a yield; one that is not runs on while the stack unwinds and again from its
// start when it is rewound. DOS_Terminate is such a function, yet it can reach a yield: it closes
// the ending program's files, and DOSBox-X's close of a file the program wrote asks DOS for the time
// through a nested interrupt 21h, whose emulator loop yields when the time comes. A program whose
// output is redirected to a file ends that way every time; a yield there (on a busy machine, most
// often) makes the rewind call a null function. So a yield asked for while such a function is on the
// stack is skipped, as the emulator skips one that comes soon after the last: the run goes on
// without handing Node the thread for that moment.
const UNRESUMABLE = ["DOS_Terminate("];
const SUSPENDING_IMPORTS = ["syncSleep", "_emscripten_sleep"];
// Each function of the build named by its index, as V8 writes it in a stack trace: wasm-function[N].
function unresumableFrames() {
  const symbols = fs.readFileSync(path.join(dist, "wdosbox-x.js.symbols"), "utf8");
  const frames = symbols
    .split("\n")
    .map((line) => line.split(/:(.*)/s))
    .filter(([, name]) => name && UNRESUMABLE.some((prefix) => name.startsWith(prefix)))
    .map(([index]) => `wasm-function[${index}]:`);
  if (frames.length !== UNRESUMABLE.length) throw new Error(`the emulator's symbols name no ${UNRESUMABLE.join(", ")}`);
  return frames;
}
function onUnresumableStack(frames) {
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = Infinity;
  const stack = new Error().stack;
  Error.stackTraceLimit = limit;
  return frames.some((frame) => stack.includes(frame));
}
// The emulators package loads the build's module with require(); its factory is given an
// instantiateWasm that wraps the suspending imports before the module is instantiated.
const gluePath = require.resolve(path.join(dist, "wdosbox-x.js"));
const factory = require(gluePath);
require.cache[gluePath].exports = (module) => {
  const frames = unresumableFrames();
  module.instantiateWasm = (imports, receiveInstance) => {
    const wrapped = [];
    for (const functions of Object.values(imports)) {
      for (const [key, imported] of Object.entries(functions)) {
        if (typeof imported !== "function" || !SUSPENDING_IMPORTS.includes(imported.name)) continue;
        functions[key] = (...args) => (onUnresumableStack(frames) ? undefined : imported(...args));
        wrapped.push(imported.name);
      }
    }
    if (wrapped.length !== SUSPENDING_IMPORTS.length) {
      fail(new Error(`the emulator imports ${wrapped.join(", ") || "none"} of ${SUSPENDING_IMPORTS.join(", ")}`));
    }
    WebAssembly.instantiate(fs.readFileSync(path.join(dist, "wdosbox-x.wasm")), imports)
      .then(({ instance, module: compiled }) => receiveInstance(instance, compiled))
      .catch(fail);
    return {};
  };
  return factory(module);
};
// screenshot() builds an ImageData, which Node does not have.
globalThis.ImageData = class ImageData {
  constructor(data, width, height) {
    Object.assign(this, { data, width, height });
  }
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The batch file's progress is read from the console it mirrors: its files are read only once it
// is done, when DOS has none of them open.
let stdout = "";
const written = (line) => stdout.includes(`\r\n${line}\r\n`);

async function waitFor(line, deadline) {
  while (Date.now() < deadline) {
    if (written(line)) return true;
    await sleep(50);
  }
  return false;
}

async function main() {
  const folder = process.argv[2];
  const job = JSON.parse(fs.readFileSync(0, "utf8"));
  const entries = [job.conf];
  for (const name of fs.readdirSync(folder)) {
    const file = path.join(folder, name);
    // A small file's Buffer is a view of Node's shared pool, and the emulator copies the view's
    // whole ArrayBuffer: an array of its own holds exactly the file.
    if (fs.statSync(file).isFile()) entries.push({ path: name, contents: new Uint8Array(fs.readFileSync(file)) });
  }
  const deadline = Date.now() + job.timeout * 1000;
  const ci = await emulators.dosboxXNode(entries);
  ci.events().onStdout((text) => {
    stdout += text;
  });
  const result = { finished: false, running_before_keys: [] };
  if (job.keys.length) {
    if (!(await waitFor(job.started, deadline))) throw new Error(`the batch file never wrote ${job.started}`);
    const started = Date.now();
    for (const [seconds, codes] of job.keys) {
      await sleep(Math.max(0, started + seconds * 1000 - Date.now()));
      result.running_before_keys.push(!written(job.done));
      for (const code of codes) {
        ci.simulateKeyPress(code);
        await sleep(50);
      }
    }
  }
  if (job.run_for) {
    // A run ended from outside run_for seconds after the command's start, as a person ends a
    // program that goes on; the emulator may take a while to come to the command on a busy machine.
    if (!job.keys.length && !(await waitFor(job.started, deadline))) throw new Error(`the batch file never wrote ${job.started}`);
    await sleep(job.run_for * 1000);
    result.finished = written(job.done);
  } else {
    result.finished = await waitFor(job.done, deadline);
  }
  if (job.screenshot) {
    const shot = await ci.screenshot();
    fs.writeFileSync(job.screenshot, Buffer.from(shot.data.buffer, shot.data.byteOffset, shot.data.byteLength));
    Object.assign(result, { width: shot.width, height: shot.height });
  }
  const tree = await ci.fsTree();
  for (const node of tree.nodes || []) {
    if (node.nodes === null) fs.writeFileSync(path.join(folder, node.name), await ci.fsReadFile(node.name));
  }
  result.stdout = stdout;
  process.stdout.write(JSON.stringify(result));
  // The emulator's loop keeps Node alive: end here rather than through ci.exit(), which waits on it.
  process.exit(0);
}

// Errors thrown inside the emulator's callbacks too; written at once, as process.exit() drops what
// a pipe has not taken yet, and without Node's quote of the module's one-line source.
function fail(error) {
  fs.writeSync(2, `${(error && error.stack) || error}\n`);
  process.exit(1);
}
process.on("uncaughtException", fail);
process.on("unhandledRejection", fail);
main().catch(fail);
