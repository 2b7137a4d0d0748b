#pragma once

#include <utility>

// Shared ownership with a plain, non-atomic count, for storage that only the GUI thread ever
// touches. The alert lists share their storage on every alert; an atomic count would cost a
// locked instruction for each of the dozens of pieces a copy shares.
template <typename T> class TLocalRef
{
public:
    TLocalRef() = default;
    TLocalRef(const TLocalRef &other) : m_box(other.m_box)
    {
        if (m_box)
            ++m_box->Count;
    }
    TLocalRef(TLocalRef &&other) noexcept : m_box(std::exchange(other.m_box, nullptr)) {}
    TLocalRef &operator=(TLocalRef other) noexcept
    {
        std::swap(m_box, other.m_box);
        return *this;
    }
    ~TLocalRef() { reset(); }

    template <typename... Args> static TLocalRef Make(Args &&...args)
    {
        TLocalRef ref;
        ref.m_box = new TBox{T(std::forward<Args>(args)...), 1};
        return ref;
    }

    void reset()
    {
        if (m_box && --m_box->Count == 0)
            delete m_box;
        m_box = nullptr;
    }

    T *get() const { return m_box ? &m_box->Value : nullptr; }
    T &operator*() const { return m_box->Value; }
    T *operator->() const { return &m_box->Value; }
    explicit operator bool() const { return m_box != nullptr; }
    bool operator==(const TLocalRef &other) const { return m_box == other.m_box; }
    long use_count() const { return m_box ? m_box->Count : 0; }

private:
    struct TBox
    {
        T Value;
        long Count;
    };
    TBox *m_box = nullptr;
};
