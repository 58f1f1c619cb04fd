#include "CloudTestSupport.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"

#include <gtest/gtest.h>
#include <random>

using namespace Inkbay;
using namespace CloudTest;

namespace {

// Random libraries of a few spaces and notes, and random edits of them as a device would make them:
// new, edited, restyled, moved, trashed and deleted notes, renamed spaces. Spaces are never deleted
// here, so every side on its own is a consistent library.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    QString text()
    {
        static const QStringList pool{"alpha", "beta", "gamma", "caf\u00E9", "cafe\u0301", "delta", ""};
        return pool.at(pick(pool.size()));
    }

    CloudRecordMap baseline()
    {
        CloudRecordMap map;
        for (int s = 1; s <= spaceCount; ++s)
            add(map, record(space(s, text()), s, 1 + pick(5)));
        for (int n = 100; n < 100 + noteCount; ++n) {
            if (chance(0.15)) {
                add(map, tombstone(CloudRecordKind::note, n, 1 + pick(5)));
                continue;
            }
            CloudNotePayload p = note(n, text(), 1 + pick(spaceCount), pick(20));
            if (chance(0.1))
                p.trash = CloudTrashPlacement{text(), Timestamp{double(pick(100))}};
            add(map, record(p, 1 + pick(5)));
        }
        return map;
    }

    // One side's edits. The local side writes revision 0 into what it changes, as a snapshot does;
    // the remote side bumps revisions as the backend does.
    CloudRecordMap edit(const CloudRecordMap &baseline, bool remote, int firstNewNote)
    {
        CloudRecordMap map = baseline;
        for (auto it = map.begin(); it != map.end(); ++it) {
            CloudRecord &r = *it;
            if (r.kind() == CloudRecordKind::space) {
                if (chance(0.2)) {
                    auto p = r.value<CloudSpacePayload>();
                    p.space.name = text();
                    r = restamp(CloudRecord::make(CloudRecordKind::space, p.space.id, p), r, remote);
                }
                continue;
            }
            if (r.deleted || !chance(0.4))
                continue;
            auto p = r.value<CloudNotePayload>();
            switch (pick(6)) {
            case 0: p.text = text(); break;
            case 1: p.appearance.fontSize = 10 + pick(4); break;
            case 2: p.spaceID = id(1 + pick(spaceCount)); p.position = pick(20); break;
            case 3: p.trash = p.trash ? std::nullopt : std::optional(CloudTrashPlacement{text(), Timestamp{1}}); break;
            case 4: p.updatedAt = Timestamp{double(5000 + pick(100))}; p.text = text(); break;
            case 5: r = CloudRecord::tombstone(r.kind(), r.id(), remote ? r.revision + 1 : r.revision); continue;
            }
            r = restamp(record(p), r, remote);
        }
        for (int n = firstNewNote; n < firstNewNote + pick(4); ++n)
            add(map, record(note(n, text(), 1 + pick(spaceCount), pick(20)), remote ? 1 : 0));
        return map;
    }

private:
    static void add(CloudRecordMap &map, const CloudRecord &r) { map.insert(r.key(), r); }
    static CloudRecord restamp(CloudRecord changed, const CloudRecord &was, bool remote)
    {
        changed.revision = remote ? was.revision + 1 : 0;
        return changed;
    }

    static constexpr int spaceCount = 3;
    static constexpr int noteCount = 14;
    std::mt19937 m_random;
};

std::optional<CloudNotePayload> liveNote(const CloudRecordMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend() || it->deleted)
        return std::nullopt;
    return it->value<CloudNotePayload>();
}

bool changedOrNew(const std::optional<CloudNotePayload> &side, const std::optional<CloudNotePayload> &base)
{
    return side && (!base || !side->sameBody(*base));
}

bool holdsBody(const CloudRecordMap &merged, const CloudNotePayload &body)
{
    for (const CloudRecord &r : merged)
        if (r.kind() == CloudRecordKind::note && !r.deleted && r.value<CloudNotePayload>().sameBody(body))
            return true;
    return false;
}

}  // namespace

TEST(CloudMergePropertyTest, RandomEditsLoseNothingAndMergeDeterministically)
{
    Generator random(20261214);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const CloudRecordMap baseline = random.baseline();
        const CloudRecordMap local = random.edit(baseline, false, 1000);
        const CloudRecordMap remote = random.edit(baseline, true, random.chance(0.1) ? 1000 : 2000);

        const CloudMergeResult merged = CloudLibraryMerge::merge(baseline, local, remote, counter());
        EXPECT_EQ(CloudLibraryMerge::merge(baseline, local, remote, counter()), merged);

        for (const CloudRecordMap *side : {&local, &remote}) {
            const CloudMergeResult same = CloudLibraryMerge::merge(baseline, *side, *side, counter());
            EXPECT_EQ(same.records, *side);
            EXPECT_EQ(same.conflictCopies, 0);
        }
        EXPECT_EQ(CloudLibraryMerge::merge(baseline, baseline, remote, counter()).records, remote);

        QSet<QString> noteKeys;
        for (const CloudRecordMap *m : {&baseline, &local, &remote})
            for (const CloudRecordKey &key : m->keys())
                if (key.toString().startsWith("note:"))
                    noteKeys.insert(key.toString());
        for (const QString &key : noteKeys) {
            const auto b = liveNote(baseline, key), l = liveNote(local, key), r = liveNote(remote, key);
            if (changedOrNew(l, b)) {
                EXPECT_TRUE(holdsBody(merged.records, *l)) << "local body lost: " << key.toStdString();
            }
            if (changedOrNew(r, b)) {
                EXPECT_TRUE(holdsBody(merged.records, *r)) << "remote body lost: " << key.toStdString();
            }
            if (l && r) {
                EXPECT_TRUE(liveNote(merged.records, key).has_value()) << "kept on both sides: " << key.toStdString();
            }
        }

        // The merged records always make a library again.
        EXPECT_NO_THROW(CloudLibraryMerge::library(merged.records, {}, std::nullopt, counter(5000)));
    }
}
