// The keys of CloudJSON objects, each text held once while any member bears it.
#include "Inkbay/Cloud/CloudJSON.h"

#include <QHashFunctions>

#include <mutex>
#include <unordered_map>

namespace Inkbay {

namespace {
struct ViewHash {
    size_t operator()(QStringView text) const noexcept { return qHash(text); }
};
}  // namespace

// Every held key by its text. A key whose count has reached zero is on its way out: whoever let it
// go last takes it out of the table and frees it, and a lookup meanwhile makes a new key of the text.
// Values are built on workers and let go on the interface thread, so the table is locked; the parser
// asks it once per distinct key and parse, and members copy their keys without it.
struct CloudJSONKeyTable {
    std::mutex lock;
    std::unordered_map<QStringView, void *, ViewHash> keys;  // views into each key's own text

    static CloudJSONKeyTable &instance()
    {
        static CloudJSONKeyTable *table = new CloudJSONKeyTable;  // outlives values freed at exit
        return *table;
    }
};

CloudJSONKey::CloudJSONKey(const QString &text)
{
    CloudJSONKeyTable &table = CloudJSONKeyTable::instance();
    std::lock_guard guard(table.lock);
    const auto found = table.keys.find(QStringView(text));
    if (found != table.keys.end()) {
        auto *node = static_cast<Node *>(found->second);
        qsizetype refs = node->refs.load(std::memory_order_relaxed);
        while (refs > 0)
            if (node->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed)) {
                m_node = node;
                return;
            }
        table.keys.erase(found);  // going: its last holder frees it
    }
    m_node = new Node;
    m_node->text = text;
    table.keys.emplace(QStringView(m_node->text), m_node);
}

CloudJSONKey &CloudJSONKey::operator=(const CloudJSONKey &other) noexcept
{
    CloudJSONKey copy(other);
    return *this = std::move(copy);
}

CloudJSONKey &CloudJSONKey::operator=(CloudJSONKey &&other) noexcept
{
    std::swap(m_node, other.m_node);
    return *this;
}

void CloudJSONKey::release() noexcept
{
    if (!m_node || m_node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    {
        CloudJSONKeyTable &table = CloudJSONKeyTable::instance();
        std::lock_guard guard(table.lock);
        const auto found = table.keys.find(QStringView(m_node->text));
        if (found != table.keys.end() && found->second == m_node)
            table.keys.erase(found);
    }
    delete m_node;
}

size_t CloudJSONKey::heldCount()
{
    CloudJSONKeyTable &table = CloudJSONKeyTable::instance();
    std::lock_guard guard(table.lock);
    return table.keys.size();
}

}  // namespace Inkbay
