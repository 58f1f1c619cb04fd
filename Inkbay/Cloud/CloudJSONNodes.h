#pragma once
// How CloudJSON keeps what its values point to: shared by the value type and the parser that builds
// values in place. Not for use outside the JSON value's own files.
#include "Inkbay/Cloud/CloudJSON.h"

#include <atomic>
#include <new>

namespace Inkbay {

// What a value points to is counted and freed by the last value that lets it go; values move between
// threads (a snapshot is captured off the main thread), so the count is atomic.
struct CloudJSON::Node {
    std::atomic<qsizetype> refs{1};
};

// A received text whose strings were unescaped where they stand.
struct CloudJSON::TextNode : Node {
    QByteArray bytes;
};

struct CloudJSON::StringNode : Node {
    QString text;
};

// The members (or elements) follow the node in the same block.
struct CloudJSON::ObjectNode : Node {
    qsizetype count = 0;
    Member *items() { return reinterpret_cast<Member *>(this + 1); }
};

struct CloudJSON::ArrayNode : Node {
    qsizetype count = 0;
    CloudJSON *items() { return reinterpret_cast<CloudJSON *>(this + 1); }
};

static_assert(sizeof(CloudJSON) == 16);
static_assert(sizeof(CloudJSON::Member) == 24);
static_assert(alignof(CloudJSON::Member) <= 8 && alignof(CloudJSON) <= 8);

namespace CloudJSONNodes {
template <typename NodeType, typename Item>
NodeType *allocateWithItems(qsizetype count)
{
    static_assert(sizeof(NodeType) % alignof(Item) == 0);
    void *memory = ::operator new(sizeof(NodeType) + size_t(count) * sizeof(Item));
    return new (memory) NodeType;
}

template <typename NodeType, typename Item>
void freeWithItems(NodeType *node, Item *items)
{
    for (qsizetype i = 0; i < node->count; ++i)
        items[i].~Item();
    node->~NodeType();
    ::operator delete(static_cast<void *>(node));
}
}  // namespace CloudJSONNodes

}  // namespace Inkbay
