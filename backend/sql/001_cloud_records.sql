-- Cloud library of Quillnest: one row per record, numbered by a per-user revision counter.
-- Apply after the project's own auth and storage schemas exist (they do on every hosted project).
-- The script can be applied again: it only creates what is missing and replaces the functions.

create schema if not exists quillnest_private;
-- Nothing in this schema is meant for clients: they reach it only through the two functions below.
revoke all on schema quillnest_private from public;
do $$
begin
  if exists (select 1 from pg_roles where rolname = 'anon') then
    execute 'revoke all on schema quillnest_private from anon';
  end if;
  if exists (select 1 from pg_roles where rolname = 'authenticated') then
    execute 'revoke all on schema quillnest_private from authenticated';
  end if;
end
$$;

-- The highest revision given to any of the user's records. It only grows, and it is raised in the
-- same transaction that writes the records it numbers, while its row is locked: two writers of one
-- user therefore commit their revisions in order, and a reader whose snapshot shows version n has
-- also seen every record numbered n or lower. (A sequence would hand out numbers before commit, so
-- a reader could move past a revision that was still being written and never see it.)
create table if not exists quillnest_private.revisions (
  user_id uuid primary key references auth.users (id) on delete cascade,
  version bigint not null default 0 check (version >= 0)
);

-- `stored` is the record exactly as clients read it back. It is kept as json text, never parsed
-- into jsonb: jsonb (and every json operator that decodes strings) refuses U+0000, which note text
-- may contain, and a note that could never be written would fail every later write of its batch.
create table if not exists quillnest_private.records (
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null check (kind in ('note', 'space', 'trashed_space')),
  id text not null check (id ~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$'),
  revision bigint not null check (revision > 0),
  deleted boolean not null,
  stored json not null,
  updated_at timestamptz not null default now(),
  primary key (user_id, kind, id)
);
create index if not exists records_user_revision on quillnest_private.records (user_id, revision);

-- Even if someone later grants access to the schema, no row is visible without a policy.
alter table quillnest_private.revisions enable row level security;
alter table quillnest_private.records enable row level security;
revoke all on quillnest_private.revisions, quillnest_private.records from public;

-- JSON text decoded for reading its shape and fields: every escaped U+0000 (an escape preceded by an
-- even number of backslashes) becomes U+FFFD first, since jsonb refuses that character.
create or replace function quillnest_private.decodable(raw text)
returns jsonb
language sql
immutable
set search_path = ''
as $$
  select regexp_replace(raw, '(?<!\\)((?:\\\\)*)\\u0000', '\1\\ufffd', 'g')::jsonb
$$;
revoke all on function quillnest_private.decodable(text) from public;

-- Both functions return their one value as a set of one row. The REST layer aggregates a set as it
-- is, but takes a single value out of its aggregate with `-> 0`, which decodes the JSON text again and
-- fails on an escaped U+0000 inside any note: such a note would stop every read and every write.
-- Clients take the one element out of the array they receive.

-- The caller's version and every record stored after `p_after`, read in one snapshot.
drop function if exists public.cloud_read(bigint);
create function public.cloud_read(p_after bigint)
returns setof json
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  caller uuid := auth.uid();
begin
  if caller is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  if p_after is null then
    raise exception 'p_after is required' using errcode = '22023';
  end if;
  -- One statement, and the function is stable: the version and the records come from one snapshot.
  return query (
    select json_build_object(
      'version', coalesce((select v.version from quillnest_private.revisions v where v.user_id = caller), 0),
      'records', coalesce((
        select json_agg(r.stored order by r.revision, r.kind, r.id)
        from quillnest_private.records r
        where r.user_id = caller and r.revision > p_after), '[]'::json))
  );
end
$$;

-- Applies each write whose expected revision matches the stored one (0: no record stored yet) and
-- returns the records as stored. A stale write is skipped without a word: the writer learns of the
-- newer record through its next read, never from this reply.
--
-- The one parameter is unnamed on purpose: the REST layer then hands over the whole request body
-- {"p_records": [...]} as it came, where a named parameter would be cut out of the body by a JSON
-- decoder that refuses U+0000 inside any string, and a note holding that character would fail its
-- whole batch on every attempt.
drop function if exists public.cloud_write(json);
create function public.cloud_write(json)
returns setof json
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  caller uuid := auth.uid();
  body_text text := btrim($1::text, E' \t\r\n');
  body_fields jsonb;
  records_text text[];
  p_records json;
  next_revision bigint;
  element json;
  element_text text;
  fields jsonb;
  w_kind text;
  w_id text;
  w_expected bigint;
  w_deleted boolean;
  w_stored json;
  stored_revision bigint;
  applied json[] := '{}';
begin
  if caller is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  -- The shape is checked on a decodable copy; the records themselves are taken from the text.
  body_fields := quillnest_private.decodable(coalesce(body_text, ''));
  if jsonb_typeof(body_fields) is distinct from 'object'
     or (select array_agg(k) from jsonb_object_keys(body_fields) k) is distinct from array['p_records']
     or jsonb_typeof(body_fields -> 'p_records') is distinct from 'array' then
    raise exception 'the body must be {"p_records": [...]}' using errcode = '22023';
  end if;
  records_text := regexp_match(body_text, '^\{\s*"p_records"\s*:(.*)\}$');
  if records_text is null then
    raise exception 'the body must be {"p_records": [...]}' using errcode = '22023';
  end if;
  p_records := records_text[1]::json;

  insert into quillnest_private.revisions (user_id) values (caller) on conflict (user_id) do nothing;
  select v.version + 1 into next_revision
  from quillnest_private.revisions v where v.user_id = caller
  for update;

  -- json_array_elements hands each element over as its text, undecoded.
  for element in select value from json_array_elements(p_records) loop
    if json_typeof(element) <> 'object' then
      raise exception 'each record must be an object' using errcode = '22023';
    end if;
    element_text := btrim(element::text, E' \t\r\n');
    -- The fields this function reads come from a decodable copy; the payload is never decoded.
    fields := quillnest_private.decodable(element_text);
    if jsonb_typeof(fields -> 'kind') is distinct from 'string'
       or jsonb_typeof(fields -> 'id') is distinct from 'string'
       or jsonb_typeof(fields -> 'deleted') is distinct from 'boolean'
       or jsonb_typeof(fields -> 'expected_revision') is distinct from 'number'
       or fields ? 'revision' then
      raise exception 'each record needs kind, id, expected_revision and deleted, and no revision'
        using errcode = '22023';
    end if;
    if (fields ->> 'expected_revision') !~ '^[0-9]{1,18}$' then
      raise exception 'expected_revision must be a whole number' using errcode = '22023';
    end if;
    w_kind := fields ->> 'kind';
    w_id := fields ->> 'id';
    w_expected := (fields ->> 'expected_revision')::bigint;
    w_deleted := (fields ->> 'deleted')::boolean;
    if w_kind not in ('note', 'space', 'trashed_space')
       or w_id !~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$' then
      raise exception 'unknown record kind or id' using errcode = '22023';
    end if;

    select r.revision into stored_revision
    from quillnest_private.records r
    where r.user_id = caller and r.kind = w_kind and r.id = w_id
    for update;
    if found then
      continue when stored_revision <> w_expected;
    else
      continue when w_expected <> 0;
    end if;

    -- The record as readers get it: the write itself with its new revision added. Readers ignore
    -- "expected_revision".
    w_stored := (left(element_text, -1) || ',"revision":' || next_revision || '}')::json;
    insert into quillnest_private.records as r (user_id, kind, id, revision, deleted, stored)
    values (caller, w_kind, w_id, next_revision, w_deleted, w_stored)
    on conflict (user_id, kind, id) do update
      set revision = excluded.revision, deleted = excluded.deleted, stored = excluded.stored,
          updated_at = now();
    applied := applied || w_stored;
  end loop;

  if cardinality(applied) > 0 then
    update quillnest_private.revisions v set version = next_revision where v.user_id = caller;
  end if;
  return next coalesce((select json_agg(a.item order by a.n) from unnest(applied) with ordinality as a(item, n)),
                       '[]'::json);
end
$$;

revoke all on function public.cloud_read(bigint) from public;
revoke all on function public.cloud_write(json) from public;
do $$
begin
  if exists (select 1 from pg_roles where rolname = 'anon') then
    execute 'revoke all on function public.cloud_read(bigint) from anon';
    execute 'revoke all on function public.cloud_write(json) from anon';
  end if;
end
$$;
grant execute on function public.cloud_read(bigint) to authenticated;
grant execute on function public.cloud_write(json) to authenticated;
