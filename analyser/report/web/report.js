"use strict";
// The report page: packet list, filter, tree, bytes, flow diagram and
// statistics over the data document in #report-data, which holds
//   strings: a table of texts; an item text is a template in which 0x01
//            stands for the item's next carried number, 0x03 for its value,
//            0x04 and a digit count for its value as "0x" and hex digits,
//            0x05 for its string value (a text starting with 0x02 is literal);
//   fields:  [filter name, label, kind, display, mask, is protocol,
//            [[value, text]...]] indexed by field id;
//   nodes:   [head, text, offset, length, value (absent for none), numbers...,
//            children...] with head = (field + 1) * 1024 + source * 8 +
//            value type and offset relative to the parent's when both lie in
//            one source; children always have smaller ids than their parent,
//            and a negative child is counted back from the node's own id;
//   frames:  [number, time, source, destination, protocol, length, info,
//            [base64 of each data source], nodes so far, top-level nodes...]
//            (a negative top-level node counted back from "nodes so far");
//   columns: the packet list's [heading, cell class], as the summary line has
//            them (--columns, -t); rows: each frame's texts in them (string
//            ids; an empty row shows the frame's own texts).
(function () {
  const D = JSON.parse(document.getElementById("report-data").textContent);
  const S = D.strings, N = D.nodes, F = D.frames, FIELDS = D.fields;
  const ROW_HEIGHT = 20;
  const VT_NONE = 0, VT_UINT = 1, VT_BOOL = 2, VT_STRING = 3, VT_BYTES = 4;
  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const SVG = "http://www.w3.org/2000/svg";
  const svg = (tag, attrs) => {
    const e = document.createElementNS(SVG, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  };

  // ---- the data ----------------------------------------------------------
  const fieldsByName = new Map();
  FIELDS.forEach((f, id) => {
    if (!fieldsByName.has(f[0])) fieldsByName.set(f[0], []);
    fieldsByName.get(f[0]).push(id);
  });
  const valueTexts = FIELDS.map((f) => {
    const m = new Map();
    for (const [v, t] of f[6]) if (!m.has(v)) m.set(v, t);
    return m;
  });
  const placeholderCount = new Map();
  function numbersIn(t) {
    let n = placeholderCount.get(t);
    if (n === undefined) {
      const s = S[t];
      n = 0;
      if (s.charCodeAt(0) !== 2) for (let i = 0; i < s.length; ++i) if (s.charCodeAt(i) === 1) ++n;
      placeholderCount.set(t, n);
    }
    return n;
  }
  const nodeField = (a) => Math.floor(a[0] / 1024) - 1;
  const nodeSource = (a) => Math.floor(a[0] / 8) % 128;
  const nodeType = (a) => a[0] % 8;
  const valueStart = (a) => (a[0] % 8 === VT_NONE ? 4 : 5);
  const childStart = (a) => valueStart(a) + numbersIn(a[1]);
  const child = (id, a, k) => (a[k] < 0 ? id + a[k] : a[k]);
  function nodeText(a) {
    const s = S[a[1]];
    if (s.charCodeAt(0) === 2) return s.slice(1);
    let k = valueStart(a), out = "";
    for (let i = 0; i < s.length; ++i) {
      const c = s.charCodeAt(i);
      if (c === 1) out += String(a[k++]);
      else if (c === 3) out += String(a[4]);
      else if (c === 4) out += "0x" + a[4].toString(16).padStart(s.charCodeAt(++i) - 48, "0");
      else if (c === 5) out += S[a[4]];
      else out += s.charAt(i);
    }
    return out;
  }
  const frameIndex = new Map();
  F.forEach((f, i) => frameIndex.set(f[0], i));
  const bytesCache = new Map();
  function sourceBytes(fi, s) {
    const key = fi * 128 + s;
    let b = bytesCache.get(key);
    if (!b) {
      const text = atob(F[fi][7][s] || "");
      b = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) b[i] = text.charCodeAt(i);
      if (bytesCache.size > 64) bytesCache.clear();
      bytesCache.set(key, b);
    }
    return b;
  }

  // Visits every item of frame fi in tree order with its absolute offset;
  // visit returns false to skip the item's children. No recursion: depth
  // comes from the data.
  function walkFrame(fi, visit) {
    const f = F[fi];
    const stack = [];
    for (let i = f.length - 1; i >= 9; --i) stack.push(f[i] < 0 ? f[8] + f[i] : f[i], 0, 0, 1);
    while (stack.length) {
      const depth = stack.pop(), parentSource = stack.pop(), parentOffset = stack.pop();
      const id = stack.pop();
      const a = N[id];
      const source = nodeSource(a);
      const offset = source === parentSource ? parentOffset + a[2] : a[2];
      if (visit(id, a, offset, source, depth) === false) continue;
      for (let i = a.length - 1, c = childStart(a); i >= c; --i)
        stack.push(child(id, a, i), offset, source, depth + 1);
    }
  }

  function valueOf(a, fi, offset, source) {
    switch (nodeType(a)) {
      case VT_UINT: return a[4];
      case VT_BOOL: return a[4] !== 0;
      case VT_STRING: return S[a[4]];
      case VT_BYTES:
        if (a[4] === -1) return sourceBytes(fi, source).subarray(offset, offset + a[3]);
        return hexToBytes(S[a[4]]);
      default: return null;
    }
  }
  function hexToBytes(h) {
    const b = new Uint8Array(h.length >> 1);
    for (let i = 0; i < b.length; ++i) b[i] = parseInt(h.substr(2 * i, 2), 16);
    return b;
  }
  const hex2 = (v) => (v < 16 ? "0" : "") + v.toString(16);
  const bytesText = (b) => Array.from(b, hex2).join(":");

  // ---- the filter language (filter.js) ---------------------------------
  const { filterFrames, ADDRESS } = makeFilter({
    fields: FIELDS, fieldsByName, frames: F, nodes: N, walkFrame, nodeField, nodeType, childStart, child,
    valueOf, sourceBytes,
  });

  // ---- packet list -----------------------------------------------------
  let rows = F.map((_, i) => i);  // indexes into F of the shown frames
  let selected = -1;              // index into F
  const packets = $("packets"), spacer = $("packets-spacer");
  const COLUMNS = D.columns || [], ROWS = D.rows || [];
  if (COLUMNS.length) {
    const head = $("list-head");
    head.textContent = "";
    for (const [heading, cls] of COLUMNS) head.appendChild(el("span", cls, heading));
  }
  function cellsOf(i) {
    const f = F[i], texts = ROWS[i];
    if (COLUMNS.length && texts && texts.length === COLUMNS.length)
      return COLUMNS.map(([, cls], k) => [cls, S[texts[k]]]);
    return [["c-no", f[0]], ["c-time", S[f[1]]], ["c-src", S[f[2]]], ["c-dst", S[f[3]]],
      ["c-proto", S[f[4]]], ["c-len", f[5]], ["c-info", S[f[6]]]];
  }
  function renderRows() {
    spacer.style.height = rows.length * ROW_HEIGHT + "px";
    packets.dataset.rows = String(rows.length);
    const top = packets.scrollTop, height = packets.clientHeight || 300;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 10);
    const last = Math.min(rows.length, Math.ceil((top + height) / ROW_HEIGHT) + 10);
    const frag = document.createDocumentFragment();
    for (let r = first; r < last; ++r) {
      const f = F[rows[r]];
      const row = el("div", "row");
      row.dataset.frame = String(f[0]);
      row.style.top = r * ROW_HEIGHT + "px";
      if (rows[r] === selected) row.classList.add("selected");
      if (S[f[4]].startsWith("V5UA")) row.classList.add("p-v5ua");
      for (const [cls, text] of cellsOf(rows[r])) row.appendChild(el("span", cls, String(text)));
      frag.appendChild(row);
    }
    for (const old of packets.querySelectorAll(".row")) old.remove();
    packets.appendChild(frag);
  }
  packets.addEventListener("scroll", () => requestAnimationFrame(renderRows));
  packets.addEventListener("click", (ev) => {
    const row = ev.target.closest(".row");
    if (row) selectFrame(Number(row.dataset.frame));
  });
  function moveSelection(delta) {
    let r = rows.indexOf(selected);
    r = r < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, r + delta));
    if (rows.length) selectFrame(F[rows[r]][0]);
  }
  document.addEventListener("keydown", (ev) => {
    if (ev.target === $("filter")) return;
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      moveSelection(ev.key === "ArrowDown" ? 1 : -1);
    }
  });
  function scrollToRow(r) {
    const y = r * ROW_HEIGHT;
    if (y < packets.scrollTop) packets.scrollTop = y;
    else if (y + ROW_HEIGHT > packets.scrollTop + packets.clientHeight)
      packets.scrollTop = y + ROW_HEIGHT - packets.clientHeight;
  }
  function selectFrame(number) {
    const fi = frameIndex.get(number);
    if (fi === undefined) return;
    selected = fi;
    const r = rows.indexOf(fi);
    if (r >= 0) scrollToRow(r);
    renderRows();
    showTree(fi);
    for (const a of document.querySelectorAll("#flow .arrow.selected")) a.classList.remove("selected");
    const arrows = document.querySelectorAll('#flow .arrow[data-frame="' + number + '"]');
    for (const a of arrows) a.classList.add("selected");
    if (!arrows.length && messages && (number < flowDrawn[0] || number > flowDrawn[1])) renderFlow();
  }

  // ---- tree and bytes ------------------------------------------------------
  const tree = $("tree"), bytesBox = $("bytes");
  let shownSource = 0, treeItems = [];
  function filterText(a, fi, offset, source) {
    const field = nodeField(a);
    if (field < 0) return "";
    const f = FIELDS[field];
    if (f[5]) return f[0];
    const v = valueOf(a, fi, offset, source);
    if (v === null) return f[0];
    let text;
    if (typeof v === "boolean") text = v ? "true" : "false";
    else if (typeof v === "number") text = f[3] === 2 ? "0x" + v.toString(16) : String(v);
    else if (typeof v === "string") text = ADDRESS[f[0]] ? v : JSON.stringify(v);
    else text = bytesText(v);
    return f[0] + " == " + text;
  }
  function showTree(fi) {
    tree.textContent = "";
    treeItems = [];
    const holders = [tree], sourceAt = [0];
    walkFrame(fi, (id, a, offset, source, depth) => {
      const item = el("div", "item");
      const field = nodeField(a);
      item.dataset.field = field >= 0 ? FIELDS[field][0] : "";
      item.dataset.offset = String(offset);
      item.dataset.length = String(a[3]);
      item.dataset.source = String(source);
      const line = el("div", "line");
      const hasKids = a.length > childStart(a);
      line.appendChild(el("span", "tog", hasKids ? "\u25be" : ""));
      line.appendChild(el("span", "txt", nodeText(a)));
      sourceAt[depth] = source;
      if (source > 0 && (depth === 1 || sourceAt[depth - 1] !== source))
        line.appendChild(el("span", "reassembled", "(reassembled data " + source + ")"));
      const hover = filterText(a, fi, offset, source);
      if (hover) line.title = hover;
      item.appendChild(line);
      if (hasKids) {
        const kids = el("div", "kids");
        item.appendChild(kids);
        holders[depth] = kids;
      }
      holders[depth - 1].appendChild(item);
      treeItems.push({ item, offset, length: a[3], source, depth });
      return true;
    });
    const sources = F[fi][7].length;
    const tabs = $("bytes-tabs");
    tabs.textContent = "";
    for (let s = 0; s < sources; ++s) {
      const b = el("button", "", s === 0 ? "Frame (" + sourceBytes(fi, 0).length + " bytes)"
        : "Reassembled " + s + " (" + sourceBytes(fi, s).length + " bytes)");
      b.type = "button";
      b.dataset.source = String(s);
      b.addEventListener("click", () => showBytes(fi, s));
      tabs.appendChild(b);
    }
    showBytes(fi, 0);
  }
  function showBytes(fi, source) {
    shownSource = source;
    for (const b of $("bytes-tabs").children) b.classList.toggle("on", b.dataset.source === String(source));
    const b = sourceBytes(fi, source);
    bytesBox.textContent = "";
    bytesBox.dataset.source = String(source);
    const frag = document.createDocumentFragment();
    if (source > 0) frag.appendChild(el("div", "hint", "Reassembled buffer " + source + ": " + b.length + " bytes\n"));
    for (let row = 0; row < b.length; row += 16) {
      const line = el("div", "bline");
      line.appendChild(el("span", "off", row.toString(16).padStart(4, "0")));
      for (let i = row; i < row + 16; ++i) {
        if (i === row + 8) line.appendChild(document.createTextNode(" "));
        if (i < b.length) {
          const s = el("span", "", hex2(b[i]));
          s.dataset.offset = String(i);
          line.appendChild(s);
          line.appendChild(document.createTextNode(" "));
        } else line.appendChild(document.createTextNode("   "));
      }
      const asc = el("span", "asc");
      for (let i = row; i < Math.min(row + 16, b.length); ++i) {
        const c = el("span", "", b[i] >= 32 && b[i] < 127 ? String.fromCharCode(b[i]) : ".");
        c.dataset.ascii = String(i);
        asc.appendChild(c);
      }
      line.appendChild(asc);
      frag.appendChild(line);
    }
    bytesBox.appendChild(frag);
  }
  function highlight(offset, length) {
    for (const e of bytesBox.querySelectorAll(".hl, .hla")) e.classList.remove("hl", "hla");
    for (let i = offset; i < offset + length; ++i) {
      const h = bytesBox.querySelector('[data-offset="' + i + '"]');
      if (h) h.classList.add("hl");
      const c = bytesBox.querySelector('[data-ascii="' + i + '"]');
      if (c) c.classList.add("hla");
    }
  }
  function selectItem(entry) {
    for (const s of tree.querySelectorAll(".item.selected")) s.classList.remove("selected");
    entry.item.classList.add("selected");
    for (let p = entry.item.parentElement; p && p !== tree; p = p.parentElement)
      if (p.classList.contains("item")) p.classList.remove("collapsed");
    if (entry.source !== shownSource && selected >= 0) showBytes(selected, entry.source);
    highlight(entry.offset, entry.length);
    $("field-info").textContent = entry.item.firstChild.title || "";
    scrollWithin(tree, entry.item.firstChild);
    const first = bytesBox.querySelector(".hl");
    if (first) scrollWithin(bytesBox, first);
  }
  // Brings e into view inside its pane only (scrollIntoView moves the page too).
  function scrollWithin(pane, e) {
    const p = pane.getBoundingClientRect(), r = e.getBoundingClientRect();
    if (r.top < p.top) pane.scrollTop -= p.top - r.top;
    else if (r.bottom > p.bottom) pane.scrollTop += Math.min(r.top - p.top, r.bottom - p.bottom);
  }
  tree.addEventListener("click", (ev) => {
    const item = ev.target.closest(".item");
    if (!item) return;
    if (ev.target.classList.contains("tog")) {
      item.classList.toggle("collapsed");
      ev.target.textContent = item.classList.contains("collapsed") ? "\u25b8" : "\u25be";
      return;
    }
    const entry = treeItems.find((t) => t.item === item);
    if (entry) selectItem(entry);
  });
  tree.addEventListener("mouseover", (ev) => {
    const line = ev.target.closest(".line");
    if (line) $("field-info").textContent = line.title || "";
  });
  bytesBox.addEventListener("click", (ev) => {
    const t = ev.target;
    const k = t.dataset.offset !== undefined ? Number(t.dataset.offset) : t.dataset.ascii !== undefined ? Number(t.dataset.ascii) : -1;
    if (k < 0) return;
    // The deepest item over byte k; among equals the narrowest, then the last.
    let best = null;
    for (const e of treeItems) {
      if (e.source !== shownSource || e.length <= 0 || k < e.offset || k >= e.offset + e.length) continue;
      if (!best || e.depth > best.depth || (e.depth === best.depth && e.length <= best.length)) best = e;
    }
    if (best) selectItem(best);
  });

  // ---- flow diagram --------------------------------------------------------
  // One arrow per V5UA message: endpoints (address and port), message name,
  // layer 3 message type, and the keys the selector narrows by.
  let messages = null;
  function frameMessages(fi) {
    const out = [];
    let src = "", dst = "", sport = "", dport = "", current = null;
    walkFrame(fi, (id, a, offset, source, depth) => {
      const field = nodeField(a);
      if (field < 0) return true;
      const name = FIELDS[field][0];
      if (depth === 1) current = null;
      if (name === "v5ua" && FIELDS[field][5]) {
        current = { frame: F[fi][0], src: src + ":" + sport, dst: dst + ":" + dport, name: "", l3: "", iface: "",
          l3addr: null, l3low: null, cls: null, type: null, efa: null, l3type: null, q931type: null };
        out.push(current);
        return true;
      }
      const v = () => valueOf(a, fi, offset, source);
      if (!current) {
        if (name === "ip.src" || name === "ipv6.src") src = v();
        else if (name === "ip.dst" || name === "ipv6.dst") dst = v();
        else if (name === "sctp.srcport" || name === "udp.srcport") sport = v();
        else if (name === "sctp.dstport" || name === "udp.dstport") dport = v();
        return true;
      }
      if (name === "v5ua.msg_class" && current.cls === null) current.cls = v();
      else if (name === "v5ua.msg_type" && current.type === null) current.type = v();
      else if (name === "v5ua.efa" && current.efa === null) current.efa = v();
      else if (name === "v5ua.msg_type_id" && !current.name) current.name = valueTexts[field].get(v()) || nodeText(a);
      else if (name === "v5ua.l3_msg_type" && !current.l3) {
        current.l3type = v();
        current.l3 = valueTexts[field].get(current.l3type) || nodeText(a);
      }
      else if (name === "q931.message_type" && !current.l3) {
        current.q931type = v();
        current.l3 = valueTexts[field].get(current.q931type) || nodeText(a);
      }
      else if (name === "v5ua.link_identifier") current.iface = "link " + v() + current.iface;
      else if (name === "v5ua.channel_identifier") current.iface += " chnl " + v();
      else if (name === "v5ua.text_interface_identifier") current.iface = "\"" + v() + "\"";
      else if (name === "v5ua.l3_adress" && current.l3addr === null) current.l3addr = v();
      else if (name === "v5ua.l3_low_adress" && current.l3low === null) current.l3low = v();
      return true;
    });
    for (const m of out) {
      const ends = [m.src, m.dst].sort();
      m.assoc = ends[0] + " \u2194 " + ends[1];
      m.port = m.l3addr === null && m.l3low === null ? "" : String((m.l3addr || 0) * 256 + (m.l3low || 0));
      if (!m.name) m.name = "V5UA";
    }
    return out;
  }
  const MAX_ARROWS = 2000;
  let flowDrawn = [0, Infinity];  // the frames the drawn arrows span, when not all are drawn
  // Every frame's messages, a slice of frames at a time so that the page
  // answers while they are collected.
  function collectMessages(done) {
    const list = [];
    let i = 0;
    (function slice() {
      const end = Math.min(F.length, i + 2000);
      for (; i < end; ++i) for (const m of frameMessages(i)) list.push(m);
      if (i < F.length) setTimeout(slice, 0);
      else { messages = list; done(); }
    })();
  }
  const allMessages = () => messages || [];
  function fillFlowSelect() {
    const sel = $("flow-select");
    const keys = { assoc: new Map(), iface: new Map(), port: new Map() };
    for (const m of allMessages()) for (const k in keys) if (m[k]) keys[k].set(m[k], (keys[k].get(m[k]) || 0) + 1);
    sel.textContent = "";
    const all = el("option", "", "all messages");
    all.value = "";
    sel.appendChild(all);
    const groups = [["assoc", "Association"], ["iface", "Interface identifier"], ["port", "Layer 3 address"]];
    for (const [k, label] of groups) {
      if (!keys[k].size) continue;
      const g = el("optgroup");
      g.label = label;
      for (const [value, count] of [...keys[k]].sort()) {
        const o = el("option", "", (k === "port" ? "address " : "") + value + " (" + count + ")");
        o.value = k + "\u0000" + value;
        g.appendChild(o);
      }
      sel.appendChild(g);
    }
  }
  function renderFlow() {
    const shown = new Set(rows.map((i) => F[i][0]));
    const [key, value] = $("flow-select").value.split("\u0000");
    const list = allMessages().filter((m) => shown.has(m.frame) && (!key || m[key] === value));
    // Beyond MAX_ARROWS, those from a little before the selected frame on.
    let from = 0;
    if (list.length > MAX_ARROWS && F[selected]) {
      const at = list.findIndex((m) => m.frame >= F[selected][0]);
      from = Math.max(0, Math.min((at < 0 ? list.length : at) - 20, list.length - MAX_ARROWS));
    }
    const drawn = list.slice(from, from + MAX_ARROWS);
    flowDrawn = list.length > drawn.length && drawn.length
      ? [drawn[0].frame, drawn[drawn.length - 1].frame] : [0, Infinity];
    $("flow-note").textContent = list.length > drawn.length
      ? "messages " + (from + 1) + " to " + (from + drawn.length) + " of " + list.length +
        " (from the selected frame on); narrow them with the selector or the filter"
      : list.length + " messages";
    const ends = [];
    for (const m of drawn) for (const e of [m.src, m.dst]) if (!ends.includes(e)) ends.push(e);
    const COL = 190, LEFT = 60, TOP = 36, STEP = 26;
    const width = LEFT + Math.max(1, ends.length) * COL, height = TOP + drawn.length * STEP + 10;
    const root = svg("svg", { width, height, viewBox: "0 0 " + width + " " + height, role: "img" });
    const x = (e) => LEFT + ends.indexOf(e) * COL + COL / 2;
    for (const e of ends) {
      root.appendChild(svg("line", { class: "lifeline", x1: x(e), y1: TOP - 8, x2: x(e), y2: height }));
      const t = svg("text", { class: "endpoint", x: x(e), y: 16, "text-anchor": "middle" });
      t.textContent = e;
      root.appendChild(t);
    }
    drawn.forEach((m, i) => {
      const y = TOP + i * STEP + 14, x1 = x(m.src), x2 = x(m.dst), dir = x2 >= x1 ? 1 : -1;
      const g = svg("g", { class: "arrow", "data-frame": m.frame });
      if (F[selected] && F[selected][0] === m.frame) g.classList.add("selected");
      g.appendChild(svg("rect", { x: Math.min(x1, x2), y: y - 14, width: Math.max(Math.abs(x2 - x1), 8), height: STEP - 4, fill: "transparent" }));
      g.appendChild(svg("line", { x1, y1: y, x2: x2 - dir * 7, y2: y }));
      g.appendChild(svg("polygon", { points: [x2, y, x2 - dir * 8, y - 4, x2 - dir * 8, y + 4].join(" ") }));
      const label = svg("text", { x: (x1 + x2) / 2, y: y - 3, "text-anchor": "middle" });
      label.textContent = m.name + (m.l3 ? " \u00b7 " + m.l3 : "");
      g.appendChild(label);
      const no = svg("text", { class: "frame-no", x: 4, y: y + 4 });
      no.textContent = String(m.frame);
      g.appendChild(no);
      const tip = svg("title", {});
      tip.textContent = "frame " + m.frame + ": " + m.src + " \u2192 " + m.dst + (m.iface ? ", " + m.iface : "") + (m.port ? ", L3 address " + m.port : "");
      g.appendChild(tip);
      root.appendChild(g);
    });
    $("flow").textContent = "";
    $("flow").appendChild(root);
  }
  $("flow").addEventListener("click", (ev) => {
    const g = ev.target.closest(".arrow");
    if (g) selectFrame(Number(g.getAttribute("data-frame")));
  });
  $("flow-select").addEventListener("change", renderFlow);

  // ---- statistics ------------------------------------------------------------
  // Statistics come as {NAME: {TABLE: [row objects]}}, as -z writes them; the
  // message counts by type are worked out here from the frames the page holds.
  // A message's layer 3 protocol as -z v5ua,msgs names it (D.layer3): ISDN
  // for Q.931, else the group of its message type.
  const L3 = D.layer3 || { groups: [], isdn: "ISDN", unknown: "unknown" };
  function layer3Protocol(m) {
    if (m.q931type !== null) return L3.isdn;
    const g = L3.groups.find(([first, last]) => m.l3type >= first && m.l3type <= last);
    return g ? g[2] : L3.unknown;
  }
  function messageCounts() {
    const byType = new Map(), byL3 = new Map(), byEfa = new Map();
    const bump = (map, key, row, frame) => {
      let r = map.get(key);
      if (!r) {
        r = Object.assign({}, row, { count: 0 });
        if (frame !== undefined) { r.first_frame = frame; r.last_frame = frame; }
        map.set(key, r);
      }
      r.count++;
      if (frame !== undefined) r.last_frame = frame;
    };
    const efaField = (fieldsByName.get("v5ua.efa") || [0])[0];
    for (const m of allMessages()) {
      if (m.cls !== null) bump(byType, m.cls + "/" + m.type, { class: m.cls, type: m.type, name: m.name }, m.frame);
      const efa = m.efa === null ? "" : valueTexts[efaField].get(m.efa) || String(m.efa);
      if (m.efa !== null) bump(byEfa, m.efa, { efa: m.efa, name: efa });
      const l3type = m.q931type !== null ? m.q931type : m.l3type;
      if (l3type !== null) {
        const protocol = layer3Protocol(m);
        bump(byL3, protocol + "/" + l3type, { protocol, msg_type: l3type, name: m.l3 });
      }
    }
    // In the statistic's order: by protocol, then message type.
    const layer3 = [...byL3.values()].sort((a, b) =>
      a.protocol < b.protocol ? -1 : a.protocol > b.protocol ? 1 : a.msg_type - b.msg_type);
    return { by_type: [...byType.values()], by_layer3: layer3, by_efa: [...byEfa.values()] };
  }
  function renderTable(title, rowsOf) {
    const box = el("div", "stat");
    box.appendChild(el("h3", "", title));
    if (!rowsOf.length) { box.appendChild(el("p", "hint", "none")); return box; }
    const cols = Object.keys(rowsOf[0]);
    const table = el("table");
    const head = el("tr");
    for (const c of cols) head.appendChild(el("th", "", c));
    table.appendChild(head);
    for (const r of rowsOf) {
      const tr = el("tr");
      // A JSON null is a value not known: "-", as the text tables show it.
      for (const c of cols) tr.appendChild(el("td", typeof r[c] === "number" ? "num" : "", r[c] === null ? "-" : String(r[c])));
      table.appendChild(tr);
    }
    box.appendChild(table);
    if (cols.includes("count")) box.appendChild(barChart(rowsOf, cols.includes("name") ? "name" : cols[0]));
    return box;
  }
  function barChart(rowsOf, labelCol) {
    const sorted = [...rowsOf].sort((a, b) => b.count - a.count).slice(0, 30);
    const max = Math.max(1, ...sorted.map((r) => r.count));
    const BAR = 16, LABEL = 200, W = 460;
    const chart = svg("svg", { width: W, height: sorted.length * (BAR + 4) + 4, class: "chart" });
    sorted.forEach((r, i) => {
      const y = 2 + i * (BAR + 4);
      const t = svg("text", { x: LABEL - 6, y: y + 12, "text-anchor": "end" });
      t.textContent = String(r[labelCol]).slice(0, 32);
      chart.appendChild(t);
      chart.appendChild(svg("rect", { class: "bar", x: LABEL, y, height: BAR, width: Math.max(1, (W - LABEL - 50) * r.count / max) }));
      const n = svg("text", { x: LABEL + (W - LABEL - 50) * r.count / max + 4, y: y + 12 });
      n.textContent = String(r.count);
      chart.appendChild(n);
    });
    return chart;
  }
  function renderStats() {
    const box = $("stats");
    // The -z tables of the run, when it asked for some, as the analyser wrote them.
    const given = D.statistics_document ? D.statistics_document.statistics : {};
    const statistics = Object.assign({ "v5ua,msgs": messageCounts() }, given);
    for (const name in statistics)
      for (const table in statistics[name]) box.appendChild(renderTable(name + ": " + table, statistics[name][table]));
  }

  // ---- expert findings -------------------------------------------------------
  // D.findings: [frame, time, severity, code, protocol, key, text] (string
  // ids) at the frames the page holds, in frame order; absent when the expert
  // view was off. D.findings_left_out: those at frames the page does not hold.
  const FINDING_COLUMNS = ["frame", "time", "severity", "code", "protocol", "key", "text"];
  // The findings list is drawn as the packet list is: only the rows in view
  // (and a few around them), so that tens of thousands cost no more than a
  // screenful.
  let findingSelected = -1;  // index into D.findings
  function renderFindings() {
    const list = D.findings, box = $("findings");
    if (!box) return;
    $("findings-spacer").style.height = list.length * ROW_HEIGHT + "px";
    const top = box.scrollTop, height = box.clientHeight || 300;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 10);
    const last = Math.min(list.length, Math.ceil((top + height) / ROW_HEIGHT) + 10);
    const frag = document.createDocumentFragment();
    for (let r = first; r < last; ++r) {
      const f = list[r];
      const row = el("div", "row sev-" + S[f[2]]);
      row.dataset.frame = String(f[0]);
      row.dataset.index = String(r);
      row.style.top = r * ROW_HEIGHT + "px";
      if (r === findingSelected) row.classList.add("selected");
      f.forEach((v, i) => row.appendChild(el("span", "f-" + FINDING_COLUMNS[i], i ? S[v] : String(v))));
      frag.appendChild(row);
    }
    for (const old of box.querySelectorAll(".row")) old.remove();
    box.appendChild(frag);
  }
  function renderExpert() {
    const box = $("expert"), list = D.findings;
    if (!list) { box.appendChild(el("p", "hint", "The expert view was off for this report.")); return; }
    box.querySelector("h2").textContent = "Expert findings: " + list.length;
    if (D.findings_left_out)
      box.appendChild(el("p", "hint", D.findings_left_out + " more at frames this report does not hold."));
    if (!list.length) { box.appendChild(el("p", "hint", "none")); return; }
    const head = el("div", "row head");
    for (const c of FINDING_COLUMNS) head.appendChild(el("span", "f-" + c, c));
    box.appendChild(head);
    const scroller = el("div");
    scroller.id = "findings";
    scroller.dataset.rows = String(list.length);
    scroller.tabIndex = 0;
    scroller.setAttribute("role", "listbox");
    scroller.setAttribute("aria-label", "Findings");
    const spacer = el("div");
    spacer.id = "findings-spacer";
    scroller.appendChild(spacer);
    box.appendChild(scroller);
    scroller.addEventListener("scroll", () => requestAnimationFrame(renderFindings));
    renderFindings();
    const counts = { severity: new Map(), code: new Map() };
    for (const f of list)
      for (const [by, i] of [["severity", 2], ["code", 3]])
        counts[by].set(S[f[i]], (counts[by].get(S[f[i]]) || 0) + 1);
    for (const by of ["severity", "code"]) {
      const rowsOf = [...counts[by]].sort().map(([name, count]) => ({ [by]: name, count }));
      box.appendChild(renderTable("counts by " + by, rowsOf)).classList.add("counts");
    }
  }
  $("expert").addEventListener("click", (ev) => {
    const row = ev.target.closest("#findings .row[data-frame]");
    if (!row) return;
    findingSelected = Number(row.dataset.index);
    renderFindings();
    selectFrame(Number(row.dataset.frame));
  });

  // ---- filter box ------------------------------------------------------------
  function applyFilter() {
    const input = $("filter"), error = $("filter-error");
    const result = filterFrames(input.value);
    if (result.message) {
      error.textContent = "column " + result.column + ": " + result.message + "\n" + input.value + "\n" +
        " ".repeat(result.column - 1) + "^";
      input.classList.add("bad");
      input.classList.remove("good");
      return;
    }
    error.textContent = "";
    input.classList.remove("bad");
    input.classList.toggle("good", input.value.trim() !== "");
    const keep = new Set(result.frames);
    rows = [];
    for (let i = 0; i < F.length; ++i) if (keep.has(F[i][0])) rows.push(i);
    packets.scrollTop = 0;
    renderRows();
    showCounts();
    if (messages) renderFlow();
  }
  $("filter").addEventListener("keydown", (ev) => { if (ev.key === "Enter") applyFilter(); });
  $("filter-apply").addEventListener("click", applyFilter);
  $("filter-clear").addEventListener("click", () => { $("filter").value = ""; applyFilter(); });
  function showCounts() {
    $("counts").textContent = rows.length === F.length ? F.length + " frames"
      : rows.length + " of " + F.length + " frames shown";
  }

  // ---- start -----------------------------------------------------------------
  $("title").textContent = D.title;
  if (D.truncated) {
    const n = $("notice");
    n.hidden = false;
    n.textContent = "This report holds the first " + D.frames_kept + " frames of the capture only (--html-max-frames " +
      D.max_frames + "); the frames after them are not in it.";
  }
  showCounts();
  renderRows();
  const firstRowsAt = performance.now();
  // The list shows first; the flow, statistics and findings come after.
  setTimeout(() => collectMessages(() => {
    fillFlowSelect();
    renderFlow();
    renderStats();
    renderExpert();
    document.body.dataset.ready = "true";
    document.dispatchEvent(new Event("report-ready"));
  }), 0);
  // For tests and users' own scripts: the page's own evaluator.
  // A frame's items in tree order as [depth, field, text, offset, length, source].
  function frameItems(number) {
    const out = [];
    walkFrame(frameIndex.get(number), (id, a, offset, source, depth) => {
      const field = nodeField(a);
      out.push([depth, field >= 0 ? FIELDS[field][0] : null, nodeText(a), offset, a[3], source]);
    });
    return out;
  }
  window.v5uaReport = { filterFrames, frameItems, firstRowsAt };
})();
