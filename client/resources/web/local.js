// The local-upload list. The program writes params.txt beside this page; the page reads it
// every second and asks the program for things by navigating to itself with a query:
// selected_ids=<ids> reports the ticked rows, adding action=<upload|reupload|delete> and
// sponsor= starts that job for the row named in selected_ids.
'use strict';

const PARAMS_FILE = 'params.txt';
const ACTIONS = [
  { action: 'upload', text: '上传', className: 'upload' },
  { action: 'reupload', text: '重新上传', className: 'upload' },
  { action: 'delete', text: '删除', className: 'delete' },
];
const BUSY_TEXTS = { upload: '正在上传', reupload: '正在重新上传', delete: '正在删除' };

let lastText = null;
let params = {};
let rows = [];
const ticked = new Set();

function ask(query) {
  location.href = 'local.html?' + query;
}

function reportTicks() {
  ask('selected_ids=' + Array.from(ticked).join('%2C'));
}

function startJob(action, scanId) {
  ask('selected_ids=' + scanId + '&action=' + action + '&sponsor=');
}

function cell(text, className) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className)
    td.className = className;
  return td;
}

function parseRows(data) {
  if (!data)
    return [];
  try {
    const parsed = JSON.parse(data);
    return Array.isArray(parsed) ? parsed : [];
  } catch (e) {
    return [];
  }
}

function render() {
  const busy = params.work_state === 'BUSY';
  const busyId = busy ? String(params.work_id || '') : '';
  const banner = document.getElementById('banner');
  banner.textContent = busy ? (BUSY_TEXTS[params.action] || '正在处理') + '，请稍候…' : '';
  banner.classList.toggle('shown', busy);

  const ids = new Set(rows.map((row) => String(row.scan_id)));
  for (const id of Array.from(ticked))
    if (!ids.has(id))
      ticked.delete(id);

  const body = document.getElementById('rows');
  body.textContent = '';
  for (const row of rows) {
    const id = String(row.scan_id);
    const tr = document.createElement('tr');
    tr.id = 'row-' + id;
    if (id === String(params.pre_scan_id || ''))
      tr.classList.add('pre');
    if (id === busyId)
      tr.classList.add('busy');

    const check = document.createElement('input');
    check.type = 'checkbox';
    check.id = 'check-' + id;
    check.checked = ticked.has(id);
    check.addEventListener('change', () => {
      if (check.checked)
        ticked.add(id);
      else
        ticked.delete(id);
      reportTicks();
    });
    const checkCell = document.createElement('td');
    checkCell.appendChild(check);
    tr.appendChild(checkCell);

    tr.appendChild(cell(row.scourse_name));
    tr.appendChild(cell(row.sexam_name));
    tr.appendChild(cell(row.suser_name));
    tr.appendChild(cell(row.scan_amount, 'number'));
    tr.appendChild(cell(row.result_uploaded, 'number'));
    tr.appendChild(cell(row.tobe_uploaded, 'number'));
    const state = id === busyId ? BUSY_TEXTS[params.action] || '处理中'
                : row.tobe_uploaded > 0 ? '待上传' : '已上传';
    tr.appendChild(cell(state, row.tobe_uploaded > 0 ? 'waiting' : 'sent'));

    const actions = document.createElement('td');
    for (const { action, text, className } of ACTIONS) {
      const button = document.createElement('button');
      button.id = action + '-' + id;
      button.className = className;
      button.textContent = text;
      button.disabled = busy;
      button.addEventListener('click', () => startJob(action, id));
      actions.appendChild(button);
    }
    tr.appendChild(actions);
    body.appendChild(tr);
  }
  const all = document.getElementById('check-all');
  all.checked = rows.length > 0 && ticked.size === rows.length;
  all.disabled = rows.length === 0;
  document.getElementById('empty').classList.toggle('shown', rows.length === 0);
  document.body.dataset.loaded = 'true';
}

function apply(text) {
  if (text === lastText)
    return;
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return; // a file being replaced: the next read gets the whole one
  }
  const firstRead = lastText === null;
  lastText = text;
  params = parsed || {};
  rows = parseRows(params.data);
  render();
  if (firstRead && params.pre_scan_id) {
    const pre = document.getElementById('row-' + params.pre_scan_id);
    if (pre)
      pre.scrollIntoView({ block: 'center' });
  }
}

function readParams() {
  const request = new XMLHttpRequest();
  request.open('GET', PARAMS_FILE);
  request.onload = () => apply(request.responseText);
  request.send();
}

document.getElementById('check-all').addEventListener('change', (event) => {
  ticked.clear();
  if (event.target.checked)
    for (const row of rows)
      ticked.add(String(row.scan_id));
  render();
  reportTicks();
});

readParams();
setInterval(readParams, 1000);
