-- The store written by --sqlite. Several captures may share one database:
-- each run appends a row to captures, and its frames point at it.
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;

CREATE TABLE IF NOT EXISTS captures (
  id INTEGER PRIMARY KEY,
  file TEXT NOT NULL,            -- as given on the command line
  written_at TEXT NOT NULL       -- UTC, when the run began
);

CREATE TABLE IF NOT EXISTS frames (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  number INTEGER NOT NULL,       -- frame number as the summary line shows it
  time_ns INTEGER NOT NULL,      -- capture time, UTC nanoseconds since 1970
  time TEXT NOT NULL,            -- the same as RFC 3339 with nanoseconds
  length INTEGER NOT NULL,       -- on the wire
  source TEXT NOT NULL,
  destination TEXT NOT NULL,
  protocol TEXT NOT NULL,
  info TEXT NOT NULL,
  file TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS frames_time ON frames(time_ns);
CREATE INDEX IF NOT EXISTS frames_number ON frames(capture_id, number);

-- One row per V5UA message; a frame may carry several (message_index 0, 1, ...).
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  frame_id INTEGER NOT NULL REFERENCES frames(id),
  message_index INTEGER NOT NULL,
  class INTEGER,
  type INTEGER,
  name TEXT,
  interface_id INTEGER,          -- integer interface identifier
  interface_text TEXT,           -- text interface identifier
  efa INTEGER,                   -- envelope function address as looked up
  efa_raw INTEGER,               -- the two octets under it, masked
  l3_protocol TEXT,              -- PSTN, control, protection, BCC, link control; ISDN for Q.931
  l3_address INTEGER,
  l3_msg_type INTEGER,
  l3_msg_name TEXT,
  q931_msg_type INTEGER,
  q931_msg_name TEXT,
  q931_call_ref INTEGER,
  q931_call_ref_flag INTEGER
);
CREATE INDEX IF NOT EXISTS messages_frame ON messages(frame_id);
CREATE INDEX IF NOT EXISTS messages_l3 ON messages(l3_protocol, l3_msg_type);
CREATE INDEX IF NOT EXISTS messages_address ON messages(l3_protocol, l3_address);

CREATE TABLE IF NOT EXISTS field_names (
  id INTEGER PRIMARY KEY,
  filter_name TEXT NOT NULL UNIQUE
);

-- Every field occurrence inside the V5UA messages (their Q.931 content included).
CREATE TABLE IF NOT EXISTS field_values (
  frame_id INTEGER NOT NULL REFERENCES frames(id),
  message_index INTEGER NOT NULL,
  field_id INTEGER NOT NULL REFERENCES field_names(id),
  occurrence INTEGER NOT NULL,   -- 1 for the first occurrence within the message
  value,                         -- integer, text or blob, by the field's kind
  display TEXT                   -- as field export prints it (-T fields -E value=text)
);

CREATE VIEW IF NOT EXISTS fields AS
  SELECT v.frame_id, v.message_index, n.filter_name, v.occurrence, v.value, v.display
  FROM field_values v JOIN field_names n ON n.id = v.field_id;

CREATE TABLE IF NOT EXISTS findings (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  frame INTEGER NOT NULL,
  time TEXT,
  severity TEXT NOT NULL,
  code TEXT NOT NULL,
  protocol TEXT,
  key TEXT,
  text TEXT
);
CREATE INDEX IF NOT EXISTS findings_code ON findings(code);

CREATE TABLE IF NOT EXISTS calls (
  id INTEGER PRIMARY KEY,
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  kind TEXT NOT NULL,            -- pstn path or isdn call
  key TEXT,
  first_frame INTEGER,
  last_frame INTEGER,
  duration REAL,
  detail TEXT
);

CREATE TABLE IF NOT EXISTS stats (
  capture_id INTEGER NOT NULL REFERENCES captures(id),
  document TEXT NOT NULL         -- the --stats-json document
);

-- after the load
-- Built once the run's rows are in: an index kept up row by row through a
-- load of millions of field rows cost more than the load itself.
CREATE INDEX IF NOT EXISTS field_values_field ON field_values(field_id, value);
CREATE INDEX IF NOT EXISTS field_values_frame ON field_values(frame_id);
