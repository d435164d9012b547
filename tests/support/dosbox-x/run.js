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
emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");
// screenshot() builds an ImageData, which Node does not have.
globalThis.ImageData = class ImageData {
  constructor(data, width, height) {
    Object.assign(this, { data, width, height });
  }
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The batch file's progress is read from the console it mirrors, not from its files: the
// emulator's file calls from outside, made while DOS has files open, now and then make DOS's own
// close of a file at the program's end call a null function.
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
