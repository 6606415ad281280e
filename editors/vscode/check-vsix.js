// Checks a .vsix unpacked into the folder given: the manifest packed is
// this folder's, declares the language for mapdata.txt, the command and
// the server command, and every module the extension needs is inside,
// down to the dependencies of its dependencies. One line on stderr for
// each fault; status 1 if there is any.
const fs = require('fs');
const path = require('path');

const root = path.join(process.argv[2], 'extension');
const faults = [];
const need = (ok, fault) => ok || faults.push(fault);

const packed = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const source = JSON.parse(fs.readFileSync(path.join(__dirname, 'package.json'), 'utf8'));
need(JSON.stringify(packed.contributes) === JSON.stringify(source.contributes), 'the packed manifest is not this one');
const language = (packed.contributes.languages || []).find((l) => l.id === 'stagemap');
need(language && language.filenames.includes('mapdata.txt'), 'no language stagemap for mapdata.txt');
const command = (packed.contributes.commands || []).find((c) => c.command === 'stagemap.showInWindow');
need(command && command.title === 'Show in stage window', 'no command "Show in stage window"');
const server = packed.contributes.configuration.properties['stagemap.server.command'];
need(server && JSON.stringify(server.default) === '["stagetool","lsp"]', 'the server command is not stagetool lsp');
need(fs.existsSync(path.join(root, packed.main)), `the main file ${packed.main} is missing`);
need(fs.existsSync(path.join(process.argv[2], 'extension.vsixmanifest')), 'extension.vsixmanifest is missing');

// Every require of the extension, and every dependency of each package
// inside, resolves within the package.
const resolves = (name, from) => {
  try {
    return require.resolve(name, { paths: [from] }).startsWith(root);
  } catch {
    return false;
  }
};
const main = fs.readFileSync(path.join(root, packed.main), 'utf8');
for (const [, name] of main.matchAll(/require\('([^']+)'\)/g)) {
  if (name !== 'vscode') need(resolves(name, root), `the extension's ${name} is not inside`);
}
// The package folders under a node_modules folder, scoped ones and
// nested node_modules included.
const packagesIn = (modules) =>
  fs.existsSync(modules)
    ? fs.readdirSync(modules).flatMap((name) => {
        const folder = path.join(modules, name);
        if (name.startsWith('@')) return packagesIn(folder);
        if (!fs.existsSync(path.join(folder, 'package.json'))) return [];
        return [folder, ...packagesIn(path.join(folder, 'node_modules'))];
      })
    : [];
need(fs.existsSync(path.join(root, 'node_modules', 'vscode-languageclient')), 'vscode-languageclient is not inside');
// Node's own lookup of a package from `folder`: its node_modules, then
// each folder's above it, within the extension.
const installed = (name, folder) => {
  for (let dir = folder; dir.startsWith(root); dir = path.dirname(dir)) {
    if (fs.existsSync(path.join(dir, 'node_modules', name, 'package.json'))) return true;
  }
  return false;
};
for (const folder of packagesIn(path.join(root, 'node_modules'))) {
  const deps = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8')).dependencies || {};
  for (const dep of Object.keys(deps)) {
    need(installed(dep, folder), `${dep}, which ${path.basename(folder)} needs, is not inside`);
  }
}
need(!fs.existsSync(path.join(root, 'node_modules', '@vscode', 'vsce')), 'the packager itself was packed');

for (const fault of faults) console.error(`package-vscode: ${fault}`);
process.exit(faults.length === 0 ? 0 : 1);
