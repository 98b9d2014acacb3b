// CDWordArray: a growable array of 32-bit values.
#pragma once
#include "framework/Object.h"

class CDWordArray : public CObject {
    DECLARE_DYNAMIC(CDWordArray)
public:
    CDWordArray() = default;
    ~CDWordArray() override;
    // Copying is deleted, so each array alone holds its buffer.
    CDWordArray(const CDWordArray&) = delete;
    CDWordArray& operator=(const CDWordArray&) = delete;

    INT_PTR GetSize() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }
    // New elements are 0.
    void SetSize(INT_PTR nNewSize);

    // No index check: the caller keeps the index within 0 to GetSize() - 1.
    DWORD GetAt(INT_PTR nIndex) const { return m_pData[nIndex]; }
    DWORD operator[](INT_PTR nIndex) const { return m_pData[nIndex]; }
    DWORD& operator[](INT_PTR nIndex) { return m_pData[nIndex]; }

    INT_PTR Add(DWORD value);
    void InsertAt(INT_PTR nIndex, DWORD value);
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);

private:
    // Null while nothing has been allocated.
    DWORD* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nCapacity = 0;
};
