#!/usr/bin/env node
// Runs a folder's RUN.BAT under DOSBox-X (the emulators package's WebAssembly build), headless,
// and writes the folder's files back when the batch file is done.
//
//   node run.js FOLDER < job.json > result.json
//
// The job: {"conf": dosbox-x.conf text, "done": the file the batch file writes last,
//           "started": the file it writes just before the command,
//           "keys": [[seconds after "started" appears, [key codes]], ...],
//           "timeout": seconds, "screenshot": a path for the screen's last frame as RGBA, or null}
// The result: {"finished": whether "done" appeared in time, "running_before_keys": for each entry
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

// Through the folder's listing: a failed fsReadFile leaves the name pending, and the next read of
// it is refused.
async function exists(ci, name) {
  const tree = await ci.fsTree();
  return (tree.nodes || []).some((node) => node.name.toUpperCase() === name);
}

async function waitFor(ci, name, deadline) {
  while (Date.now() < deadline) {
    if (await exists(ci, name)) return true;
    await sleep(100);
  }
  return false;
}

async function main() {
  const folder = process.argv[2];
  const job = JSON.parse(fs.readFileSync(0, "utf8"));
  const entries = [job.conf];
  for (const name of fs.readdirSync(folder)) {
    const file = path.join(folder, name);
    if (fs.statSync(file).isFile()) entries.push({ path: name, contents: fs.readFileSync(file) });
  }
  const deadline = Date.now() + job.timeout * 1000;
  const ci = await emulators.dosboxXNode(entries);
  let stdout = "";
  ci.events().onStdout((text) => {
    stdout += text;
  });
  const result = { finished: false, running_before_keys: [] };
  if (job.keys.length) {
    if (!(await waitFor(ci, job.started, deadline))) throw new Error(`the batch file never wrote ${job.started}`);
    const started = Date.now();
    for (const [seconds, codes] of job.keys) {
      await sleep(Math.max(0, started + seconds * 1000 - Date.now()));
      result.running_before_keys.push(!(await exists(ci, job.done)));
      for (const code of codes) {
        ci.simulateKeyPress(code);
        await sleep(50);
      }
    }
  }
  result.finished = await waitFor(ci, job.done, deadline);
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

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
