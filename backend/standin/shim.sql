-- What a hosted project provides before its owner applies backend/sql: the client roles, the users
-- table with auth.uid() read from the request's token claims, and the storage schema with row level
-- security. Only the parts that the shipped SQL and the stand-in server use are here.

-- Roles belong to the whole cluster, so a second database of the same cluster finds them made.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
end
$$;

-- Hosted projects grant clients everything in "public" by default; the shipped SQL must not rely on
-- that being otherwise.
grant usage on schema public to anon, authenticated;
alter default privileges in schema public grant all on tables to anon, authenticated;
alter default privileges in schema public grant all on functions to anon, authenticated;

create schema auth;
grant usage on schema auth to anon, authenticated;

create table auth.users (
  id uuid primary key,
  email text not null unique,
  created_at timestamptz not null default now()
);

-- The caller's user id from the claims that the server set for this transaction.
create function auth.uid() returns uuid
language sql stable
as $$
  select nullif(
    coalesce(nullif(current_setting('request.jwt.claims', true), '')::json ->> 'sub', ''), '')::uuid
$$;
create function auth.role() returns text
language sql stable
as $$
  select nullif(current_setting('request.jwt.claims', true), '')::json ->> 'role'
$$;
grant execute on function auth.uid(), auth.role() to anon, authenticated;

create schema storage;
grant usage on schema storage to anon, authenticated;

create table storage.buckets (
  id text primary key,
  name text not null unique,
  public boolean not null default false,
  created_at timestamptz not null default now()
);

create table storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null,
  owner uuid,
  metadata jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (bucket_id, name)
);
alter table storage.objects enable row level security;
grant select, insert, update, delete on storage.objects to anon, authenticated;
grant select on storage.buckets to anon, authenticated;

create function storage.foldername(name text) returns text[]
language sql immutable
as $$
  select (string_to_array(name, '/'))[1:array_length(string_to_array(name, '/'), 1) - 1]
$$;
grant execute on function storage.foldername(text) to anon, authenticated;

-- The stand-in server's own bookkeeping; clients never reach it.
create schema standin;
revoke all on schema standin from public;

create table standin.blobs (
  object_id uuid primary key references storage.objects (id) on delete cascade,
  bytes bytea not null,
  content_type text not null,
  cache_control text
);

-- A sign-in link waiting to be followed, then a code waiting to be exchanged.
create table standin.flows (
  token_hash text primary key,
  user_id uuid not null references auth.users (id),
  code_challenge text not null,
  redirect_to text not null,
  auth_code text unique,
  created_at timestamptz not null default now(),
  used boolean not null default false
);

create table standin.sessions (
  id uuid primary key,
  user_id uuid not null references auth.users (id),
  revoked boolean not null default false
);

create table standin.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references standin.sessions (id),
  revoked boolean not null default false,
  rotated_at bigint  -- the stand-in's clock when the token was exchanged for a new one
);
