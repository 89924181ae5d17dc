-- The production record of every station: one row per record line, as the station wrote it.
-- A station's lines are told apart by (station, seq), so a line pushed twice is kept once.

CREATE TABLE schema_version (
  version    integer PRIMARY KEY,
  name       text NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE record_lines (
  station       text NOT NULL,
  seq           bigint NOT NULL CHECK (seq >= 1),
  uuid          uuid,
  time          timestamp,          -- the station's local time, as the line gives it
  channel       integer,
  command       text,
  result        text,
  text          text,
  fingerprint   text,
  lot           text,
  operator      text,
  serial_number bigint,
  chip_uid      text,
  code          integer,
  line          text NOT NULL,      -- the line exactly as the station wrote it
  doc           jsonb NOT NULL,
  pushed_at     timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (station, seq)
);

CREATE INDEX record_lines_time ON record_lines (time);
CREATE INDEX record_lines_station ON record_lines (station);
CREATE INDEX record_lines_channel ON record_lines (channel);
CREATE INDEX record_lines_result ON record_lines (result);
CREATE INDEX record_lines_fingerprint ON record_lines (fingerprint);
CREATE INDEX record_lines_lot ON record_lines (lot);
CREATE INDEX record_lines_operator ON record_lines (operator);
CREATE INDEX record_lines_serial_number ON record_lines (serial_number);
CREATE INDEX record_lines_chip_uid ON record_lines (chip_uid);

-- Yield counts chips that ended ok against those that ended otherwise (failed or timed out);
-- lines that are no chip's end (a refused job) carry no result and count for neither.
CREATE VIEW yield_per_station AS
SELECT station,
       count(*) FILTER (WHERE result = 'ok') AS ok,
       count(*) FILTER (WHERE result <> 'ok') AS failed,
       round(100.0 * count(*) FILTER (WHERE result = 'ok') / nullif(count(result), 0), 2) AS yield
FROM record_lines
WHERE result IS NOT NULL
GROUP BY station;

CREATE VIEW yield_per_channel AS
SELECT station, channel,
       count(*) FILTER (WHERE result = 'ok') AS ok,
       count(*) FILTER (WHERE result <> 'ok') AS failed,
       round(100.0 * count(*) FILTER (WHERE result = 'ok') / nullif(count(result), 0), 2) AS yield
FROM record_lines
WHERE result IS NOT NULL
GROUP BY station, channel;

CREATE VIEW failures_per_cause AS
SELECT coalesce(text, '') AS cause, result, count(*) AS lines,
       count(DISTINCT station) AS stations, min(time) AS first, max(time) AS last
FROM record_lines
WHERE result IS NOT NULL AND result <> 'ok'
GROUP BY coalesce(text, ''), result;

-- Per hour of the stations' local time.
CREATE VIEW yield_per_hour AS
SELECT date_trunc('hour', time) AS hour,
       count(*) FILTER (WHERE result = 'ok') AS ok,
       count(*) FILTER (WHERE result <> 'ok') AS failed,
       round(100.0 * count(*) FILTER (WHERE result = 'ok') / nullif(count(result), 0), 2) AS yield
FROM record_lines
WHERE result IS NOT NULL AND time IS NOT NULL
GROUP BY date_trunc('hour', time);
