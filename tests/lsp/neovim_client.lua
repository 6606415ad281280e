-- Neovim's own language client on two stages, headless: what Neovim holds
-- of the server's answers is written as JSON to $LSP_OUT for the test.
-- $LSP_STAGE: a CR LF stage (diagnostics, an edit, a hover);
-- $LSP_LF_STAGE: an LF stage, mended by the code action and written.
local out = {}

-- The mend for LF line ends, as docs/lsp.md gives it for Neovim.
vim.lsp.commands['stagetool.crlfFileFormat'] = function(command)
  vim.bo[vim.uri_to_bufnr(command.arguments[1])].fileformat = 'dos'
end
local function finish(code)
  local f = io.open(os.getenv('LSP_OUT'), 'w')
  f:write(vim.fn.json_encode(out))
  f:close()
  vim.cmd(code == 0 and 'qall!' or 'cquit!')
end

local function attach(path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({ cmd = { os.getenv('STAGETOOL'), 'lsp' }, root_dir = vim.fn.fnamemodify(path, ':h') })
  vim.lsp.buf_attach_client(buf, id)
  return buf, vim.lsp.get_client_by_id(id)
end

local function diagnostics(buf)
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(list, { line = d.lnum, col = d.col, message = d.message, severity = d.severity })
  end
  table.sort(list, function(a, b) return a.line < b.line or (a.line == b.line and a.col < b.col) end)
  return list
end

local function wait_for_diagnostics(buf, changed_from)
  return vim.wait(10000, function()
    local now = vim.diagnostic.get(buf)
    return #now > 0 and vim.inspect(now) ~= changed_from
  end, 20)
end

local ok, err = pcall(function()
  local buf, client = attach(os.getenv('LSP_STAGE'))
  assert(wait_for_diagnostics(buf, nil), 'no diagnostics on open')
  out.encoding = client.offset_encoding
  out.fileformat = vim.bo[buf].fileformat
  out.opened = diagnostics(buf)
  local before = vim.inspect(vim.diagnostic.get(buf))
  -- The edit: row 1's first cell becomes 'y', and row 2 loses its last.
  vim.api.nvim_buf_set_text(buf, 1, 0, 1, 1, { 'y' })
  local line3 = vim.api.nvim_buf_get_lines(buf, 2, 3, true)[1]
  vim.api.nvim_buf_set_text(buf, 2, #line3 - 1, 2, #line3, { '' })
  assert(wait_for_diagnostics(buf, before), 'no diagnostics after the edit')
  out.edited = diagnostics(buf)
  vim.cmd('write')
  local hover = vim.lsp.buf_request_sync(buf, 'textDocument/hover',
    { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 1, character = 0 } }, 10000)
  out.hover = hover[client.id].result.contents.value

  local lf, lf_client = attach(os.getenv('LSP_LF_STAGE'))
  assert(wait_for_diagnostics(lf, nil), 'no diagnostics on the LF stage')
  local cause = vim.diagnostic.get(lf)[1]
  for _, d in ipairs(vim.diagnostic.get(lf)) do
    if d.message:find('LF without CR', 1, true) then cause = d end
  end
  local answers = vim.lsp.buf_request_sync(lf, 'textDocument/codeAction', {
    textDocument = { uri = vim.uri_from_bufnr(lf) },
    range = { start = { line = cause.lnum, character = cause.col }, ['end'] = { line = cause.lnum, character = cause.col } },
    context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(lf, cause.lnum) },
  }, 10000)
  for _, action in ipairs(answers[lf_client.id].result) do
    -- As vim.lsp.buf.code_action applies one.
    if action.kind == 'quickfix' then
      out.mend = action.title
      if action.edit then vim.lsp.util.apply_workspace_edit(action.edit, lf_client.offset_encoding) end
      if action.command then vim.lsp.commands[action.command.command](action.command, {}) end
    end
  end
  vim.cmd('write')
end)
if not ok then out.error = tostring(err) end
finish(ok and 0 or 1)
