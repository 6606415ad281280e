// The stage map extension: starts `stagetool lsp` (or the command the
// settings name) for every stage file, and asks it to show the cursor's
// cell in the stage window.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

// The server's own name for "show this place in the stage window".
const SERVER_SHOW_IN_WINDOW = 'stagetool.showInWindow';

let client;

function activate(context) {
  const [command, ...args] = vscode.workspace.getConfiguration('stagemap').get('server.command');
  client = new LanguageClient('stagemap', 'Stage map', { command, args }, {
    documentSelector: [{ scheme: 'file', language: 'stagemap' }],
  });
  context.subscriptions.push(
    vscode.commands.registerTextEditorCommand('stagemap.showInWindow', (editor) =>
      client.sendRequest('workspace/executeCommand', {
        command: SERVER_SHOW_IN_WINDOW,
        arguments: [
          client.code2ProtocolConverter.asUri(editor.document.uri),
          client.code2ProtocolConverter.asPosition(editor.selection.active),
        ],
      })));
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
