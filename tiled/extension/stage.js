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

function readBytes(fileName) {
  const file = new BinaryFile(fileName, BinaryFile.ReadOnly);
  if (file.size > MAX_FILE_BYTES) {
    file.close();
    throw new Error(`${fileName}: larger than ${MAX_FILE_BYTES} bytes, too large for a stage`);
  }
  const bytes = new Uint8Array(file.readAll());
  file.close();
  return bytes;
}

// The file's lines: it is cut at each CR LF pair only, so a lone CR or LF is a byte of its line. A file
// that ends in CR LF has no empty line after it; an empty file has no line at all.
function splitLines(bytes) {
  const lines = [];
  let start = 0;
  for (let i = 0; i + 1 < bytes.length; ++i) {
    if (bytes[i] === CR && bytes[i + 1] === LF) {
      lines.push(bytes.subarray(start, i));
      start = i + 2;
      ++i;
    }
  }
  const finalCrLf = bytes.length > 0 && start === bytes.length;
  if (start < bytes.length) lines.push(bytes.subarray(start));
  return {lines, finalCrLf};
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

function mapSize(fileName, stage) {
  const longest = stage.lines.reduce((most, line) => Math.max(most, line.length), 0);
  const width = Math.max(longest, MIN_WIDTH);
  const height = Math.max(stage.lines.length, MIN_HEIGHT);
  if (width > MAX_LINE_CELLS || height > MAX_LINES || width * height > MAX_CELLS) {
    throw new Error(`${fileName}: too large for a map: ${width} x ${height} cells ` +
                    `(at most ${MAX_LINE_CELLS} a line, ${MAX_CELLS} in all)`);
  }
  return {width, height};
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

// A scratch file in Tiled's own settings folder, which is the user's and always there.
function scratchMapPath() {
  const unique = `${Date.now()}-${Math.floor(Math.random() * 1e9)}`;
  return FileInfo.joinPaths(FileInfo.path(tiled.extensionsPath), `stageview-open-${unique}.tmx`);
}

function readStage(fileName) {
  const stage = splitLines(readBytes(fileName));
  const xml = stageMapXml(stage, mapSize(fileName, stage), tilesetFor(fileName));
  const scratch = scratchMapPath();
  const file = new TextFile(scratch, TextFile.WriteOnly);
  file.write(xml);
  file.commit();
  try {
    return tiled.mapFormat("tmx").read(scratch);
  } finally {
    File.remove(scratch);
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

tiled.registerMapFormat("stageview stage", {
  name: "stageview stage",
  extension: "txt",
  read: readStage,
  write: writeStage,
});
