#pragma once

// An optional value whose copies share one heap copy until one of them is changed.
//
// Character attributes are copied far more often than they change: every run of a long note holds
// a font, colours and a paragraph style, and every conversion of the note copies runs. Holding each
// of those values once, behind a pointer, keeps a run small (a few words instead of most of a
// kilobyte) and makes copying, moving and comparing it cheap.
//
// It reads like std::optional. Reading through a const object never copies; asking for a mutable
// reference (non-const `*`, `->`, `value()`, `emplace`) first gives this object its own copy when
// another one shares it. A reference obtained that way must not be kept across a copy of the
// object, or the copy would see later changes made through it.

#include <QAtomicInt>

#include <optional>
#include <utility>

namespace Inkbay::RichText {

template <typename T>
class SharedOptional {
public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(const T &value) : m_box(new Box(value)) {}
    SharedOptional(T &&value) : m_box(new Box(std::move(value))) {}
    SharedOptional(const std::optional<T> &value) : m_box(value ? new Box(*value) : nullptr) {}
    SharedOptional(std::optional<T> &&value) : m_box(value ? new Box(std::move(*value)) : nullptr) {}
    SharedOptional(const SharedOptional &other) noexcept : m_box(other.m_box)
    {
        if (m_box)
            m_box->ref.ref();
    }
    SharedOptional(SharedOptional &&other) noexcept : m_box(std::exchange(other.m_box, nullptr)) {}
    ~SharedOptional() { release(); }

    SharedOptional &operator=(const SharedOptional &other) noexcept
    {
        if (other.m_box != m_box) {
            if (other.m_box)
                other.m_box->ref.ref();
            release();
            m_box = other.m_box;
        }
        return *this;
    }
    SharedOptional &operator=(SharedOptional &&other) noexcept
    {
        if (this != &other) {
            release();
            m_box = std::exchange(other.m_box, nullptr);
        }
        return *this;
    }
    SharedOptional &operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    // Setting the value it already holds keeps the shared copy: neighbouring runs then still share
    // it and compare equal at a glance.
    SharedOptional &operator=(const T &value)
    {
        if (m_box && m_box->value == value)
            return *this;
        if (m_box && m_box->ref.loadRelaxed() == 1)
            m_box->value = value;
        else
            *this = SharedOptional(value);
        return *this;
    }
    SharedOptional &operator=(T &&value)
    {
        if (m_box && m_box->value == value)
            return *this;
        if (m_box && m_box->ref.loadRelaxed() == 1)
            m_box->value = std::move(value);
        else
            *this = SharedOptional(std::move(value));
        return *this;
    }
    SharedOptional &operator=(const std::optional<T> &value)
    {
        if (value)
            *this = *value;
        else
            reset();
        return *this;
    }

    bool has_value() const noexcept { return m_box != nullptr; }
    explicit operator bool() const noexcept { return m_box != nullptr; }

    const T &operator*() const { return m_box->value; }
    T &operator*() { return mutableValue(); }
    const T *operator->() const { return &m_box->value; }
    T *operator->() { return &mutableValue(); }
    const T &value() const
    {
        if (!m_box)
            throw std::bad_optional_access();
        return m_box->value;
    }
    T &value()
    {
        if (!m_box)
            throw std::bad_optional_access();
        return mutableValue();
    }
    template <typename U>
    T value_or(U &&fallback) const
    {
        return m_box ? m_box->value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept
    {
        release();
        m_box = nullptr;
    }
    template <typename... Args>
    T &emplace(Args &&...args)
    {
        reset();
        m_box = new Box(T(std::forward<Args>(args)...));
        return m_box->value;
    }

    operator std::optional<T>() const { return m_box ? std::optional<T>(m_box->value) : std::nullopt; }
    // Tells copies apart without looking at their values: equal for this object's copies (and for two
    // empty objects), different once one of them has been changed.
    const void *identity() const noexcept { return m_box; }
    std::optional<T> toOptional() const { return *this; }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        if (a.m_box == b.m_box)
            return true;
        if (!a.m_box || !b.m_box)
            return false;
        return a.m_box->value == b.m_box->value;
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_box; }
    friend bool operator==(const SharedOptional &a, const T &b) { return a.m_box && a.m_box->value == b; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b)
    {
        return b ? a == *b : !a.m_box;
    }

private:
    struct Box {
        explicit Box(const T &v) : value(v) {}
        explicit Box(T &&v) : value(std::move(v)) {}
        QAtomicInt ref{1};
        T value;
    };

    T &mutableValue()
    {
        if (m_box->ref.loadRelaxed() != 1) {
            Box *own = new Box(m_box->value);
            release();
            m_box = own;
        }
        return m_box->value;
    }
    void release() noexcept
    {
        if (m_box && !m_box->ref.deref())
            delete m_box;
    }

    Box *m_box = nullptr;
};

// A value that is always there, shared between copies the same way. An object that was never given
// a value stands for T{} and holds no memory until it is changed.
template <typename T>
class Shared {
public:
    using value_type = T;

    Shared() noexcept = default;
    Shared(const T &value) : m_value(value) {}
    Shared(T &&value) : m_value(std::move(value)) {}

    // Reading never copies, whether the object is const or not: a set that other runs share stays
    // shared however it is read. Writing is asked for by name.
    const T &operator*() const { return m_value ? *m_value : empty(); }
    const T *operator->() const { return &**this; }
    // This object's own copy of the value, to be changed (made first when another one shares it).
    T &edit() { return m_value ? *m_value : m_value.emplace(); }
    // Reads like the value itself wherever a const one is asked for.
    operator const T &() const { return **this; }

    Shared &operator=(const T &value)
    {
        m_value = value;
        return *this;
    }
    Shared &operator=(T &&value)
    {
        m_value = std::move(value);
        return *this;
    }

    const void *identity() const noexcept { return m_value.identity(); }

    friend bool operator==(const Shared &a, const Shared &b) { return a.identity() == b.identity() || *a == *b; }
    friend bool operator==(const Shared &a, const T &b) { return *a == b; }

private:
    static const T &empty()
    {
        static const T value{};
        return value;
    }

    SharedOptional<T> m_value;
};

}  // namespace Inkbay::RichText
