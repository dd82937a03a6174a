-- The full current schema. Runs on every open, so every statement must be safe to repeat.
-- The runner splits at every semicolon: none may appear inside a statement.
CREATE TABLE IF NOT EXISTS collections (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0,
  icon TEXT,
  color TEXT,
  auth_json TEXT
);

CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY NOT NULL,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0,
  icon TEXT,
  color TEXT,
  auth_json TEXT
);

CREATE TABLE IF NOT EXISTS requests (
  id TEXT PRIMARY KEY NOT NULL,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  folder_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
  sort_order INTEGER DEFAULT 0,
  name TEXT NOT NULL,
  method TEXT NOT NULL DEFAULT 'GET',
  url TEXT NOT NULL DEFAULT '',
  params_json TEXT NOT NULL DEFAULT '[]',
  headers_json TEXT NOT NULL DEFAULT '[]',
  body_type TEXT NOT NULL DEFAULT 'none',
  body_form_json TEXT NOT NULL DEFAULT '[]',
  body_raw TEXT NOT NULL DEFAULT '',
  body_raw_language TEXT NOT NULL DEFAULT 'json',
  auth_json TEXT
);

CREATE TABLE IF NOT EXISTS variables (
  id TEXT PRIMARY KEY NOT NULL,
  collection_id TEXT REFERENCES collections(id) ON DELETE CASCADE,
  folder_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT ''
);

-- An ordinary rowid table: the history order breaks ties on equal sent_at by rowid.
CREATE TABLE IF NOT EXISTS request_history (
  id TEXT PRIMARY KEY NOT NULL,
  request_id TEXT NOT NULL REFERENCES requests(id) ON DELETE CASCADE,
  sent_at TEXT NOT NULL,
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  resolved_url TEXT NOT NULL,
  params_json TEXT NOT NULL,
  headers_json TEXT NOT NULL,
  body_type TEXT NOT NULL,
  body_form_json TEXT NOT NULL,
  body_raw TEXT NOT NULL,
  body_raw_language TEXT NOT NULL,
  status_code INTEGER,
  reason_phrase TEXT NOT NULL DEFAULT '',
  response_headers_json TEXT NOT NULL DEFAULT '{}',
  response_body TEXT NOT NULL DEFAULT '',
  response_size INTEGER NOT NULL DEFAULT 0,
  elapsed_ms INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  body_truncated INTEGER NOT NULL DEFAULT 0,
  auth_json TEXT
);

CREATE INDEX IF NOT EXISTS idx_folders_collection ON folders(collection_id);
CREATE INDEX IF NOT EXISTS idx_folders_parent ON folders(parent_id);
CREATE INDEX IF NOT EXISTS idx_requests_collection ON requests(collection_id);
CREATE INDEX IF NOT EXISTS idx_requests_folder ON requests(folder_id);
CREATE INDEX IF NOT EXISTS idx_variables_collection ON variables(collection_id);
CREATE INDEX IF NOT EXISTS idx_variables_folder ON variables(folder_id);
CREATE INDEX IF NOT EXISTS idx_history_request_sent ON request_history(request_id, sent_at);
