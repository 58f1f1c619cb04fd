#pragma once

// Display-only attributes of a run, keyed by name ("InkbayCodeBlock", saved originals and so on).
//
// A run holds a handful of them, and a long note holds thousands of runs that are copied, edited and
// compared on every conversion: a short list sorted by key, shared between copies, costs one
// allocation where a tree costs one per key. Reads like the QMap it replaces, in the same key order.

#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace Inkbay::RichText {

class DisplayAttributes {
public:
    struct Entry {
        QString key;
        QVariant value;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QVariant;
        using difference_type = qsizetype;
        using pointer = const QVariant *;
        using reference = const QVariant &;

        const_iterator() = default;
        explicit const_iterator(const Entry *entry) : m_entry(entry) {}
        const QString &key() const { return m_entry->key; }
        const QVariant &value() const { return m_entry->value; }
        const QVariant &operator*() const { return m_entry->value; }
        const QVariant *operator->() const { return &m_entry->value; }
        const_iterator &operator++()
        {
            ++m_entry;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_entry;
            return was;
        }
        friend bool operator==(const const_iterator &, const const_iterator &) = default;

    private:
        const Entry *m_entry = nullptr;
    };

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &key) const { return find(key) >= 0; }
    QVariant value(const QString &key) const
    {
        const qsizetype at = find(key);
        return at >= 0 ? m_entries.at(at).value : QVariant();
    }
    void insert(const QString &key, const QVariant &value)
    {
        const auto at = lowerBound(key);
        if (at < m_entries.size() && m_entries.at(at).key == key) {
            // Setting the value a key already holds keeps the list shared.
            if (!(m_entries.at(at).value == value))
                m_entries[at].value = value;
        } else {
            m_entries.insert(at, Entry{key, value});
        }
    }
    qsizetype remove(const QString &key)
    {
        const qsizetype at = find(key);
        if (at < 0)
            return 0;
        m_entries.removeAt(at);
        return 1;
    }
    void clear() { m_entries.clear(); }
    QList<QString> keys() const
    {
        QList<QString> result;
        result.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            result.append(entry.key);
        return result;
    }

    const_iterator cbegin() const { return const_iterator(m_entries.constData()); }
    const_iterator cend() const { return const_iterator(m_entries.constData() + m_entries.size()); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

    friend bool operator==(const DisplayAttributes &a, const DisplayAttributes &b) { return a.m_entries == b.m_entries; }

private:
    qsizetype lowerBound(const QString &key) const
    {
        const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                         [](const Entry &entry, const QString &k) { return entry.key < k; });
        return it - m_entries.cbegin();
    }
    qsizetype find(const QString &key) const
    {
        const qsizetype at = lowerBound(key);
        return at < m_entries.size() && m_entries.at(at).key == key ? at : -1;
    }

    QList<Entry> m_entries;  // sorted by key, each key once
};

}  // namespace Inkbay::RichText
