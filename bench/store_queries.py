#!/usr/bin/env python3
"""The store's figures on a database written by --sqlite: rows per table,
bytes per message, and the time of the README's five queries and of a query
on one field's value (each run once, cold for the first).
  bench/store_queries.py DATABASE README"""
import os
import re
import sqlite3
import sys
import time

db_path, readme_path = sys.argv[1], sys.argv[2]
readme = open(readme_path, encoding="utf-8").read()
block = readme[readme.index("```sql\n", readme.index("Five queries an engineer asks")) + 7:]
block = block[:block.index("```")]
queries = [q.strip() for q in block.split(";\n") if q.strip()]
queries.append("SELECT count(*) FROM fields WHERE filter_name = 'v5ua.l3_adress' AND value = 5")

db = sqlite3.connect(db_path)
messages = db.execute("SELECT count(*) FROM messages").fetchone()[0]
size = sum(os.path.getsize(db_path + s) for s in ("", "-wal") if os.path.exists(db_path + s))
tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
print("rows: " + ", ".join("%s %d" % (t, db.execute("SELECT count(*) FROM " + t).fetchone()[0]) for t in tables))
print("database: %d bytes, %.0f bytes a message" % (size, size / max(messages, 1)))
worst = 0.0
for q in queries:
    title = q.splitlines()[0]
    if title.startswith("--"):
        title = title[3:]
    start = time.time()
    rows = db.execute(re.sub(r"^--.*\n", "", q)).fetchall()
    took = time.time() - start
    worst = max(worst, took)
    print("%8.3f s  %7d rows  %s" % (took, len(rows), title[:70]))
print("slowest query: %.3f s" % worst)
