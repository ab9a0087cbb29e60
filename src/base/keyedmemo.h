#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace telvoro {

// The values of recently asked keys, 2^bits of them, a key's place given by
// a multiplicative hash of it (so keys alike in their low bits, such as
// whole seconds or kopecks, still spread). A key made anew replaces what
// held its place; the room is taken at the first get.
template <typename Value>
class KeyedMemo
{
public:
    explicit KeyedMemo(int bits)
        : m_bits(bits)
    {
    }

    // The kept value of key, or make()'s, kept from then on.
    template <typename Make>
    const Value &get(qint64 key, Make &&make)
    {
        if (m_kept.empty())
            m_kept.resize(std::size_t(1) << m_bits);
        const quint64 mixed = quint64(key) * 0x9E3779B97F4A7C15ULL;
        Kept &kept = m_kept[m_bits == 0 ? 0 : std::size_t(mixed >> (64 - m_bits))];
        if (!kept.valid || kept.key != key) {
            kept.value = make();
            kept.key = key;
            kept.valid = true;
        }
        return kept.value;
    }

    void clear() { m_kept.clear(); }

private:
    struct Kept
    {
        qint64 key = 0;
        bool valid = false;
        Value value;
    };
    int m_bits;
    std::vector<Kept> m_kept;
};

} // namespace telvoro
