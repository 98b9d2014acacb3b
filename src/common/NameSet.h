// A set of file names (or paths) as the file system compares them: without
// regard to letter case. Open addressing over the lower-cased names; used
// by the planning of a batch of files on the user-interface thread.
#pragma once
#include <windows.h>
#include <string.h>
#include "framework/String.h"
#include "win/HeapBuffer.h"

class CNameSet {
public:
    // Empties the set and makes room for about nNames names. False when
    // memory runs out.
    bool Reserve(int nNames)
    {
        int capacity = 64;
        while (capacity < 2 * nNames)
            capacity *= 2;
        if (!m_slots.Resize(static_cast<size_t>(capacity)))
            return false;
        for (int i = 0; i < capacity; ++i)
            m_slots.Get()[i] = kEmpty;
        m_nCapacity = capacity;
        m_nCount = 0;
        m_cbText = 0;
        return true;
    }
    // The order in which the name was added (0 for the first), or -1.
    int Index(const char* pszName) const
    {
        if (!m_nCapacity)
            return -1;
        size_t offset = m_slots.Get()[Find(Fold(pszName))];
        return offset == kEmpty ? -1 : *reinterpret_cast<const int*>(m_text.Get() + offset - sizeof(int));
    }
    // Adds the name; false when it was there already (or memory runs out,
    // which the caller cannot tell apart: a name then counts as taken).
    bool Add(const char* pszName)
    {
        if (2 * (m_nCount + 1) > m_nCapacity && !Grow())
            return false;
        CString folded = Fold(pszName);
        size_t slot = Find(folded);
        if (m_slots.Get()[slot] != kEmpty)
            return false;
        // Each name is kept after the order in which it came, aligned for it.
        size_t start = (m_cbText + sizeof(int) - 1) / sizeof(int) * sizeof(int);
        size_t offset = start + sizeof(int);
        size_t length = static_cast<size_t>(folded.GetLength()) + 1;
        if (offset + length > m_cbCapacity) {
            size_t grown = (offset + length) * 2 + 256;
            if (!m_text.Resize(grown))
                return false;
            m_cbCapacity = grown;
        }
        int index = m_nCount;
        memcpy(m_text.Get() + start, &index, sizeof index);
        memcpy(m_text.Get() + offset, folded.GetString(), length);
        m_cbText = offset + length;
        m_slots.Get()[slot] = offset;
        ++m_nCount;
        return true;
    }
    // How many names the set holds.
    int Count() const { return m_nCount; }
    bool Contains(const char* pszName) const
    {
        return m_nCapacity && m_slots.Get()[Find(Fold(pszName))] != kEmpty;
    }

private:
    static const size_t kEmpty = static_cast<size_t>(-1);

    static CString Fold(const char* pszName)
    {
        CString folded(pszName);
        if (!folded.IsEmpty()) {
            CharLowerBuffA(folded.GetBuffer(), static_cast<DWORD>(folded.GetLength()));
            folded.ReleaseBuffer(folded.GetLength());
        }
        return folded;
    }
    size_t Find(const CString& folded) const
    {
        unsigned hash = 2166136261u;   // FNV-1a
        for (const char* p = folded; *p; ++p)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        size_t mask = static_cast<size_t>(m_nCapacity) - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            size_t offset = m_slots.Get()[slot];
            if (offset == kEmpty || strcmp(m_text.Get() + offset, folded) == 0)
                return slot;
        }
    }
    bool Grow()
    {
        win::HeapBuffer<size_t> old;
        old.Reset(m_slots.Release());
        int oldCapacity = m_nCapacity;
        int capacity = oldCapacity ? oldCapacity * 2 : 64;
        m_slots = win::HeapBuffer<size_t>(static_cast<size_t>(capacity));
        if (!m_slots)
            return false;
        for (int i = 0; i < capacity; ++i)
            m_slots.Get()[i] = kEmpty;
        m_nCapacity = capacity;
        size_t mask = static_cast<size_t>(capacity) - 1;
        for (int i = 0; i < oldCapacity; ++i) {
            size_t offset = old.Get()[i];
            if (offset == kEmpty)
                continue;
            unsigned hash = 2166136261u;
            for (const char* p = m_text.Get() + offset; *p; ++p)
                hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
            size_t slot = hash & mask;
            while (m_slots.Get()[slot] != kEmpty)
                slot = (slot + 1) & mask;
            m_slots.Get()[slot] = offset;
        }
        return true;
    }

    win::HeapBuffer<size_t> m_slots;
    int m_nCapacity = 0, m_nCount = 0;
    win::HeapBuffer<char> m_text;
    size_t m_cbText = 0, m_cbCapacity = 0;
};
