-- The store written by --sqlite. Several captures may share one database:
-- each run appends a row to captures, and its frames point at it.
-- Layout 2 on: a message's field values are one JSON array in its row, the
-- fields it holds (in tree order) a shape that messages of the same kind
-- share; `fields` reads them back as one row per occurrence.
-- The rows of capture C have ids from C << 32 up, and field and shape ids
-- are hashes of what they name: the databases of one archive, whose
-- captures have ids of their own, merge by copying rows unchanged.
PRAGMA page_size = 16384;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;

CREATE TABLE IF NOT EXISTS captures (
  id INTEGER PRIMARY KEY,
  file TEXT NOT NULL,            -- as given on the command line
  written_at TEXT NOT NULL,      -- UTC, when the run began
  completed INTEGER NOT NULL DEFAULT 0  -- 1 once the run wrote its last row
);

CREATE TABLE IF NOT EXISTS frame_rows (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  number INTEGER NOT NULL,       -- frame number as the summary line shows it
  time_ns INTEGER NOT NULL,      -- capture time, UTC nanoseconds since 1970
  time TEXT NOT NULL,            -- the same as RFC 3339 with nanoseconds
  length INTEGER NOT NULL,       -- on the wire
  source TEXT NOT NULL,
  destination TEXT NOT NULL,
  protocol TEXT NOT NULL,
  info TEXT NOT NULL
);
CREATE VIEW IF NOT EXISTS frames AS
  SELECT f.id, f.capture_id, f.number, f.time_ns, f.time, f.length, f.source, f.destination,
         f.protocol, f.info, c.file
  FROM frame_rows f JOIN captures c ON c.id = f.capture_id;

-- One row per V5UA message; a frame may carry several (message_index 0, 1, ...).
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  frame_id INTEGER NOT NULL REFERENCES frame_rows(id),
  message_index INTEGER NOT NULL,
  class INTEGER,
  type INTEGER,
  name TEXT,
  interface_id INTEGER,          -- integer interface identifier
  interface_text TEXT,           -- text interface identifier
  efa INTEGER,                   -- envelope function address as looked up
  efa_raw INTEGER,               -- the two octets under it, masked
  l3_protocol TEXT,              -- PSTN, Control, Protection, BCC, Link control; ISDN for Q.931
  l3_address INTEGER,
  l3_msg_type INTEGER,
  l3_msg_name TEXT,
  q931_msg_type INTEGER,
  q931_msg_name TEXT,
  q931_call_ref INTEGER,
  q931_call_ref_flag INTEGER,
  shape_id INTEGER NOT NULL,     -- which fields it holds (shape_fields)
  field_values TEXT NOT NULL,    -- JSON array: their values, in the shape's order
  field_bytes BLOB               -- the values that are bytes, one after another
);

CREATE TABLE IF NOT EXISTS field_names (
  id INTEGER PRIMARY KEY,
  filter_name TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,           -- the display of a protocol item
  indexed INTEGER NOT NULL DEFAULT 0  -- its occurrences are in field_index
);

-- The fields whose occurrences are indexed by value (--sqlite-index when the
-- database was made).
CREATE TABLE IF NOT EXISTS indexed_fields (
  filter_name TEXT PRIMARY KEY
);

-- The texts of fields with a value table (the display of such a field).
CREATE TABLE IF NOT EXISTS value_texts (
  field_id INTEGER NOT NULL REFERENCES field_names(id),
  value INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (field_id, value)
) WITHOUT ROWID;

-- A shape: the fields of a message in tree order. position counts from 0
-- (the index into the message's field_values); display says how the value
-- reads as text: 0 none, 1 the field's label, 2 True/False, 3 value table,
-- 4 decimal, 5/6/7 hexadecimal of 2/4/8 digits, 8 the value itself, 9 a
-- blob's hex digits (its value in field_values is [offset, length] into the
-- message's field_bytes).
CREATE TABLE IF NOT EXISTS shape_fields (
  shape_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  field_id INTEGER NOT NULL REFERENCES field_names(id),
  occurrence INTEGER NOT NULL,   -- 1 for the first of its field within the message
  display INTEGER NOT NULL,
  PRIMARY KEY (shape_id, position)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS shape_fields_field ON shape_fields(field_id);

-- The occurrences of the fields queries filter on (--sqlite-index), by
-- value: a row per field, value and batch of about 1,000 frames, its
-- occurrences one JSON array (each entry position << 20 | the message's id
-- less first_message_id), so that a million occurrences are a few thousand
-- rows. value is NULL for a field without a value (such as `q931`).
-- field_index and field_index_novalue read them as a row an occurrence.
CREATE TABLE IF NOT EXISTS field_postings (
  field_id INTEGER NOT NULL,
  value,
  first_message_id INTEGER NOT NULL,
  entries TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS field_postings_value ON field_postings(field_id, value);
CREATE VIEW IF NOT EXISTS field_index AS
  SELECT p.field_id, p.value, p.first_message_id + (e.value & 1048575) AS message_id,
         e.value >> 20 AS position
  FROM field_postings p JOIN json_each(p.entries) e WHERE p.value IS NOT NULL;
CREATE VIEW IF NOT EXISTS field_index_novalue AS
  SELECT p.field_id, p.first_message_id + (e.value & 1048575) AS message_id, e.value >> 20 AS position
  FROM field_postings p JOIN json_each(p.entries) e WHERE p.value IS NULL;

-- Every field occurrence inside the V5UA messages (their Q.931 content
-- included), read from the messages' value arrays. position: its place in
-- the message, in tree order. One plain join, so that SQLite takes the
-- constraints of a query on it (a frame, a field's name) to the tables.
CREATE VIEW IF NOT EXISTS fields AS
  SELECT frame_id, message_index, filter_name, occurrence, v AS value,
         CASE display
           WHEN 1 THEN label
           WHEN 2 THEN CASE WHEN v THEN 'True' ELSE 'False' END
           WHEN 3 THEN ifnull((SELECT t.text FROM value_texts t
                               WHERE t.field_id = field AND t.value = v), 'Unknown')
           WHEN 4 THEN CAST(v AS TEXT)
           WHEN 5 THEN printf('0x%02x', v)
           WHEN 6 THEN printf('0x%04x', v)
           WHEN 7 THEN printf('0x%08x', v)
           WHEN 8 THEN v
           WHEN 9 THEN lower(hex(v))
           ELSE '' END AS display,
         position
  FROM (SELECT m.frame_id, m.message_index, n.id AS field, n.filter_name, n.label, s.occurrence,
               s.display, s.position,
               CASE s.display
                 WHEN 0 THEN NULL
                 WHEN 1 THEN NULL
                 WHEN 9 THEN substr(m.field_bytes,
                                    json_extract(m.field_values, '$[' || s.position || '][0]') + 1,
                                    json_extract(m.field_values, '$[' || s.position || '][1]'))
                 ELSE json_extract(m.field_values, '$[' || s.position || ']') END AS v
        FROM messages m JOIN shape_fields s ON s.shape_id = m.shape_id
        JOIN field_names n ON n.id = s.field_id);

-- The occurrences of the indexed fields found by value: the same rows as
-- fields gives for them, in milliseconds where fields reads every message
-- holding the field. CROSS JOIN: a posting's entries are read once, right
-- after it, and never again for each message a query's other constraints
-- find (a frame by number took 23 s so, against 1 s read in this order).
CREATE VIEW IF NOT EXISTS field_matches AS
  SELECT m.frame_id, m.message_index, n.filter_name, s.occurrence, p.value, s.position
  FROM field_names n JOIN field_postings p ON p.field_id = n.id
  CROSS JOIN json_each(p.entries) e
  CROSS JOIN messages m ON m.id = p.first_message_id + (e.value & 1048575)
  JOIN shape_fields s ON s.shape_id = m.shape_id AND s.position = e.value >> 20;

CREATE TABLE IF NOT EXISTS findings (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  frame INTEGER NOT NULL,
  message_index INTEGER,         -- the message of the frame it concerns; NULL: the frame's
  time TEXT,
  severity TEXT NOT NULL,
  code TEXT NOT NULL,
  protocol TEXT,
  key TEXT,
  port INTEGER,                  -- layer 3 address, when the key has one
  efa INTEGER,                   -- the raw envelope function address, when the key has one
  call_ref INTEGER,              -- Q.931 call reference, when the key has one
  text TEXT
);

CREATE TABLE IF NOT EXISTS calls (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  kind TEXT NOT NULL,            -- pstn path or isdn call
  key TEXT,
  port INTEGER,                  -- a PSTN path's port
  efa INTEGER,                   -- an ISDN call's raw envelope function address
  call_ref INTEGER,              -- and its call reference
  first_frame INTEGER,           -- NULL: not seen
  last_frame INTEGER,
  duration REAL,                 -- seconds; NULL when either end is not seen
  detail TEXT
);

CREATE TABLE IF NOT EXISTS stats (
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  document TEXT NOT NULL         -- the --stats-json document
);

-- after the load
-- Built once the run's rows are in (on a new database; later runs keep them
-- up): indexes kept up row by row through a load of millions of rows cost
-- more than building them at the end.
CREATE INDEX IF NOT EXISTS frames_time ON frame_rows(time_ns);
CREATE INDEX IF NOT EXISTS frames_number ON frame_rows(capture_id, number);
CREATE INDEX IF NOT EXISTS messages_frame ON messages(frame_id);
-- No index of messages by shape: its build took a fifth of a load on eight
-- threads, and a query on one field by name reads every message without it
-- in about 0.6 s a million messages (0.35 s with it).
-- What the query planner knows of the tables, from a sample (milliseconds):
-- without it a join of fields with frames read every message.
PRAGMA analysis_limit = 1000;
ANALYZE;
CREATE INDEX IF NOT EXISTS findings_code ON findings(code);
