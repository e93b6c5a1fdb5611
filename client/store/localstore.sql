-- The local store of papers scanned first and uploaded later. Run on every open: it only
-- creates what is missing.

-- One scan record per user, exam and course.
CREATE TABLE IF NOT EXISTS scans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_name TEXT NOT NULL,
  user_id TEXT NOT NULL,
  exam_id TEXT NOT NULL,
  exam_name TEXT NOT NULL,
  course_id TEXT NOT NULL,         -- two ids joined by ':' for a split course
  course_name TEXT NOT NULL,
  scan_amount INTEGER DEFAULT 0,     -- recogs rows of this scan
  result_uploaded INTEGER DEFAULT 0, -- results uploaded; it only grows
  tobe_uploaded INTEGER DEFAULT 0,   -- recogs rows still waiting for upload
  iCategory INTEGER DEFAULT 0,       -- 0 not split, 1 arts, 2 science, 3 split by hand
  create_time TIMESTAMP DEFAULT (datetime('now', 'localtime')),
  update_time TIMESTAMP DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS scan_idx ON scans (user_id, exam_id, course_id);
CREATE INDEX IF NOT EXISTS amount_idx ON scans (id, scan_amount, result_uploaded, tobe_uploaded);

-- One saved paper: its two page images and its result.
CREATE TABLE IF NOT EXISTS recogs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id INTEGER NOT NULL,
  student_no TEXT NOT NULL,
  student_name TEXT NOT NULL,
  classroom TEXT NOT NULL,
  origin_image_1 TEXT NULL,  -- empty for an absent examinee
  origin_image_2 TEXT NULL,  -- empty for an absent examinee or a one-page paper
  online_url_1 TEXT NULL,
  online_url_2 TEXT NULL,
  result_upload TINYINT DEFAULT 0,
  state INTEGER,             -- the paper's error-kind mask
  resultJSON TEXT NOT NULL,  -- RESULT_DATA结构体转换成的JSON
  create_time TIMESTAMP DEFAULT (datetime('now', 'localtime')),
  update_time TIMESTAMP DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS recog_idx ON recogs (scan_id, student_no);
CREATE INDEX IF NOT EXISTS room_idx ON recogs (scan_id, classroom, state, result_upload);
