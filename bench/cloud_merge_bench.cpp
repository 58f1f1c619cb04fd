// Three-way merge of two 10,000-note libraries against a 10,000-note baseline, 1 % of the notes
// changed on each side (a few of them on both), against a plain pass over the same three record
// lists that only builds the three keyed maps and compares the payloads under each key. The record
// lists are read from JSON text separately, as the checkpoint, the backend's reply and the local
// snapshot would be, so no payload is shared between them. Prints both cases and the ratio:
//   merge <= 3x plain pass

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Json.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <cstdio>

using namespace Inkbay;

namespace {

constexpr int kSpaces = 20;
constexpr int kNotesPerSpace = 500;
constexpr int kChanged = kSpaces * kNotesPerSpace / 100;

QUuid numbered(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

struct Fixture {
    QList<CloudRecord> baseline, local, remote;
};

QList<CloudRecord> throughJson(const CloudRecordMap &records)
{
    const QByteArray text = CloudRecords::toCloudJSONArray(records.values()).text();
    return CloudRecords::fromCloudJSONArray(*CloudJSON::parse(text), QStringLiteral("records"));
}

const Fixture &fixture()
{
    static const Fixture data = [] {
        Library library;
        const QString filler = QStringLiteral("A line of note text that stands for a paragraph or two. ").repeated(4);
        int next = 1;
        for (int s = 0; s < kSpaces; ++s) {
            Space space;
            space.id = numbered(next++);
            space.name = QStringLiteral("Space %1").arg(s);
            for (int n = 0; n < kNotesPerSpace; ++n) {
                Note note = Note::make(numbered(next++), Timestamp{1000.0 + n});
                note.text = QStringLiteral("Note %1 ").arg(next) + filler;
                note.richText = note.text.toUtf8();
                if (n % 10 == 0)
                    note.imageOriginals.insert(QStringLiteral("image-%1").arg(n), QByteArray::number(n % 50));
                space.notes.append(note);
            }
            library.spaces.append(space);
        }
        const QUuid user = numbered(999999);
        const auto objects = [&](const Note &note) {
            CloudNoteObjects named;
            named.richTextObject = CloudSnapshot::objectPath(*note.richText, user);
            for (auto it = note.imageOriginals.cbegin(); it != note.imageOriginals.cend(); ++it)
                named.imageObjects.insert(it.key(), CloudSnapshot::objectPath(it.value(), user));
            return named;
        };

        CloudRecordMap baseline = CloudSnapshot::captureRecords(library, objects);
        qint64 revision = 1;
        for (CloudRecord &record : baseline)
            record.revision = revision++;

        // This computer edits every 100th note; the cloud edits every 100th note from an offset of 50, and
        // ten of the local edits as well, which makes ten conflicts.
        Library edited = library;
        for (int i = 0; i < kChanged; ++i) {
            Note &note = edited.spaces[i % kSpaces].notes[(i * 100 / kSpaces) % kNotesPerSpace];
            note.text += QStringLiteral(" edited here");
            note.updatedAt = Timestamp{note.updatedAt.seconds + 5};
        }
        CloudSnapshot snapshot;
        snapshot.records = CloudSnapshot::captureRecords(edited, objects);
        const CloudRecordMap local = snapshot.includingDeletions(baseline);

        CloudRecordMap remote = baseline;
        for (int i = 0; i < kChanged; ++i) {
            const int noteIndex = ((i * 100 / kSpaces) + (i < 10 ? 0 : 50)) % kNotesPerSpace;
            const Note &note = library.spaces[i % kSpaces].notes[noteIndex];
            CloudRecord &record = remote[CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(note.id))];
            auto payload = record.value<CloudNotePayload>();
            payload.text += QStringLiteral(" edited elsewhere");
            const qint64 stored = record.revision;
            record = CloudRecord::make(CloudRecordKind::note, payload.id, payload);
            record.revision = stored + 100000;
        }
        return Fixture{throughJson(baseline), throughJson(local), throughJson(remote)};
    }();
    return data;
}

CloudRecordMap keyed(const QList<CloudRecord> &records)
{
    CloudRecordMap map;
    for (const CloudRecord &record : records)
        map.insert(record.key(), record);
    return map;
}

void BM_PlainPass(benchmark::State &state)
{
    const Fixture &data = fixture();
    for (auto _ : state) {
        const CloudRecordMap baseline = keyed(data.baseline), local = keyed(data.local), remote = keyed(data.remote);
        int differing = 0;
        for (auto it = baseline.cbegin(); it != baseline.cend(); ++it) {
            const auto mine = local.constFind(it.key());
            const auto theirs = remote.constFind(it.key());
            const bool localSame = mine != local.cend() && mine->payload == it->payload;
            const bool remoteSame = theirs != remote.cend() && theirs->payload == it->payload;
            differing += int(!localSame) + int(!remoteSame);
        }
        benchmark::DoNotOptimize(differing);
    }
}

void BM_Merge(benchmark::State &state)
{
    const Fixture &data = fixture();
    for (auto _ : state) {
        const CloudRecordMap baseline = keyed(data.baseline), local = keyed(data.local), remote = keyed(data.remote);
        const CloudMergeResult result = CloudLibraryMerge::merge(baseline, local, remote);
        benchmark::DoNotOptimize(result.conflictCopies);
    }
}

}  // namespace

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.seconds["BM_PlainPass"];
    const double merge = reporter.seconds["BM_Merge"];
    if (plain > 0 && merge > 0)
        std::printf("\nmerge / plain pass: %.2fx (target <= 3x)\n", merge / plain);
    benchmark::Shutdown();
    return 0;
}
