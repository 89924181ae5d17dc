-- Serial numbers given out centrally: a named sequence hands stations blocks (leases) of
-- indexes; a station numbers inside its blocks. The rest of a block a station will not use can
-- be given back ('free') for another station to take. No two blocks of a sequence overlap,
-- whatever program writes here: the database refuses it.

CREATE EXTENSION IF NOT EXISTS btree_gist;

CREATE TABLE serial_sequences (
  name       text PRIMARY KEY,
  next_index bigint NOT NULL DEFAULT 0 CHECK (next_index >= 0)
);

CREATE TABLE serial_leases (
  id        bigserial PRIMARY KEY,
  sequence  text NOT NULL REFERENCES serial_sequences (name),
  station   text NOT NULL,
  start     bigint NOT NULL CHECK (start >= 0),
  count     bigint NOT NULL CHECK (count > 0),
  used      bigint NOT NULL DEFAULT 0 CHECK (used >= 0 AND used <= count),
  state     text NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'closed', 'free')),
  taken_at  timestamptz NOT NULL DEFAULT now(),
  closed_at timestamptz,
  CHECK ((state = 'closed') = (closed_at IS NOT NULL)),
  EXCLUDE USING gist (sequence WITH =, int8range(start, start + count) WITH &&)
    DEFERRABLE INITIALLY DEFERRED
);

CREATE INDEX serial_leases_sequence ON serial_leases (sequence, start);
CREATE INDEX serial_leases_station ON serial_leases (station, state);
