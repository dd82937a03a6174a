-- Run tolerantly: a column that exists already or a table that is missing is skipped.
ALTER TABLE collections ADD COLUMN auth_json TEXT;
ALTER TABLE folders ADD COLUMN auth_json TEXT;
ALTER TABLE requests ADD COLUMN auth_json TEXT;
ALTER TABLE request_history ADD COLUMN auth_json TEXT;
