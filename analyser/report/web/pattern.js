"use strict";
// The regular expressions of "matches" in the page, read as -Y reads them:
// pattern and subject are UTF-8 bytes (strings of char codes 0-255) taken as
// code points; \d \w \s \b are ASCII, (?i) folds any letter, an invalid
// UTF-8 byte in a subject is matched by nothing. The matcher runs the
// expression as an automaton over every start at once (no backtracking), so
// its time grows with pattern size times subject length whatever the
// expression: "^(\w+\s?)+$" cannot hang the tab. What such a matcher cannot
// do (back references, lookaround, atomic groups, possessive repeats) is
// refused with a message.
// compilePattern(bytes) gives {test(bytes, budget)} or throws
// {offset, message} (offset 0-based, in bytes of the pattern).
const compilePattern = (() => {
  // Limits that no filter written by hand reaches.
  const MAX_PROGRAM = 50000;    // instructions, after repeats are copied out
  const MAX_GROUP_NESTING = 250;
  const MAX_REPEAT = 65535;

  class PatternError {
    constructor(offset, message) { this.offset = offset; this.message = message; }
  }

  // What is wrong with the sequence at i, in PCRE2's words.
  function utf8Problem(bytes, i) {
    const b = bytes.charCodeAt(i);
    if (b === 0xfe || b === 0xff) return "illegal byte (0xfe or 0xff)";
    if (b >= 0x80 && b <= 0xbf) return "isolated byte with 0x80 bit set";
    const n = b >= 0xf8 ? 5 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    if (i + n > bytes.length) {
      const missing = i + n - bytes.length;
      return missing + (missing === 1 ? " byte" : " bytes") + " missing at end";
    }
    for (let k = 1; k < n; ++k)
      if ((bytes.charCodeAt(i + k) & 0xc0) !== 0x80) return "byte " + (k + 1) + " top bits not 0x80";
    return n > 4 ? "5-byte character is not allowed (RFC 3629)" : "overlong " + n + "-byte sequence";
  }

  // UTF-8 bytes to code points; `invalid` stands for a byte that starts no
  // valid sequence (null: throw at it).
  function decode(bytes, invalid) {
    const cps = [], at = [];
    for (let i = 0; i < bytes.length;) {
      const b = bytes.charCodeAt(i);
      let n = 0, cp = -1, min = 0;
      if (b < 0x80) { n = 1; cp = b; }
      else if (b >= 0xc2 && b <= 0xdf) { n = 2; cp = b & 0x1f; min = 0x80; }
      else if (b >= 0xe0 && b <= 0xef) { n = 3; cp = b & 0x0f; min = 0x800; }
      else if (b >= 0xf0 && b <= 0xf4) { n = 4; cp = b & 0x07; min = 0x10000; }
      let ok = n > 0 && i + n <= bytes.length;
      for (let k = 1; ok && k < n; ++k) {
        const c = bytes.charCodeAt(i + k);
        if ((c & 0xc0) !== 0x80) ok = false;
        else cp = (cp << 6) | (c & 0x3f);
      }
      if (ok && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
      if (!ok) {
        if (invalid === null) throw new PatternError(i, "UTF-8 error: " + utf8Problem(bytes, i));
        cps.push(invalid); at.push(i); ++i;
        continue;
      }
      cps.push(cp); at.push(i); i += n;
    }
    at.push(bytes.length);
    return { cps, at };
  }

  const isDigit = (c) => c >= 48 && c <= 57;
  const isWord = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
  const isSpace = (c) => c === 32 || (c >= 9 && c <= 13);
  const isHorizontal = (c) => c === 9 || c === 32 || c === 0xa0 || c === 0x1680 || c === 0x180e ||
    (c >= 0x2000 && c <= 0x200a) || c === 0x202f || c === 0x205f || c === 0x3000;
  const isVertical = (c) => (c >= 10 && c <= 13) || c === 0x85 || c === 0x2028 || c === 0x2029;
  // The other cases of a code point, for (?i).
  function caseVariants(c) {
    const s = String.fromCodePoint(c), out = [c];
    for (const t of [s.toLowerCase(), s.toUpperCase()]) {
      const v = t.codePointAt(0);
      if (String.fromCodePoint(v) === t && !out.includes(v)) out.push(v);
    }
    return out;
  }
  const POSIX = {
    alpha: (c) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122), digit: isDigit,
    alnum: (c) => isDigit(c) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122),
    upper: (c) => c >= 65 && c <= 90, lower: (c) => c >= 97 && c <= 122, space: isSpace,
    blank: (c) => c === 32 || c === 9, punct: (c) => (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
      (c >= 91 && c <= 96) || (c >= 123 && c <= 126),
    print: (c) => c >= 32 && c <= 126, graph: (c) => c >= 33 && c <= 126, cntrl: (c) => c < 32 || c === 127,
    xdigit: (c) => isDigit(c) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102), word: isWord,
    ascii: (c) => c < 128,
  };
  function property(name, offset) {
    for (const form of [name, "Script=" + name]) {
      try {
        const re = new RegExp("^\\p{" + form + "}$", "u");
        return (c) => re.test(String.fromCodePoint(c));
      } catch (e) { /* the next form */ }
    }
    throw new PatternError(offset, "unknown property name after \\P or \\p");
  }

  // ---- the parser: code points to a tree ------------------------------------
  function parse(p, at) {
    let i = 0;
    const off = () => at[i];
    const peek = (k = 0) => (i + k < p.length ? p[i + k] : -1);
    const ch = (s) => s.codePointAt(0);
    const is = (s, k = 0) => peek(k) === ch(s);

    function literal(c, flags) {
      if (!flags.i) return { t: "set", test: (x) => x === c };
      const v = caseVariants(c);
      return { t: "set", test: (x) => v.includes(x) };
    }
    function caseless(test, flags) {
      if (!flags.i) return test;
      return (x) => caseVariants(x).some(test);
    }
    function hexDigits(max) {
      let v = 0, n = 0;
      while (n < max && /[0-9a-fA-F]/.test(String.fromCodePoint(Math.max(peek(), 0)))) {
        v = v * 16 + parseInt(String.fromCodePoint(p[i]), 16); ++i; ++n;
      }
      return v;
    }
    // After a backslash: a code point, a class test, an assertion, or null
    // for \E and \K (nothing to match).
    function escape(inClass, flags) {
      const start = off();
      if (i >= p.length) throw new PatternError(start, "\\ at end of pattern");
      const c = String.fromCodePoint(p[i++]);
      const simple = { n: 10, r: 13, t: 9, f: 12, e: 27, a: 7 };
      if (c in simple) return { cp: simple[c] };
      if (c === "x") {
        if (is("{")) {
          ++i;
          const v = hexDigits(8);
          if (!is("}")) throw new PatternError(off(), "\\x{ is not followed by hex digits and }");
          ++i;
          if (v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
            throw new PatternError(off(), "character code point value in \\x{} or \\o{} is too large");
          return { cp: v };
        }
        return { cp: hexDigits(2) };
      }
      if (c === "0") {
        let v = 0, n = 0;
        while (n < 2 && peek() >= 48 && peek() <= 55) { v = v * 8 + (p[i++] - 48); ++n; }
        return { cp: v };
      }
      if (c === "o" && is("{")) {
        ++i;
        let v = 0;
        while (peek() >= 48 && peek() <= 55) v = v * 8 + (p[i++] - 48);
        if (!is("}")) throw new PatternError(off(), "missing } after \\o{");
        ++i;
        return { cp: v };
      }
      if (c === "c") {
        if (i >= p.length) throw new PatternError(off(), "\\c at end of pattern");
        return { cp: String.fromCodePoint(p[i++]).toUpperCase().codePointAt(0) ^ 0x40 };
      }
      if (/[1-9]/.test(c)) {
        if (inClass) {  // an octal number in a class
          let v = p[i - 1] - 48;
          while (v < 64 && peek() >= 48 && peek() <= 55) v = v * 8 + (p[i++] - 48);
          return { cp: v };
        }
        throw new PatternError(start, "back references are not supported by the page's matcher");
      }
      const classes = {
        d: isDigit, w: isWord, s: isSpace, h: isHorizontal, v: isVertical,
        D: (x) => !isDigit(x), W: (x) => !isWord(x), S: (x) => !isSpace(x),
        H: (x) => !isHorizontal(x), V: (x) => !isVertical(x),
      };
      if (c in classes) return { test: classes[c] };
      if (c === "N" && !inClass) return { test: (x) => x !== 10 };
      if (c === "p" || c === "P") {
        let name;
        if (is("{")) {
          const close = p.indexOf(ch("}"), i);
          if (close < 0) throw new PatternError(off(), "malformed \\P or \\p sequence");
          name = String.fromCodePoint(...p.slice(i + 1, close));
          i = close + 1;
        } else {
          if (i >= p.length) throw new PatternError(off(), "malformed \\P or \\p sequence");
          name = String.fromCodePoint(p[i++]);
        }
        const negated = (c === "P") !== name.startsWith("^");
        const test = property(name.replace(/^\^/, ""), start);
        return { test: negated ? (x) => !test(x) : test };
      }
      if (!inClass) {
        if ("bBAzZG".includes(c)) return { assert: c === "G" ? "A" : c };
        if (c === "K" || c === "E") return null;
        if (c === "R") return { newline: true };
        if (c === "g" || c === "k") throw new PatternError(start, "back references are not supported by the page's matcher");
      }
      if (c === "b" && inClass) return { cp: 8 };
      if (/[A-Za-z0-9]/.test(c)) throw new PatternError(start, "unrecognized character follows \\");
      return { cp: p[i - 1] };
    }
    function charClass(flags) {
      const start = off();
      ++i;  // [
      let negated = false;
      if (is("^")) { negated = true; ++i; }
      const tests = [];
      let first = true;
      for (;;) {
        if (i >= p.length) throw new PatternError(off(), "missing terminating ] for character class");
        if (is("]") && !first) { ++i; break; }
        first = false;
        if (is("[") && is(":", 1)) {
          const close = String.fromCodePoint(...p.slice(i)).indexOf(":]");
          if (close > 0) {
            let name = String.fromCodePoint(...p.slice(i + 2, i + close));
            const not = name.startsWith("^");
            if (not) name = name.slice(1);
            if (!POSIX[name]) throw new PatternError(off(), "unknown POSIX class name");
            const t = POSIX[name];
            tests.push(not ? (x) => !t(x) : t);
            i += close + 2;
            continue;
          }
        }
        let lo;
        if (is("\\")) {
          ++i;
          const e = escape(true, flags);
          if (e === null) continue;
          if (e.test) { tests.push(e.test); continue; }
          lo = e.cp;
        } else lo = p[i++];
        if (is("-") && i + 1 < p.length && !is("]", 1)) {
          const save = i;
          ++i;
          let hi;
          if (is("\\")) {
            ++i;
            const e = escape(true, flags);
            if (e === null || e.test) { i = save; tests.push((x) => x === lo); continue; }
            hi = e.cp;
          } else hi = p[i++];
          if (hi < lo) throw new PatternError(at[i - 1] === undefined ? off() : at[i - 1], "range out of order in character class");
          tests.push((x) => x >= lo && x <= hi);
          continue;
        }
        tests.push((x) => x === lo);
      }
      void start;
      const any = caseless((x) => tests.some((t) => t(x)), flags);
      return { t: "set", test: negated ? (x) => !any(x) : any };
    }
    function skipExtended(flags) {
      if (!flags.x) return;
      for (;;) {
        if (isSpace(peek())) { ++i; continue; }
        if (is("#")) { while (i < p.length && !is("\n")) ++i; continue; }
        return;
      }
    }
    // A quantifier at i: {min, max} and the bytes it takes, or null.
    function quantifier() {
      if (is("*")) return { min: 0, max: Infinity, length: 1 };
      if (is("+")) return { min: 1, max: Infinity, length: 1 };
      if (is("?")) return { min: 0, max: 1, length: 1 };
      if (!is("{")) return null;
      const text = String.fromCodePoint(...p.slice(i, i + 20));
      const m = /^\{(\d+)(,(\d*))?\}/.exec(text) || /^\{,(\d+)\}/.exec(text);
      if (!m) return null;
      let min, max;
      if (m[0].startsWith("{,")) { min = 0; max = Number(m[1]); }
      else { min = Number(m[1]); max = m[2] === undefined ? min : m[3] === "" ? Infinity : Number(m[3]); }
      if (min > MAX_REPEAT || (max !== Infinity && max > MAX_REPEAT))
        throw new PatternError(off() + m[0].length - 1, "number too big in {} quantifier");
      if (max < min) throw new PatternError(off() + m[0].length - 1, "numbers out of order in {} quantifier");
      return { min, max, length: m[0].length };
    }
    function sequence(flags, depth) {
      const items = [];
      for (;;) {
        skipExtended(flags);
        if (i >= p.length || is("|") || is(")")) return { t: "cat", items };
        const start = off();
        if (quantifier()) throw new PatternError(start, "quantifier does not follow a repeatable item");
        let item;
        const c = p[i];
        if (is("(")) {
          const g = group(flags, depth);
          if (g === null) continue;  // a flag setting: it applies from here on
          item = g;
        } else if (is("[")) item = charClass(flags);
        else if (is("\\")) {
          ++i;
          if (is("Q")) {
            ++i;
            while (i < p.length && !(is("\\") && is("E", 1))) items.push(literal(p[i++], flags));
            if (i < p.length) i += 2;
            continue;
          }
          const e = escape(false, flags);
          if (e === null) continue;
          if (e.assert) { items.push({ t: "assert", kind: e.assert, m: flags.m }); continue; }
          if (e.newline) item = { t: "newline" };
          else item = e.test ? { t: "set", test: e.test } : literal(e.cp, flags);
        } else if (is(".")) { ++i; item = flags.s ? { t: "set", test: () => true } : { t: "set", test: (x) => x !== 10 }; }
        else if (is("^")) { ++i; items.push({ t: "assert", kind: "^", m: flags.m }); continue; }
        else if (is("$")) { ++i; items.push({ t: "assert", kind: "$", m: flags.m }); continue; }
        else { ++i; item = literal(c, flags); }
        skipExtended(flags);
        const q = quantifier();
        if (q) {
          i += q.length;
          if (is("+")) throw new PatternError(off(), "possessive quantifiers are not supported by the page's matcher");
          if (is("?")) ++i;  // lazy: the same answer to whether it occurs
          item = { t: "rep", item, min: q.min, max: q.max };
        }
        items.push(item);
      }
    }
    function alternatives(flags, depth) {
      const alts = [sequence(flags, depth)];
      while (is("|")) { ++i; alts.push(sequence(flags, depth)); }
      return alts.length === 1 ? alts[0] : { t: "alt", alts };
    }
    // At "(": a group, or null for a flag setting that changes `flags`.
    function group(flags, depth) {
      const start = off();
      if (depth >= MAX_GROUP_NESTING) throw new PatternError(start, "parentheses are too deeply nested");
      ++i;
      let inner = flags;
      if (is("?")) {
        ++i;
        if (is("#")) {
          while (i < p.length && !is(")")) ++i;
          if (i >= p.length) throw new PatternError(off(), "missing ) after (?# comment");
          ++i;
          return null;
        }
        if (is(":") || is("|")) ++i;
        else if (is("<") && !is("=", 1) && !is("!", 1)) {
          while (i < p.length && !is(">")) ++i;
          ++i;
        } else if (is("P") && is("<", 1)) {
          while (i < p.length && !is(">")) ++i;
          ++i;
        } else if (is("'")) {
          ++i;
          while (i < p.length && !is("'")) ++i;
          ++i;
        } else if (is("=") || is("!") || is("<"))
          throw new PatternError(start, "lookaround assertions are not supported by the page's matcher");
        else if (is(">")) throw new PatternError(start, "atomic groups are not supported by the page's matcher");
        else if (is("(")) throw new PatternError(start, "conditional groups are not supported by the page's matcher");
        else {
          // Flags: (?i) (?-s) (?^) (?i:...)
          const set = { ...flags };
          let on = true;
          if (is("^")) { ++i; set.i = set.m = set.s = set.x = false; }
          while (i < p.length && !is(")") && !is(":")) {
            const f = String.fromCodePoint(p[i]);
            if (f === "-") on = false;
            else if ("imsx".includes(f)) set[f] = on;
            else if (!"nUJ".includes(f)) {
              if (/[0-9R&+]/.test(f)) throw new PatternError(start, "recursion is not supported by the page's matcher");
              throw new PatternError(off(), "unrecognized character after (? or (?-");
            }
            ++i;
          }
          if (i >= p.length) throw new PatternError(off(), "missing closing parenthesis");
          if (is(")")) {
            ++i;
            Object.assign(flags, set);
            return null;
          }
          ++i;  // ":"
          inner = set;
        }
      }
      const node = alternatives({ ...inner }, depth + 1);
      if (!is(")")) throw new PatternError(off(), "missing closing parenthesis");
      ++i;
      return node;
    }
    const flags = { i: false, m: false, s: false, x: false };
    const tree = alternatives(flags, 0);
    if (i < p.length) throw new PatternError(off(), "unmatched closing parenthesis");
    return tree;
  }

  // ---- the program: a tree to automaton instructions ----------------------
  const SET = 0, SPLIT = 1, JMP = 2, ASSERT = 3, MATCH = 4;
  function compile(tree) {
    const prog = [];
    const emit = (ins) => {
      if (prog.length >= MAX_PROGRAM) throw new PatternError(0, "regular expression is too large for the page's matcher");
      prog.push(ins);
      return prog.length - 1;
    };
    // Each node is emitted as a fragment; explicit work stack, no recursion
    // that grows with the repeats.
    function node(n) {
      switch (n.t) {
        case "set": emit({ op: SET, test: n.test }); return;
        case "assert": emit({ op: ASSERT, kind: n.kind, m: n.m }); return;
        case "cat": for (const it of n.items) node(it); return;
        case "newline": {  // \R: \r\n or one vertical space
          const split = emit({ op: SPLIT, x: 0, y: 0 });
          prog[split].x = prog.length;
          emit({ op: SET, test: (x) => x === 13 });
          emit({ op: SET, test: (x) => x === 10 });
          const jmp = emit({ op: JMP, x: 0 });
          prog[split].y = prog.length;
          emit({ op: SET, test: isVertical });
          prog[jmp].x = prog.length;
          return;
        }
        case "alt": {
          const jumps = [];
          for (let k = 0; k < n.alts.length; ++k) {
            if (k + 1 < n.alts.length) {
              const split = emit({ op: SPLIT, x: prog.length + 1, y: 0 });
              node(n.alts[k]);
              jumps.push(emit({ op: JMP, x: 0 }));
              prog[split].y = prog.length;
            } else node(n.alts[k]);
          }
          for (const j of jumps) prog[j].x = prog.length;
          return;
        }
        case "rep": {
          for (let k = 0; k < n.min; ++k) node(n.item);
          if (n.max === Infinity) {
            const split = emit({ op: SPLIT, x: prog.length + 1, y: 0 });
            node(n.item);
            emit({ op: JMP, x: split });
            prog[split].y = prog.length;
          } else {
            const splits = [];
            for (let k = n.min; k < n.max; ++k) {
              splits.push(emit({ op: SPLIT, x: prog.length + 1, y: 0 }));
              node(n.item);
            }
            for (const s of splits) prog[s].y = prog.length;
          }
          return;
        }
      }
    }
    node(tree);
    emit({ op: MATCH });
    return prog;
  }

  function holds(kind, m, cps, pos) {
    const n = cps.length, before = pos > 0 ? cps[pos - 1] : -1, here = pos < n ? cps[pos] : -1;
    switch (kind) {
      case "^": return pos === 0 || (m && before === 10);
      case "$": return m ? pos === n || here === 10 : pos === n || (pos === n - 1 && here === 10);
      case "A": return pos === 0;
      case "z": return pos === n;
      case "Z": return pos === n || (pos === n - 1 && here === 10);
      case "b": return isWord(before) !== isWord(here);
      case "B": return isWord(before) === isWord(here);
    }
    return false;
  }

  return function compilePattern(patternBytes) {
    const { cps, at } = decode(patternBytes, null);
    const prog = compile(parse(cps, at));
    // mark[k] === generation: instruction k is on the list of this position.
    // The generations go on from search to search, so no clearing is needed.
    const mark = new Float64Array(prog.length).fill(-1);
    let generation = 0;
    // Whether the expression occurs in the subject; budget.steps counts down
    // and the search gives up (throws "budget") when it runs out.
    function test(subjectBytes, budget) {
      const s = decode(subjectBytes, -1).cps;
      const stack = [];
      // Adds the threads reachable from pc at pos to list; true on a match.
      function add(list, pc, pos) {
        stack.push(pc);
        while (stack.length) {
          const k = stack.pop();
          if (mark[k] === generation) continue;
          mark[k] = generation;
          if (--budget.steps < 0) throw "budget";
          const ins = prog[k];
          switch (ins.op) {
            case MATCH: stack.length = 0; return true;
            case JMP: stack.push(ins.x); break;
            case SPLIT: stack.push(ins.y, ins.x); break;
            case ASSERT: if (holds(ins.kind, ins.m, s, pos)) stack.push(k + 1); break;
            case SET: list.push(k); break;
          }
        }
        return false;
      }
      let current = [];
      for (let pos = 0; ; ++pos) {
        ++generation;
        const next = [];
        // The threads that read the code point before pos move on, then a
        // new start here.
        for (const k of current) {
          const c = s[pos - 1];
          if (c >= 0 && prog[k].test(c) && add(next, k + 1, pos)) return true;
        }
        if (add(next, 0, pos)) return true;
        if (pos >= s.length) return false;
        current = next;
      }
    }
    return { test };
  };
})();
