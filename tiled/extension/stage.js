// Tiled extension: opens a stage's map text (media/mapdata.txt) as a Tiled map and writes it back byte for
// byte, as the same map `stagetool export` makes: tileset stagetiles.tsx, a locked background layer under
// the stage layer, and the map properties lineCount and finalCrLf. Enable it with
//   ln -s /usr/share/stageview/tiled/stage.js ~/.config/tiled/extensions/
"use strict";

const STAGE_TILESET = "stagetiles";
const STAGE_TILESET_FILE = "stagetiles.tsx";
const STAGE_LAYER = "stage";
const CR = 0x0d;
const LF = 0x0a;
const LAST_BYTE = 255;
const BLACK_GID = 257;  // the opaque tile under the stage: byte b is gid b + 1
const MIN_WIDTH = 32;   // the viewer's window, in cells
const MIN_HEIGHT = 12;  // the rows the viewer reads
// The bounds stagetool export and import keep: the largest map a stage makes, and the file it comes from.
const MAX_LINES = 65536;
const MAX_LINE_CELLS = 65536;
const MAX_CELLS = 1 << 20;
const MAX_FILE_BYTES = 32 * 1024 * 1024;

// The folder this file really lives in (through the link in Tiled's extensions folder), where the
// installed copy of the tileset is.
const extensionFolder = (function () {
  try {
    throw new Error();
  } catch (here) {
    const found = /file:\/\/(\/.*):\d+/.exec(String(here.stack).split("\n")[0]);
    return found ? FileInfo.path(FileInfo.canonicalPath(decodeURIComponent(found[1]))) : "";
  }
})();

// Tiled's console shows tiled.warn/error; a command-line run (tiled --export-map) shows only console's.
function report(message, isError) {
  if (isError) {
    tiled.error(message);
    console.error(message);
  } else {
    tiled.warn(message);
    console.warn(message);
  }
}

// A cause the stage text cannot hold, reported instead of writing.
class Refusal extends Error {}

// Whether the name leads to a regular file: a FIFO blocks the open and a device such as /dev/zero never ends.
// The script API has no stat, but a folder's listing of files (without links and system entries) holds
// regular files only.
function isRegularFile(fileName) {
  const target = FileInfo.canonicalPath(fileName);
  return target !== "" && File.directoryEntries(FileInfo.path(target), File.Files | File.NoSymLinks | File.Hidden)
                              .includes(FileInfo.fileName(target));
}

// At most one byte past the limit is read, whatever the file claims its size is.
function readBytes(fileName) {
  if (File.exists(fileName) && !isRegularFile(fileName)) {
    throw new Error(`${fileName}: not a regular file, so not a stage`);
  }
  const file = new BinaryFile(fileName, BinaryFile.ReadOnly);
  try {
    const bytes = new Uint8Array(file.read(MAX_FILE_BYTES + 1));
    if (bytes.length > MAX_FILE_BYTES) {
      throw new Error(`${fileName}: larger than ${MAX_FILE_BYTES} bytes, too large for a stage`);
    }
    return bytes;
  } finally {
    file.close();
  }
}

function mapSizeOf(longest, lineCount) {
  return {width: Math.max(longest, MIN_WIDTH), height: Math.max(lineCount, MIN_HEIGHT)};
}

// Where the line from `start` ends: at its CR LF, else at the end of the bytes, but never further than one
// byte past `widest` cells, which is enough to refuse it.
function lineEnd(bytes, start, widest) {
  const window = bytes.subarray(start, start + widest + 2);
  for (let cr = window.indexOf(CR); cr >= 0; cr = window.indexOf(CR, cr + 1)) {
    if (window[cr + 1] === LF) return start + cr;
  }
  return Math.min(bytes.length, start + widest + 1);
}

// The file's lines: it is cut at each CR LF pair only, so a lone CR or LF is a byte of its line. A file
// that ends in CR LF has no empty line after it; an empty file has no line at all. The cut stops as soon
// as the lines make a larger map than stagetool export makes, so a file of many short lines (or of one
// endless line) costs no more than the largest map.
function splitLines(fileName, bytes) {
  const lines = [];
  let longest = 0;
  let start = 0;
  while (start < bytes.length) {
    const widest = Math.min(MAX_LINE_CELLS, Math.floor(MAX_CELLS / mapSizeOf(0, lines.length + 1).height));
    const end = lineEnd(bytes, start, widest);
    lines.push(bytes.subarray(start, end));
    longest = Math.max(longest, end - start);
    const {width, height} = mapSizeOf(longest, lines.length);
    if (width > MAX_LINE_CELLS || height > MAX_LINES || width * height > MAX_CELLS) {
      throw new Error(`${fileName}: too large for a map: at least ${width} x ${height} cells ` +
                      `(at most ${MAX_LINE_CELLS} a line, ${MAX_CELLS} in all)`);
    }
    start = end + 2;
  }
  return {lines, longest, finalCrLf: bytes.length > 0 && start === bytes.length};
}

function escapeXml(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function csvRows(width, height, gidAt) {
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const row = [];
    for (let x = 0; x < width; ++x) row.push(gidAt(x, y));
    rows.push(row.join(","));
  }
  return rows.join(",\n");
}

function tileLayerXml(id, name, width, height, attributes, gidAt) {
  return ` <layer id="${id}" name="${name}" width="${width}" height="${height}"${attributes}>\n` +
         `  <data encoding="csv">\n${csvRows(width, height, gidAt)}\n</data>\n </layer>\n`;
}

// The stage as a TMX document, for Tiled's own reader to make the map from.
function stageMapXml(stage, {width, height}, tilesetPath) {
  const stageGid = (x, y) => (y < stage.lines.length && x < stage.lines[y].length ? stage.lines[y][x] + 1 : 0);
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
         `<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" ` +
         `width="${width}" height="${height}" tilewidth="25" tileheight="25" infinite="0" nextlayerid="3" ` +
         `nextobjectid="1">\n` +
         ` <properties>\n` +
         `  <property name="finalCrLf" type="bool" value="${stage.finalCrLf}"/>\n` +
         `  <property name="lineCount" type="int" value="${stage.lines.length}"/>\n` +
         ` </properties>\n` +
         ` <tileset firstgid="1" source="${escapeXml(tilesetPath)}"/>\n` +
         tileLayerXml(1, "background", width, height, ' locked="1"', () => BLACK_GID) +
         tileLayerXml(2, STAGE_LAYER, width, height, "", stageGid) + "</map>\n";
}

// The stage's own tileset beside it; else the copy installed with this extension.
function tilesetFor(fileName) {
  // Absolute, as the map is read from a scratch file elsewhere; a link to the stage is looked beside.
  const beside = FileInfo.joinPaths(FileInfo.canonicalPath(FileInfo.path(fileName)), STAGE_TILESET_FILE);
  if (File.exists(beside)) return beside;
  const installed = FileInfo.joinPaths(extensionFolder, STAGE_TILESET_FILE);
  if (extensionFolder !== "" && File.exists(installed)) {
    report(`${fileName}: no ${STAGE_TILESET_FILE} beside it, so the map uses ${installed} ` +
               `(\`stagetool export\` writes one beside the stage)`,
           false);
    return installed;
  }
  throw new Error(`${fileName}: no ${STAGE_TILESET_FILE} beside it nor beside the extension ` +
                  `(\`stagetool export\` writes one beside the stage)`);
}

// Tiled's own settings folder, which is the user's and always there, holds a scratch folder for each map
// read, named for the Tiled process that reads it.
const SETTINGS_FOLDER = FileInfo.path(tiled.extensionsPath);
const SCRATCH_PREFIX = "stageview-open-";
const SCRATCH_OWNER = /^stageview-open-(\d+)-/;
const TILED_PID = (/^\/proc\/(\d+)$/.exec(FileInfo.canonicalPath("/proc/self")) || [])[1] || "0";

// The scratch map holds the stage, which others must not read even for a moment. The script API can set no
// file mode (and a file it makes is as umask leaves it), so the map goes into a folder that mkdir makes
// 0700 from the start.
function makeScratchFolder() {
  const folder = FileInfo.joinPaths(SETTINGS_FOLDER,
                                    `${SCRATCH_PREFIX}${TILED_PID}-${Date.now()}-${Math.floor(Math.random() * 1e9)}`);
  const mkdir = new Process();
  try {
    mkdir.exec("mkdir", ["-m", "700", folder]);
  } catch (cause) {
    throw new Error(`cannot make the scratch folder ${folder}: ${mkdir.readStdErr().trim() || cause.message}`);
  }
  return folder;
}

// A signal ends Tiled with no call into a script, so a read it interrupts leaves its scratch folder; the next
// Tiled removes the folders of processes that no longer run. Without /proc no process can be told ended.
function removeStaleScratch() {
  if (TILED_PID === "0") return;
  for (const name of File.directoryEntries(SETTINGS_FOLDER, File.AllEntries | File.NoDotAndDotDot | File.Hidden)) {
    const owner = SCRATCH_OWNER.exec(name);
    if (owner && !File.exists(`/proc/${owner[1]}`)) File.remove(FileInfo.joinPaths(SETTINGS_FOLDER, name));
  }
}

function readStage(fileName) {
  const stage = splitLines(fileName, readBytes(fileName));
  const xml = stageMapXml(stage, mapSizeOf(stage.longest, stage.lines.length), tilesetFor(fileName));
  const folder = makeScratchFolder();
  try {
    const scratch = FileInfo.joinPaths(folder, "stage.tmx");
    const file = new TextFile(scratch, TextFile.WriteOnly);
    file.write(xml);
    file.commit();
    return tiled.mapFormat("tmx").read(scratch);
  } finally {
    File.remove(folder);
  }
}

function stageLayerOf(map) {
  for (let i = 0; i < map.layerCount; ++i) {
    const layer = map.layerAt(i);
    if (layer.isTileLayer && layer.name === STAGE_LAYER) return layer;
  }
  throw new Refusal(`no tile layer named "${STAGE_LAYER}": its cells are the stage's bytes`);
}

// Tile ids are read through cells: a tile's tileset can read as null partway through a large layer in
// Tiled 1.8, so the tilesets are checked once, for the whole map.
function checkTilesets(map) {
  const other = map.usedTilesets().find((tileset) => tileset.name !== STAGE_TILESET);
  if (other) {
    throw new Refusal(`the map uses tiles of tileset "${other.name}": the stage text holds only ` +
                      `${STAGE_TILESET}'s tiles 0 to ${LAST_BYTE}, one byte each`);
  }
}

function cellName(x, y) {
  return `cell ${x},${y} (line ${y + 1}, column ${x + 1})`;
}

// The byte a cell holds, or -1 for an empty cell.
function cellByte(layer, x, y) {
  const cell = layer.cellAt(x, y);
  if (cell.empty) return -1;
  if (cell.flippedHorizontally || cell.flippedVertically || cell.flippedAntiDiagonally ||
      cell.rotatedHexagonal120) {
    throw new Refusal(`${cellName(x, y)} of layer "${STAGE_LAYER}" is flipped or rotated: ` +
                      `the stage text holds bytes only`);
  }
  if (cell.tileId > LAST_BYTE) {
    throw new Refusal(`${cellName(x, y)} of layer "${STAGE_LAYER}" holds tile ${cell.tileId}: ` +
                      `only tiles 0 to ${LAST_BYTE} are bytes of the stage text`);
  }
  return cell.tileId;
}

// The bytes of one row: its cells up to the first empty one, which must be followed by no other.
function rowBytes(layer, y, width) {
  const bytes = [];
  let firstEmpty = -1;
  for (let x = 0; x < width; ++x) {
    const byte = cellByte(layer, x, y);
    if (byte < 0) {
      if (firstEmpty < 0) firstEmpty = x;
    } else if (firstEmpty >= 0) {
      throw new Refusal(`${cellName(x, y)} of layer "${STAGE_LAYER}" follows the empty ${cellName(firstEmpty, y)}: ` +
                        `a line of the stage text cannot hold a gap`);
    } else {
      bytes.push(byte);
    }
  }
  return bytes;
}

function mapProperty(map, name, type, fallback) {
  const value = map.property(name);
  if (value === undefined) return fallback;
  if (typeof value !== type || (type === "number" && !(Number.isInteger(value) && value >= 0 && value <= MAX_LINES))) {
    throw new Refusal(`map property ${name} is ${JSON.stringify(value)}, not ` +
                      (type === "number" ? `a line count from 0 to ${MAX_LINES}` : "true or false"));
  }
  return value;
}

// The stage text of a map, as stagetool import writes it: lineCount lines (more when a tile lies below
// them), each ended with CR LF but the last when finalCrLf is false. A map without these properties
// (made in Tiled) gives its rows, each ended with CR LF.
function stageText(map) {
  const layer = stageLayerOf(map);
  if (map.infinite) throw new Refusal(`the map is infinite: make it fixed-size (Map > Map Properties)`);
  checkTilesets(map);
  const rows = [];
  for (let y = 0; y < layer.height; ++y) rows.push(rowBytes(layer, y, layer.width));
  const lastUsed = rows.reduce((last, row, y) => (row.length > 0 ? y : last), -1);
  const lineCount = Math.max(mapProperty(map, "lineCount", "number", rows.length), lastUsed + 1);
  const finalCrLf = mapProperty(map, "finalCrLf", "boolean", true);
  const text = [];
  for (let y = 0; y < lineCount; ++y) {
    if (y < rows.length) text.push(...rows[y]);
    if (y + 1 < lineCount || finalCrLf) text.push(CR, LF);
  }
  return Uint8Array.from(text);
}

function writeStage(map, fileName) {
  let text;
  try {
    text = stageText(map);
  } catch (cause) {
    if (!(cause instanceof Refusal)) throw cause;
    const message = `${fileName}: cannot write the map as a stage: ${cause.message}`;
    report(message, true);
    return message;
  }
  const file = new BinaryFile(fileName, BinaryFile.WriteOnly);
  file.write(text.buffer);
  file.commit();
  return undefined;
}

try {
  removeStaleScratch();
} catch (cause) {
  report(`stageview stage: cannot remove stale scratch folders in ${SETTINGS_FOLDER}: ${cause.message}`, false);
}

tiled.registerMapFormat("stageview stage", {
  name: "stageview stage",
  extension: "txt",
  read: readStage,
  write: writeStage,
});
