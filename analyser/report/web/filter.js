"use strict";
// The display-filter language of -Y, evaluated in the page over the fields
// the report holds: presence, == != === ~= < <= > >= (and eq ne lt le gt
// ge), contains, matches, in {...}, && || ! (and or not), slices, len()
// count() lower() upper(); typed values (numbers, value texts, strings,
// bytes, addresses with prefixes, times). makeFilter(model) gives
// {filterFrames(text), ADDRESS}, over the page's view of its data:
// {fields, fieldsByName, frames, nodes, walkFrame, nodeField, nodeType,
// childStart, child, valueOf, sourceBytes}.
function makeFilter(model) {
  const { fields: FIELDS, fieldsByName, frames: F, nodes: N, walkFrame, nodeField, nodeType,
    childStart, child, valueOf, sourceBytes } = model;
  const VT_STRING = 3, VT_BYTES = 4;
  const KIND_FLAG = 2, KIND_U8 = 3, KIND_U16 = 4, KIND_U32 = 6, KIND_STRING = 17, KIND_BYTES = 21;
  class FilterError extends Error {
    constructor(column, message) { super(message); this.column = column; }
  }
  const WORD_OPS = { eq: "==", ne: "!=", lt: "<", le: "<=", gt: ">", ge: ">=", and: "&&", or: "||", not: "!" };
  const SYMBOLS = ["===", "==", "!=", "~=", "<=", ">=", "&&", "||", "<", ">", "!", "(", ")", "{", "}", "[", "]", ",", ":"];
  const utf8Bytes = (t) => String.fromCharCode(...new TextEncoder().encode(t));
  function lex(text) {
    const tokens = [];
    let i = 0;
    while (i < text.length) {
      const c = text[i];
      if (/\s/.test(c)) { ++i; continue; }
      const column = i + 1;
      if (c === '"') {
        // The value is bytes, as -Y reads its argument: typed text as UTF-8,
        // an escape as the byte it names.
        let j = i + 1, value = "", typed = "";
        const flush = () => { value += utf8Bytes(typed); typed = ""; };
        for (;;) {
          if (j >= text.length) throw new FilterError(column, "the string has no closing quote");
          const d = text[j];
          if (d === '"') break;
          if (d === "\\") {
            flush();
            const e = text[j + 1];
            const simple = { n: "\n", t: "\t", r: "\r", "\\": "\\", '"': '"', "'": "'", a: "\x07", b: "\b", f: "\f", v: "\v", "0": "\0" };
            if (e === "x") {
              const digits = /^[0-9a-fA-F]{1,2}/.exec(text.substr(j + 2, 2));
              if (!digits) throw new FilterError(j + 1, "\\x needs hex digits");
              value += String.fromCharCode(parseInt(digits[0], 16));
              j += 2 + digits[0].length;
              continue;
            }
            if (/[0-7]/.test(e || "") && /^[0-7]{3}$/.test(text.substr(j + 1, 3))) {
              value += String.fromCharCode(parseInt(text.substr(j + 1, 3), 8));
              j += 4;
              continue;
            }
            if (e in simple) { value += simple[e]; j += 2; continue; }
            throw new FilterError(j + 1, "unknown escape \\" + (e || ""));
          }
          typed += d;
          ++j;
        }
        flush();
        tokens.push({ type: "string", value, column, end: j + 2 });
        i = j + 1;
        continue;
      }
      // A word: field names, numbers, byte blocks, addresses, ranges.
      const word = /^[A-Za-z0-9_.\-:\/]+/.exec(text.slice(i));
      if (word && !(c === ":" && !/^:[0-9a-fA-F]*:/.test(text.slice(i)))) {
        let w = word[0];
        // "[0:2]" and "[1-3]" are slices, not byte blocks or names.
        if (tokens.length && tokens[tokens.length - 1].value === "[" && tokens[tokens.length - 1].type === "op") {
          const m = /^-?\d+/.exec(w);
          if (m) w = m[0];
        }
        if (WORD_OPS[w.toLowerCase()] !== undefined && /^[a-z]+$/i.test(w))
          tokens.push({ type: "op", value: WORD_OPS[w.toLowerCase()], column, end: i + w.length + 1 });
        else if (["contains", "matches", "in"].includes(w))
          tokens.push({ type: "op", value: w, column, end: i + w.length + 1 });
        else tokens.push({ type: "word", value: w, column, end: i + w.length + 1 });
        i += w.length;
        continue;
      }
      const sym = SYMBOLS.find((s) => text.startsWith(s, i));
      if (!sym) throw new FilterError(column, '"' + c + '" is not part of the filter language');
      tokens.push({ type: "op", value: sym, column, end: i + sym.length + 1 });
      i += sym.length;
    }
    tokens.push({ type: "end", value: "", column: text.length + 1 });
    return tokens;
  }

  const MAX_NESTING = 200;
  const RELATIONS = ["==", "!=", "===", "~=", "<", "<=", ">", ">="];
  const FUNCTIONS = ["len", "count", "lower", "upper"];
  // Fields that stand for either side, and fields read as typed values.
  const EITHER = {
    "ip.addr": ["ip.src", "ip.dst"], "ipv6.addr": ["ipv6.src", "ipv6.dst"], "eth.addr": ["eth.src", "eth.dst"],
    "sctp.port": ["sctp.srcport", "sctp.dstport"], "udp.port": ["udp.srcport", "udp.dstport"],
  };
  const ADDRESS = {
    "ip.src": "ipv4", "ip.dst": "ipv4", "ip.addr": "ipv4", "ipv6.src": "ipv6", "ipv6.dst": "ipv6",
    "ipv6.addr": "ipv6", "eth.src": "mac", "eth.dst": "mac", "eth.addr": "mac",
  };
  const TIMES = { "frame.time": "frame.time_epoch", "frame.time_relative": "frame.time_relative" };

  function parseFilter(text) {
    const tokens = lex(text);
    let p = 0;
    const peek = () => tokens[p];
    const take = () => tokens[p++];
    const expect = (v, after = "") => {
      const t = take();
      if (t.value !== v || t.type === "string") throw new FilterError(t.column, 'expected "' + v + '"' + after + found(t));
      return t;
    };
    const found = (t) => ", found " + (t.type === "end" ? "the end" : '"' + t.value + '"');
    // A chain of || or && is one node with a list (evaluated in a loop, so
    // that a long chain needs no deep stack); parentheses and ! nest at most
    // MAX_NESTING deep, as in the analyser.
    function orExpr(depth) {
      const args = [andExpr(depth)];
      while (peek().type === "op" && peek().value === "||") { take(); args.push(andExpr(depth)); }
      return args.length === 1 ? args[0] : { op: "or", args };
    }
    function andExpr(depth) {
      const args = [notExpr(depth)];
      while (peek().type === "op" && peek().value === "&&") { take(); args.push(notExpr(depth)); }
      return args.length === 1 ? args[0] : { op: "and", args };
    }
    function notExpr(depth) {
      if (depth > MAX_NESTING) throw new FilterError(peek().column, "the filter nests too deeply");
      if (peek().type === "op" && peek().value === "!") { take(); return { op: "not", arg: notExpr(depth + 1) }; }
      if (peek().type === "op" && peek().value === "(") {
        const open = take();
        const e = orExpr(depth + 1);
        const t = take();
        if (t.value !== ")" || t.type === "string")
          throw new FilterError(t.column, 'expected ")" to close the "(" at column ' + open.column + found(t));
        return e;
      }
      return test();
    }
    function test() {
      const subject = operand();
      const t = peek();
      if (t.type !== "op" || !(RELATIONS.includes(t.value) || ["contains", "matches", "in"].includes(t.value)))
        return checkPresence(subject);
      take();
      if (t.value === "in") {
        expect("{", " after in");
        const items = [];
        while (!(peek().type === "op" && peek().value === "}")) {
          if (peek().type === "end") throw new FilterError(peek().column, 'the set has no closing "}"');
          if (peek().type === "op" && peek().value === ",") { take(); continue; }
          const v = take();
          if (v.type === "word" && v.value.includes("..")) {
            const [lo, hi] = v.value.split("..");
            const range = [literal(subject, { type: "word", value: lo, column: v.column }),
              literal(subject, { type: "word", value: hi, column: v.column + lo.length + 2 })];
            if (compare(range[0], range[1]) > 0)
              throw new FilterError(v.column, v.value + " is not a value of " + subject.name + " (" + typeName(subject) + ")");
            items.push({ range });
          } else items.push({ value: literal(subject, v) });
        }
        if (!items.length) throw new FilterError(peek().column, "the set is empty");
        take();
        checkOperator(subject, "in", t, true);
        return { op: "in", subject, items };
      }
      const v = take();
      if (v.type === "end") throw new FilterError(v.column, "expected a value" + found(v));
      if (t.value === "matches") {
        checkOperator(subject, "matches", t);
        if (v.type !== "string") throw new FilterError(v.column, "matches takes a regular expression in double quotes");
        let re;
        try { re = compilePattern(v.value); } catch (e) {
          if (e.offset === undefined) throw e;
          throw new FilterError(v.column, "not a regular expression: " + e.message + " (at character " + (e.offset + 1) + " of it)");
        }
        return { op: "matches", subject, re, column: v.column };
      }
      checkOperator(subject, t.value, t);
      return { op: t.value, subject, value: literal(subject, v, t.value === "contains") };
    }
    function operand() {
      const t = take();
      if (t.type === "word" && FUNCTIONS.includes(t.value) && peek().value === "(") {
        take();
        const arg = operand();
        expect(")", " after the field");
        if (arg.func) throw new FilterError(t.column, t.value + "() takes a field");
        if ((t.value === "lower" || t.value === "upper") && arg.type !== "string")
          throw new FilterError(arg.column, t.value + "() takes a string field, not " + arg.name + " (" + typeName(arg) + ")");
        const type = t.value === "len" || t.value === "count" ? "number" : "string";
        return { func: t.value, arg, name: t.value + "(" + arg.name + ")", type, column: t.column };
      }
      if (t.type !== "word") throw new FilterError(t.column, "expected a field" + found(t));
      const name = t.value;
      const ids = fieldIds(name);
      if (!ids) {
        const near = nearField(name);
        throw new FilterError(t.column, '"' + name + '" is not a field' + (near ? " (did you mean '" + near + "'?)" : ""));
      }
      const info = FIELDS[ids[0]];
      let type = ADDRESS[name] || (TIMES[name] ? "time" : fieldType(info));
      let subject = { name, ids, type, kind: info[2], column: t.column, either: EITHER[name], time: TIMES[name] };
      if (peek().type === "op" && peek().value === "[") {
        take();
        const a = take();
        if (a.type !== "word" || !/^-?\d+$/.test(a.value))
          throw new FilterError(a.column, '"' + a.value + '" is not a slice (start:length)');
        let start = parseInt(a.value, 10), length = 1;
        if (peek().value === ":") {
          take();
          if (peek().value === "]") length = -1;
          else {
            const l = take();
            if (!/^\d+$/.test(l.value)) throw new FilterError(l.column, "a slice needs a length");
            length = parseInt(l.value, 10);
          }
        } else if (peek().type === "word" && /^-\d+$/.test(peek().value)) {
          const e = take();
          length = -parseInt(e.value, 10) - start + 1;
        }
        expect("]");
        subject = { name: name + "[" + a.value + "]", ids, type: "bytes", slice: [start, length], column: t.column, base: subject };
      }
      return subject;
    }
    function checkPresence(s) {
      if (s.func || s.slice)
        throw new FilterError(peek().column, "expected a comparison after the " + (s.slice ? "slice" : "function") + found(peek()));
      return { op: "present", subject: s };
    }
    // What each type takes; a test on a field that does not occur is false
    // whatever the operator.
    const ORDERED = ["number", "time", "string", "bytes"];
    function checkOperator(s, op, t, isSet) {
      const type = s.type;
      const ok =
        op === "contains" || op === "matches" ? ["string", "bytes", "protocol"].includes(type) :
        type === "protocol" ? false :
        isSet ? type !== "boolean" :
        ["<", "<=", ">", ">="].includes(op) ? ORDERED.includes(type) :
        true;
      if (!ok) throw new FilterError(t.column, s.name + " (" + typeName(s) + ') cannot take "' + op + '"');
    }
    // A value text as the analyser matches it: as written, else without
    // regard to case, blanks and hyphens, else without its remark in
    // parentheses ("Off-hook" for "Off hook (loop closed)").
    function valueOfText(s, typed) {
      const key = loose(typed);
      for (const form of [(t) => t === typed, (t) => key !== "" && loose(t) === key,
                          (t) => key !== "" && loose(bare(t)) === key])
        for (const id of s.ids)
          for (const [value, text] of FIELDS[id][6]) if (form(text)) return value;
      return null;
    }
    function literal(s, v, forContains) {
      if (v.type === "op" || v.type === "end") throw new FilterError(v.column, "expected a value" + found(v));
      const type = s.type;
      const bad = (what) => new FilterError(v.column, (v.type === "string" ? '"' + v.value + '"' : v.value) +
        " is not " + what + " of " + s.name + " (" + typeName(s) + ")");
      // A number field's refusal names its nearest value text, as -Y does.
      const badValue = () => {
        const near = type === "number" && !s.func && !s.slice ? nearText(s, v.value) : "";
        const e = bad("a value");
        return near ? new FilterError(v.column, e.message + " (did you mean '" + near + "'?)") : e;
      };
      if (type === "number" || type === "boolean") {
        if (type === "boolean" && (v.value === "true" || v.value === "false") && v.type === "word") return v.value === "true" ? 1 : 0;
        let n = v.type === "word" ? parseNumber(v.value) : null;
        if (n === null && !s.func) {
          n = valueOfText(s, v.value);
          if (n === null) throw badValue();
        }
        if (n === null) throw badValue();
        if (!s.func && n > maxOf(s)) throw badValue();
        return n;
      }
      if (type === "time") {
        const t = s.time === "frame.time_epoch" && v.type === "string" ? dateNanoseconds(v.value)
          : v.type === "word" ? secondsNanoseconds(v.value) : null;
        if (t === null) throw bad("a value");
        return t;
      }
      if (type === "ipv4" || type === "ipv6" || type === "mac") {
        const a = parseAddress(type, v.value);
        if (!a) throw bad("a value");
        return a;
      }
      if (type === "bytes" || type === "protocol") {
        if (v.type === "string") return Uint8Array.from(v.value, (c) => c.charCodeAt(0) & 255);
        const b = parseBytes(v.value);
        if (!b) throw bad("a value");
        return b;
      }
      if (type === "string") return v.value;
      throw bad("a value");
    }
    const tree = orExpr(0);
    if (peek().type !== "end") throw new FilterError(peek().column, 'unexpected "' + peek().value + '" after a complete test');
    return tree;
  }
  // As the analyser's value_texts: a text without case, blanks and hyphens,
  // or before its remark in parentheses; near ones for "did you mean".
  function loose(t) { return t.replace(/[ \t-]/g, "").toLowerCase(); }
  function bare(t) { const i = t.indexOf(" ("); return i > 0 ? t.slice(0, i) : t; }
  function editDistance(a, b) {
    a = a.toLowerCase();
    b = b.toLowerCase();
    let row = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; ++i) {
      let diagonal = row[0];
      row[0] = i;
      for (let j = 1; j <= b.length; ++j) {
        const above = row[j];
        row[j] = Math.min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
        diagonal = above;
      }
    }
    return row[b.length];
  }
  const allowedEdits = (n) => Math.min(3, Math.max(1, Math.floor(n / 4)));
  function nearText(s, typed) {
    const key = loose(typed);
    let best = "", bestDistance = allowedEdits(key.length) + 1;
    for (const [, text] of FIELDS[s.ids[0]][6]) {
      const d = Math.min(editDistance(key, loose(text)), editDistance(key, loose(bare(text))));
      if (d < bestDistance) { best = text; bestDistance = d; }
    }
    return best;
  }
  function nearField(name) {
    let best = "", bestDistance = allowedEdits(name.length) + 1;
    for (const f of FIELDS) {
      if (!f[0]) continue;
      const d = editDistance(name, f[0]);
      if (d < bestDistance) { best = f[0]; bestDistance = d; }
    }
    return best;
  }
  function fieldIds(name) {
    if (EITHER[name]) {
      const ids = [].concat(...EITHER[name].map((n) => fieldsByName.get(n) || []));
      return ids.length ? ids : null;
    }
    if (TIMES[name]) return fieldsByName.get(TIMES[name]) || null;
    return fieldsByName.get(name) || null;
  }
  function fieldType(f) {
    if (f[5]) return "protocol";
    switch (f[2]) {
      case KIND_FLAG: return "boolean";
      case KIND_U8: case KIND_U16: case KIND_U32: return "number";
      case KIND_STRING: return "string";
      case KIND_BYTES: return "bytes";
      default: return "none";
    }
  }
  // The field's width, or its largest table value when that is beyond it.
  function maxOf(s) {
    const k = s.kind;
    let max = k === KIND_U8 ? 255 : k === KIND_U16 ? 65535 : k === KIND_FLAG ? 1 : 4294967295;
    for (const id of s.ids) for (const [v] of FIELDS[id][6]) max = Math.max(max, v);
    return max;
  }
  function typeName(s) {
    if (s.func) return s.type === "number" ? "number" : "string";
    switch (s.type) {
      case "number": {
        // The width of the values, which the decoder may give wider than the octets.
        let bits = s.kind === KIND_U8 ? 8 : s.kind === KIND_U16 ? 16 : 32;
        for (const id of s.ids.slice(0, 1))
          for (const [v] of FIELDS[id][6]) while (bits < 32 && v >= 2 ** bits) bits *= 2;
        return "unsigned " + bits + "-bit";
      }
      case "ipv4": return "IPv4 address";
      case "ipv6": return "IPv6 address";
      case "mac": return "Ethernet address";
      default: return s.type;
    }
  }
  function parseNumber(w) {
    if (/^0[xX][0-9a-fA-F]+$/.test(w)) return parseInt(w, 16);
    if (/^0[0-7]+$/.test(w)) return parseInt(w, 8);
    if (/^\d+$/.test(w)) return parseInt(w, 10);
    return null;
  }
  function parseBytes(w) {
    let parts;
    if (/^[0-9a-fA-F]{2}([:\-.][0-9a-fA-F]{2})*$/.test(w)) parts = w.split(/[:\-.]/);
    else if (/^([0-9a-fA-F]{2})+$/.test(w)) parts = w.match(/../g);
    else return null;
    return Uint8Array.from(parts, (x) => parseInt(x, 16));
  }
  // An address as {bytes, bits}: the prefix length that must match.
  function parseAddress(type, w) {
    const slash = w.indexOf("/");
    const text = slash < 0 ? w : w.slice(0, slash);
    const bytes = type === "ipv4" ? ipv4Bytes(text) : type === "ipv6" ? ipv6Bytes(text) : macBytes(text);
    if (!bytes) return null;
    let bits = bytes.length * 8;
    if (slash >= 0) {
      if (!/^\d+$/.test(w.slice(slash + 1))) return null;
      bits = parseInt(w.slice(slash + 1), 10);
      if (bits > bytes.length * 8 || type === "mac") return null;
    }
    return { bytes, bits };
  }
  function ipv4Bytes(t) {
    const m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(t);
    if (!m) return null;
    const b = m.slice(1).map(Number);
    return b.every((x) => x <= 255) ? Uint8Array.from(b) : null;
  }
  function ipv6Bytes(t) {
    if (!/^[0-9a-fA-F:.]+$/.test(t) || t.split("::").length > 2) return null;
    let [head, tail] = t.includes("::") ? t.split("::") : [t, null];
    const groups = (s) => (s ? s.split(":") : []);
    let h = groups(head), tl = tail === null ? [] : groups(tail);
    const v4 = (arr) => {
      const last = arr[arr.length - 1];
      if (last && last.includes(".")) {
        const b = ipv4Bytes(last);
        if (!b) return null;
        arr.splice(arr.length - 1, 1, ((b[0] << 8) | b[1]).toString(16), ((b[2] << 8) | b[3]).toString(16));
      }
      return arr;
    };
    if (tail === null) { if (!v4(h)) return null; } else if (!v4(tl)) return null;
    const missing = 8 - h.length - tl.length;
    if ((tail === null && missing !== 0) || missing < 0) return null;
    const all = h.concat(Array(tail === null ? 0 : missing).fill("0"), tl);
    if (all.length !== 8 || !all.every((g) => /^[0-9a-fA-F]{1,4}$/.test(g))) return null;
    const b = new Uint8Array(16);
    all.forEach((g, i) => { const v = parseInt(g, 16); b[2 * i] = v >> 8; b[2 * i + 1] = v & 255; });
    return b;
  }
  function macBytes(t) {
    const b = parseBytes(t);
    return b && b.length === 6 ? b : null;
  }

  // The occurrences of a subject in frame fi, as values of its type.
  function occurrences(fi, s) {
    const base = s.base || s;
    const want = new Set(base.ids);
    const out = [];
    walkFrame(fi, (id, a, offset, source) => {
      if (!containsAny(id, base)) return false;
      const field = nodeField(a);
      if (!want.has(field)) return true;
      if (s.slice) {
        // A slice reads the item's bytes, except for texts and byte blocks of
        // its own (an address's text is not its bytes: those are read).
        const own = nodeType(a) === VT_STRING || nodeType(a) === VT_BYTES;
        const all = !own || ADDRESS[FIELDS[field][0]] || FIELDS[field][5]
          ? sourceBytes(fi, source).subarray(offset, offset + a[3])
          : valueBytes(valueOf(a, fi, offset, source));
        let [start, length] = s.slice;
        if (start < 0) start += all.length;
        const end = length < 0 ? all.length : start + length;
        if (start >= 0 && end <= all.length) out.push(all.subarray(start, end));
        return true;
      }
      out.push(typed(base, a, fi, offset, source));
      return true;
    });
    return out;
  }
  function valueBytes(v) {
    return typeof v === "string" ? Uint8Array.from(v, (c) => c.charCodeAt(0) & 255) : v;
  }
  function typed(s, a, fi, offset, source) {
    const v = valueOf(a, fi, offset, source);
    switch (s.type) {
      case "ipv4": return ipv4Bytes(String(v));
      case "ipv6": return ipv6Bytes(String(v));
      case "mac": return macBytes(String(v));
      case "time": return secondsNanoseconds(String(v));
      case "boolean": return v ? 1 : 0;
      case "protocol": return sourceBytes(fi, source).subarray(offset, offset + a[3]);
      default: return v;
    }
  }
  // Whether node id's subtree holds one of the subject's fields: children
  // have smaller ids, so one pass in id order answers it for every node.
  const containsMemo = new Map();
  function containsAny(id, s) {
    const key = s.ids.join(",");
    let memo = containsMemo.get(key);
    if (!memo) {
      const want = new Set(s.ids);
      memo = new Uint8Array(N.length);
      for (let i = 0; i < N.length; ++i) {
        const a = N[i];
        let yes = want.has(nodeField(a));
        for (let k = childStart(a); !yes && k < a.length; ++k) yes = memo[child(i, a, k)] === 1;
        memo[i] = yes ? 1 : 0;
      }
      containsMemo.set(key, memo);
    }
    return memo[id] === 1;
  }

  function compare(x, y) {
    if (x === null || x === undefined) return NaN;
    if (x instanceof Uint8Array) {
      const b = y instanceof Uint8Array ? y : y.bytes;
      const n = Math.min(x.length, b.length);
      for (let i = 0; i < n; ++i) if (x[i] !== b[i]) return x[i] - b[i];
      return x.length - b.length;
    }
    if (typeof x === "string" || typeof x === "bigint") return x < y ? -1 : x > y ? 1 : 0;
    return x - y;
  }
  // Times are nanoseconds as BigInt: a double cannot hold a capture time to
  // the nanosecond. "12.5" seconds, or null.
  function secondsNanoseconds(text) {
    const m = /^(\d+)(?:\.(\d{1,9}))?$/.exec(text);
    return m ? BigInt(m[1]) * 1000000000n + BigInt((m[2] || "").padEnd(9, "0")) : null;
  }
  // "2026-12-01 10:02:00[.fraction]" in UTC unless it names a zone (Z, UTC, +01:00).
  function dateNanoseconds(text) {
    const m = /^(\d{4}-\d\d-\d\d)[ T](\d\d:\d\d(?::\d\d)?)(?:\.(\d{1,9}))?\s*(Z|UTC|[+-]\d\d:?\d\d)?$/i
      .exec(text.trim());
    if (!m) return null;
    let zone = !m[4] || /^(z|utc)$/i.test(m[4]) ? "Z" : m[4];
    if (/^[+-]\d{4}$/.test(zone)) zone = zone.slice(0, 3) + ":" + zone.slice(3);
    const ms = Date.parse(m[1] + "T" + (m[2].length === 5 ? m[2] + ":00" : m[2]) + zone);
    if (isNaN(ms)) return null;
    return BigInt(ms / 1000) * 1000000000n + BigInt((m[3] || "").padEnd(9, "0"));
  }
  function equal(x, y, s) {
    if (y && y.bits !== undefined) return x !== null && prefixMatch(x, y);
    return compare(x, y) === 0;
  }
  function prefixMatch(x, a) {
    if (!x || x.length !== a.bytes.length) return false;
    let bits = a.bits;
    for (let i = 0; bits > 0; ++i, bits -= 8) {
      const mask = bits >= 8 ? 255 : (0xff << (8 - bits)) & 255;
      if ((x[i] & mask) !== (a.bytes[i] & mask)) return false;
    }
    return true;
  }
  function contains(x, y) {
    if (typeof x === "string") return x.includes(typeof y === "string" ? y : String.fromCharCode(...y));
    const b = typeof y === "string" ? valueBytes(y) : y;
    outer: for (let i = 0; i + b.length <= x.length; ++i) {
      for (let j = 0; j < b.length; ++j) if (x[i + j] !== b[j]) continue outer;
      return true;
    }
    return false;
  }
  function subjectValues(fi, s) {
    if (!s.func) return occurrences(fi, s);
    const values = occurrences(fi, s.arg);
    if (s.func === "count") return [values.length];
    if (s.func === "len") return values.map((v) => (v && v.length !== undefined ? v.length : String(v).length));
    return values.map((v) => (s.func === "lower" ? String(v).toLowerCase() : String(v).toUpperCase()));
  }
  function evaluate(e, fi) {
    switch (e.op) {
      case "or": return e.args.some((a) => evaluate(a, fi));
      case "and": return e.args.every((a) => evaluate(a, fi));
      case "not": return !evaluate(e.arg, fi);
      case "present": return subjectValues(fi, e.subject).length > 0;
    }
    const values = subjectValues(fi, e.subject);
    const v = e.value;
    switch (e.op) {
      case "==": return values.some((x) => equal(x, v));
      case "!=": return values.length > 0 && !values.some((x) => equal(x, v));
      case "===": return values.length > 0 && values.every((x) => equal(x, v));
      case "~=": return values.some((x) => !equal(x, v));
      case "<": return values.some((x) => compare(x, v) < 0);
      case "<=": return values.some((x) => compare(x, v) <= 0);
      case ">": return values.some((x) => compare(x, v) > 0);
      case ">=": return values.some((x) => compare(x, v) >= 0);
      case "contains": return values.some((x) => x !== null && contains(x, v));
      case "matches": return values.some((x) => x !== null &&
        e.re.test(typeof x === "string" ? x : String.fromCharCode(...x), budget));
      case "in": return values.some((x) => e.items.some((it) =>
        it.range ? compare(x, it.range[0]) >= 0 && compare(x, it.range[1]) <= 0 : equal(x, it.value)));
    }
    return false;
  }
  // The matcher's steps for one filtering of every frame: linear in the
  // subjects' lengths, so only a huge report or expression reaches it.
  const MATCH_STEPS = 200000000;
  const budget = { steps: 0 };
  // The frame numbers that match `text`, or {column, message}.
  function filterFrames(text) {
    if (!text.trim()) return { frames: F.map((f) => f[0]) };
    let tree;
    try { tree = parseFilter(text); } catch (e) {
      if (e instanceof FilterError) return { column: e.column, message: e.message };
      throw e;
    }
    const frames = [];
    budget.steps = MATCH_STEPS;
    try {
      for (let i = 0; i < F.length; ++i) if (evaluate(tree, i)) frames.push(F[i][0]);
    } catch (e) {
      if (e !== "budget") throw e;
      return { column: 1, message: "the regular expressions need more than " + MATCH_STEPS +
        " steps over these frames: the page stops there (-Y has no such bound)" };
    }
    return { frames };
  }
  return { filterFrames, ADDRESS };
}
