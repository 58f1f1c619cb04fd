-- Object storage of Quillnest: the private bucket "note-assets". Objects are named
-- "<user id in lower case>/<sha-256 of the bytes>"; a user reads and writes only under their own id,
-- and only names of exactly that form (64 lower-case hexadecimal digits, no further folders).

insert into storage.buckets (id, name, public)
values ('note-assets', 'note-assets', false)
on conflict (id) do update set public = false;

-- Uploads replace an existing object ("upsert"), which needs reading, inserting and updating.
-- Nothing here allows deleting: the application never deletes objects.
drop policy if exists "note-assets: owner reads" on storage.objects;
create policy "note-assets: owner reads" on storage.objects
  for select to authenticated
  using (bucket_id = 'note-assets' and name ~ '^[0-9a-f-]{36}/[0-9a-f]{64}$'
         and split_part(name, '/', 1) = (select auth.uid()::text));

drop policy if exists "note-assets: owner inserts" on storage.objects;
create policy "note-assets: owner inserts" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'note-assets' and name ~ '^[0-9a-f-]{36}/[0-9a-f]{64}$'
         and split_part(name, '/', 1) = (select auth.uid()::text));

drop policy if exists "note-assets: owner updates" on storage.objects;
create policy "note-assets: owner updates" on storage.objects
  for update to authenticated
  using (bucket_id = 'note-assets' and name ~ '^[0-9a-f-]{36}/[0-9a-f]{64}$'
         and split_part(name, '/', 1) = (select auth.uid()::text))
  with check (bucket_id = 'note-assets' and name ~ '^[0-9a-f-]{36}/[0-9a-f]{64}$'
         and split_part(name, '/', 1) = (select auth.uid()::text));
