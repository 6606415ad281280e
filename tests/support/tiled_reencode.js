// A Tiled extension whose map formats read a TMX map through Tiled's own
// reader and hand it on in another layer data format, finite or infinite:
// `tiled --export-map tmx stage.re-zlib-inf out.tmx` is Tiled writing the
// map in chunks of zlib data. The Tiled tests and the import fuzzer's seed
// writer (tests/fuzz/write_tiled_seeds.sh) both install it.
const formats = {
  xml: TileMap.XML, base64: TileMap.Base64, gzip: TileMap.Base64Gzip, zlib: TileMap.Base64Zlib,
  zstd: TileMap.Base64Zstandard, csv: TileMap.CSV,
};
for (const name in formats) {
  for (const infinite of [false, true]) {
    const id = "re-" + name + (infinite ? "-inf" : "");
    tiled.registerMapFormat(id, {
      name: id,
      extension: id,
      read: function (fileName) {
        const map = tiled.mapFormat("tmx").read(fileName);
        map.layerDataFormat = formats[name];
        if (infinite) map.infinite = true;
        return map;
      },
    });
  }
}
