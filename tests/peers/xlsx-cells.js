#!/usr/bin/env node
// Independent reader and writer of workbooks for the spreadsheet tests.
//   node xlsx-cells.js read FILE SHEET    prints {"sheets": [...], "cells": {"A1": {"type", "value"}, ...}} as JSON
//   node xlsx-cells.js write FILE LAYOUT    reads {"sheet", "sharedStrings", "rows": [[cell, ...], ...]} from LAYOUT;
//                                         a cell is null (left empty), a string, a number, a boolean or
//                                         {"rich": ["run", ...]} (rich text: inline when strings are not shared)
'use strict';
const ExcelJS = require('exceljs');

const typeNames = Object.fromEntries(Object.entries(ExcelJS.ValueType).map(([k, v]) => [v, k]));

async function read(file, sheetName) {
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(file);
  const out = {sheets: wb.worksheets.map(ws => ws.name), cells: {}};
  const ws = wb.getWorksheet(sheetName);
  if (ws) {
    ws.eachRow({includeEmpty: false}, row => {
      row.eachCell({includeEmpty: false}, cell => {
        let value = cell.value;
        if (value && value.richText) value = value.richText.map(r => r.text).join('');
        out.cells[cell.address] = {type: typeNames[cell.type], value};
      });
    });
  }
  process.stdout.write(JSON.stringify(out));
}

function cellValue(v) {
  return v && typeof v === 'object' && v.rich ? {richText: v.rich.map(text => ({text}))} : v;
}

// Shared strings through the ordinary writer; without them through the streaming writer, which writes plain strings
// as "str" cells and rich text as inline strings.
async function write(file, layoutFile) {
  const layout = JSON.parse(require('fs').readFileSync(layoutFile, 'utf8'));
  const shared = layout.sharedStrings !== false;
  const wb = shared ? new ExcelJS.Workbook() : new ExcelJS.stream.xlsx.WorkbookWriter({filename: file, useSharedStrings: false});
  const ws = wb.addWorksheet(layout.sheet || 'Sheet1');
  layout.rows.forEach((cells, r) => {
    const row = ws.getRow(r + 1);
    cells.forEach((v, c) => {
      if (v !== null) row.getCell(c + 1).value = cellValue(v);
    });
    if (!shared) row.commit();
  });
  if (shared) {
    await wb.xlsx.writeFile(file);
  } else {
    await ws.commit();
    await wb.commit();
  }
}

const [cmd, file, arg] = process.argv.slice(2);  // arg: the sheet to read, or the layout to write
(cmd === 'read' ? read(file, arg) : cmd === 'write' ? write(file, arg) : Promise.reject(new Error('usage')))
  .catch(e => {
    process.stderr.write(String(e && e.stack || e) + '\n');
    process.exit(1);
  });
