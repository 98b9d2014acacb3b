/*
 * Implements CString over one heap block per string, with a shared static empty buffer in use
 * until a string first needs room of its own. Every scan advances with Next, so positions stay on
 * character boundaries of the system code page. Operations whose source could be freed by a
 * reallocation build a separate CString and move it in. String-table entries are found by the
 * module state's languages and converted from UTF-16 to the system code page.
 */
#include "framework/String.h"
#include "framework/Module.h"

#include <mbstring.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Shared by every empty string that has not needed a buffer of its own.
char s_empty[1] = { 0 };

const char kWhiteSpace[] = " \t\r\n\v\f";

int Clamp(int n, int lo, int hi) { return n < lo ? lo : (n > hi ? hi : n); }

// The character after p. Texts are in the system code page: on a
// double-byte code page (932, 936, 949, 950) the second byte of a
// character may look like '\\' or another ASCII character, so every scan
// steps over whole characters. Steps over an embedded zero as well.
const char* Next(const char* p) { return *p ? AfxCharNext(p) : p + 1; }

// True when the character at p, of n bytes, is one of the characters of
// the zero-terminated set.
bool InSet(const char* p, int n, const char* set)
{
    // Walks the set a whole character at a time and matches only a character of the same byte
    // count n, so a one-byte target never matches half of a two-byte character.
    for (const char* c = set; *c; c = Next(c)) {
        const char* after = Next(c);
        if (after - c == n && memcmp(c, p, n) == 0)
            return true;
    }
    return false;
}

}  // namespace

const char* AfxCharNext(const char* p)
{
    if (!*p)
        return p;
    // A lead byte followed by the terminator counts as a one-byte character, so stepping never
    // passes the end.
    return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? p + 2 : p + 1;
}

const char* AfxCharPrev(const char* start, const char* p)
{
    // From the start: a trail byte cannot be told from a lead byte
    // backwards.
    while (*start && start < p) {
        // Stops at the character whose successor reaches or passes p. Example: for "a", a two-byte
        // character, then "b", with p on "b" at offset 3, the walk goes from 0 to 1, finds the
        // next boundary at 3 and returns offset 1. With p at or before start, start comes back
        // unchanged.
        const char* next = AfxCharNext(start);
        if (next >= p)
            break;
        start = next;
    }
    return start;
}

CString::CString() : m_pch(s_empty), m_nLength(0), m_nCapacity(0) {}

CString::CString(const CString& s) : CString() { Assign(s.m_pch, s.m_nLength); }

CString::CString(CString&& s) noexcept : m_pch(s.m_pch), m_nLength(s.m_nLength), m_nCapacity(s.m_nCapacity)
{
    s.m_pch = s_empty;
    s.m_nLength = 0;
    s.m_nCapacity = 0;
}

CString::CString(const char* psz) : CString() { if (psz) Assign(psz, (int)strlen(psz)); }

CString::CString(const char* pch, int nLength) : CString() { if (pch && nLength > 0) Assign(pch, nLength); }

CString::CString(char ch, int nRepeat) : CString()
{
    if (nRepeat > 0) {
        Reserve(nRepeat);
        memset(m_pch, ch, nRepeat);
        m_nLength = nRepeat;
        m_pch[m_nLength] = 0;
    }
}

CString::~CString()
{
    if (m_pch != s_empty)
        free(m_pch);
}

CString& CString::operator=(const CString& s)
{
    if (this != &s)
        Assign(s.m_pch, s.m_nLength);
    return *this;
}

CString& CString::operator=(CString&& s) noexcept
{
    if (this != &s) {
        if (m_pch != s_empty)
            free(m_pch);
        m_pch = s.m_pch;
        m_nLength = s.m_nLength;
        m_nCapacity = s.m_nCapacity;
        s.m_pch = s_empty;
        s.m_nLength = 0;
        s.m_nCapacity = 0;
    }
    return *this;
}

CString& CString::operator=(const char* psz)
{
    if (!psz) {
        Empty();
    } else if (psz >= m_pch && psz <= m_pch + m_nLength) {
        // Assigning a tail of ourselves.
        CString copy(psz);
        *this = static_cast<CString&&>(copy);
    } else {
        Assign(psz, (int)strlen(psz));
    }
    return *this;
}

CString& CString::operator=(char ch)
{
    Assign(&ch, 1);
    return *this;
}

// Keeps the allocated block for reuse; on the shared empty buffer the write stores the zero
// already there.
void CString::Empty()
{
    m_nLength = 0;
    m_pch[0] = 0;
}

void CString::Reserve(int nCapacity)
{
    if (nCapacity <= m_nCapacity)
        return;
    // Grows to at least double the old capacity and never below 15. Example: capacity 15 asked for
    // 16 becomes 30; capacity 0 asked for 3 becomes 15. The block has one byte more, for the
    // terminator.
    int nNew = m_nCapacity * 2;
    if (nNew < nCapacity)
        nNew = nCapacity;
    if (nNew < 15)
        nNew = 15;
    char* p = static_cast<char*>(malloc(nNew + 1));
    if (!p)
        abort();
    memcpy(p, m_pch, m_nLength + 1);
    if (m_pch != s_empty)
        free(m_pch);
    m_pch = p;
    m_nCapacity = nNew;
}

void CString::Assign(const char* pch, int nLength)
{
    if (nLength <= 0) {
        Empty();
        return;
    }
    // A longer text is copied into a fresh buffer and then moved in, so pch may point into this
    // string's own buffer: the old block is freed only after the copy.
    if (nLength > m_nCapacity) {
        CString fresh;
        fresh.Reserve(nLength);
        memcpy(fresh.m_pch, pch, nLength);
        fresh.m_nLength = nLength;
        fresh.m_pch[nLength] = 0;
        *this = static_cast<CString&&>(fresh);
        return;
    }
    memmove(m_pch, pch, nLength);
    m_nLength = nLength;
    m_pch[nLength] = 0;
}

void CString::Append(const char* pch, int nLength)
{
    if (!pch || nLength <= 0)
        return;
    // A source inside this string's buffer could be freed by Reserve's reallocation, so it is
    // copied out first.
    if (pch >= m_pch && pch <= m_pch + m_nLength) {
        CString copy(pch, nLength);
        Append(copy.m_pch, copy.m_nLength);
        return;
    }
    Reserve(m_nLength + nLength);
    memcpy(m_pch + m_nLength, pch, nLength);
    m_nLength += nLength;
    m_pch[m_nLength] = 0;
}

CString& CString::operator+=(const CString& s) { Append(s.m_pch, s.m_nLength); return *this; }
CString& CString::operator+=(const char* psz) { if (psz) Append(psz, (int)strlen(psz)); return *this; }
CString& CString::operator+=(char ch) { Append(&ch, 1); return *this; }

int CString::Compare(const char* psz) const { return strcmp(m_pch, psz ? psz : ""); }

int CompareNoCase(const char* a, const char* b)
{
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a ? a : ""),
                    reinterpret_cast<const unsigned char*>(b ? b : ""));
}

int CString::CompareNoCase(const char* psz) const
{
    return ::CompareNoCase(m_pch, psz);
}

// The searches compare whole characters only: a single byte never matches
// the trail byte of a double-byte character.
int CString::Find(char ch, int nStart) const
{
    if (nStart < 0)
        nStart = 0;
    const char* end = m_pch + m_nLength;
    // A start past the end never enters the loop and gives -1.
    for (const char* p = m_pch + nStart; p < end; p = Next(p))
        if (*p == ch && Next(p) - p == 1)
            return (int)(p - m_pch);
    return -1;
}

int CString::Find(const char* pszSub, int nStart) const
{
    if (!pszSub)
        return -1;
    if (nStart < 0)
        nStart = 0;
    if (nStart > m_nLength)
        return -1;
    size_t n = strlen(pszSub);
    const char* end = m_pch + m_nLength;
    // An empty pszSub has n of 0 and matches at nStart; the end test follows the comparison, so it
    // still matches at the very end. Example: "abc" and "c": offsets 0 and 1 fail, offset 2 has
    // one byte left and matches, giving 2.
    for (const char* p = m_pch + nStart;; p = Next(p)) {
        if ((size_t)(end - p) < n)
            return -1;
        if (strncmp(p, pszSub, n) == 0)
            return (int)(p - m_pch);
        if (p >= end)
            return -1;
    }
}

int CString::ReverseFind(char ch) const
{
    // Scans forwards keeping the last hit, since a trail byte cannot be told from a lead byte
    // walking backwards.
    int found = -1;
    const char* end = m_pch + m_nLength;
    for (const char* p = m_pch; p < end; p = Next(p))
        if (*p == ch && Next(p) - p == 1)
            found = (int)(p - m_pch);
    return found;
}

int CString::FindOneOf(const char* pszCharSet) const
{
    if (!pszCharSet)
        return -1;
    const char* end = m_pch + m_nLength;
    for (const char* p = m_pch; p < end; p = Next(p))
        if (InSet(p, (int)(Next(p) - p), pszCharSet))
            return (int)(p - m_pch);
    return -1;
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, m_nLength); }

CString CString::Mid(int nFirst, int nCount) const
{
    // Example: on "hello", Mid(3, 10) clamps the count to 2 and gives "lo"; Mid(-2, 3) starts at 0
    // and gives "hel".
    nFirst = Clamp(nFirst, 0, m_nLength);
    nCount = Clamp(nCount, 0, m_nLength - nFirst);
    return CString(m_pch + nFirst, nCount);
}

CString CString::Left(int nCount) const { return CString(m_pch, Clamp(nCount, 0, m_nLength)); }

CString CString::Right(int nCount) const
{
    nCount = Clamp(nCount, 0, m_nLength);
    return CString(m_pch + m_nLength - nCount, nCount);
}

CString& CString::MakeLower()
{
    if (m_nLength)
        _mbslwr(reinterpret_cast<unsigned char*>(m_pch));
    return *this;
}

CString& CString::MakeUpper()
{
    if (m_nLength)
        _mbsupr(reinterpret_cast<unsigned char*>(m_pch));
    return *this;
}

CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(const char* pszTargets)
{
    if (!pszTargets || !*pszTargets)
        return *this;
    const char* end = m_pch + m_nLength;
    const char* p = m_pch;
    while (p < end && InSet(p, (int)(Next(p) - p), pszTargets))
        p = Next(p);
    if (p > m_pch)
        Delete(0, (int)(p - m_pch));
    return *this;
}

CString& CString::TrimRight(const char* pszTargets)
{
    if (!pszTargets || !*pszTargets)
        return *this;
    // Forwards, as the characters can only be told apart from the start:
    // where the last run of target characters begins.
    const char* end = m_pch + m_nLength;
    // run marks where the current run of targets began and resets at any other character, so after
    // the loop it marks only a trailing run. Example: "ab  " leaves run at 2 and truncates to
    // "ab"; "a b" ends with run null and is unchanged.
    const char* run = nullptr;
    for (const char* p = m_pch; p < end; p = Next(p)) {
        if (InSet(p, (int)(Next(p) - p), pszTargets)) {
            if (!run)
                run = p;
        } else {
            run = nullptr;
        }
    }
    if (run)
        Truncate((int)(run - m_pch));
    return *this;
}

CString& CString::Trim(const char* pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

int CString::Replace(char chOld, char chNew)
{
    int n = 0;
    char* end = m_pch + m_nLength;
    for (char* p = m_pch; p < end; p = const_cast<char*>(Next(p))) {
        // A byte equal to chOld inside a double-byte character is left alone.
        if (*p == chOld && Next(p) - p == 1) {
            *p = chNew;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const char* pszOld, const char* pszNew)
{
    if (!pszOld || !*pszOld)
        return 0;
    if (!pszNew)
        pszNew = "";
    int nOld = (int)strlen(pszOld);
    int nNew = (int)strlen(pszNew);
    CString result;
    int count = 0;
    int pos = 0;
    // Copies the text before each match and the replacement into result, resuming after the match,
    // so matches never overlap and inserted text is not searched again. Example: "a.b.c" with "."
    // and "::" hits 1 and 3, giving "a::b::c" and a count of 2. A null pszNew removes the matches.
    for (;;) {
        int hit = Find(pszOld, pos);
        if (hit < 0)
            break;
        result.Append(m_pch + pos, hit - pos);
        result.Append(pszNew, nNew);
        pos = hit + nOld;
        ++count;
    }
    // With no match the string and its buffer stay untouched.
    if (count) {
        result.Append(m_pch + pos, m_nLength - pos);
        *this = static_cast<CString&&>(result);
    }
    return count;
}

int CString::Insert(int nIndex, const char* psz)
{
    nIndex = Clamp(nIndex, 0, m_nLength);
    // A null psz adds nothing, as += skips it; the new length is returned.
    CString result(m_pch, nIndex);
    result += psz;
    result.Append(m_pch + nIndex, m_nLength - nIndex);
    *this = static_cast<CString&&>(result);
    return m_nLength;
}

int CString::Delete(int nIndex, int nCount)
{
    nIndex = Clamp(nIndex, 0, m_nLength);
    nCount = Clamp(nCount, 0, m_nLength - nIndex);
    if (nCount) {
        // Moves the tail together with its terminator. Example: "hello" with Delete(1, 2) moves 3
        // bytes, "lo" and the zero, to offset 1, giving "hlo" and returning 3.
        memmove(m_pch + nIndex, m_pch + nIndex + nCount, m_nLength - nIndex - nCount + 1);
        m_nLength -= nCount;
    }
    return m_nLength;
}

void CString::Truncate(int nNewLength)
{
    nNewLength = Clamp(nNewLength, 0, m_nLength);
    m_nLength = nNewLength;
    m_pch[m_nLength] = 0;
}

void CString::FormatV(const char* pszFormat, va_list args)
{
    // The system C library's formatter (msvcrt: %I64u for 64-bit values,
    // no floating point in the program's texts). The C99 vsnprintf of
    // MinGW's headers would link a formatter of its own, with floating
    // point conversions, into the program.
    va_list copy;
    // Counting consumes a va_list, so it counts on a copy and args stays usable for the formatting
    // itself.
    va_copy(copy, args);
    int n = _vscprintf(pszFormat, copy);
    va_end(copy);
    // A format error (-1) or an empty result leaves the string empty.
    if (n <= 0) {
        Empty();
        return;
    }
    CString result;
    result.Reserve(n);
    // n + 1 holds the text and its terminating zero: nothing is cut.
    _vsnprintf(result.m_pch, n + 1, pszFormat, args);
    result.m_nLength = n;
    *this = static_cast<CString&&>(result);
}

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormat(const char* pszFormat, ...)
{
    // Formats into a separate string first, so an argument pointing into this string is read
    // before this string changes.
    CString part;
    va_list args;
    va_start(args, pszFormat);
    part.FormatV(pszFormat, args);
    va_end(args);
    *this += part;
}

namespace {

// The text of string nID in a string table, as the resource holds it (not
// terminated); false when there is none. The table is the one of the
// resource that the caller found (FindStringIn, FindStringOfLoader).
bool StringOfTable(HINSTANCE hInstance, HRSRC info, UINT nID, const WCHAR** ppText, int* pnLength)
{
    HGLOBAL data = info ? ::LoadResource(hInstance, info) : nullptr;
    const WCHAR* p = data ? static_cast<const WCHAR*>(::LockResource(data)) : nullptr;
    if (!p)
        return false;
    const WCHAR* end = p + ::SizeofResource(hInstance, info) / sizeof(WCHAR);
    // Each entry is a length unit followed by that many units; the loop skips the nID % 16 entries
    // before the wanted one, stopping at the resource's end. Example: id 35 is in block 3 (35 / 16
    // + 1) and skips three entries.
    for (UINT i = 0; i < nID % 16 && p < end; ++i)
        p += 1 + *p;
    // A length of 0 marks an absent id; an entry running past the resource is rejected.
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return false;
    *pnLength = *p;
    *ppText = p + 1;
    return true;
}

// Strings lie in blocks of 16, block n holding the ids 16 (n - 1) to
// 16 (n - 1) + 15, each a length and that many UTF-16 units.
LPCWSTR StringBlock(UINT nID)
{
    return MAKEINTRESOURCEW(nID / 16 + 1);
}

// String nID in the string table of one language.
bool FindStringIn(HINSTANCE hInstance, UINT nID, WORD wLanguageID, const WCHAR** ppText, int* pnLength)
{
    HRSRC info = ::FindResourceExW(hInstance, reinterpret_cast<LPCWSTR>(RT_STRING), StringBlock(nID), wLanguageID);
    return StringOfTable(hInstance, info, nID, ppText, pnLength);
}

// String nID in the table that the system's loader picks by its own order
// of languages: the one LoadStringW reads (through kernel32 alone).
bool FindStringOfLoader(HINSTANCE hInstance, UINT nID, const WCHAR** ppText, int* pnLength)
{
    HRSRC info = ::FindResourceW(hInstance, StringBlock(nID), reinterpret_cast<LPCWSTR>(RT_STRING));
    return StringOfTable(hInstance, info, nID, ppText, pnLength);
}

}  // namespace

BOOL CString::LoadString(UINT nID)
{
    const AFX_MODULE_STATE* pState = AfxGetModuleState();
    const WCHAR* text = nullptr;
    int nWide = 0;
    // With no language set the loader's order decides; otherwise the resource language is tried,
    // then the fallback, each only when non-zero. Any miss leaves nWide at 0, so AssignWide
    // empties the string and returns FALSE.
    if (!pState->m_langResource && !pState->m_langFallback) {
        if (!FindStringOfLoader(AfxGetResourceHandle(), nID, &text, &nWide))
            nWide = 0;
    } else if (!(pState->m_langResource &&
                 FindStringIn(AfxGetResourceHandle(), nID, pState->m_langResource, &text, &nWide)) &&
               !(pState->m_langFallback &&
                 FindStringIn(AfxGetResourceHandle(), nID, pState->m_langFallback, &text, &nWide))) {
        nWide = 0;
    }
    return AssignWide(text, nWide);
}

BOOL CString::LoadString(HINSTANCE hInstance, UINT nID, WORD wLanguageID)
{
    const WCHAR* text = nullptr;
    int nWide = 0;
    if (!FindStringIn(hInstance, nID, wLanguageID, &text, &nWide))
        nWide = 0;
    return AssignWide(text, nWide);
}

BOOL CString::AssignWide(const WCHAR* text, int nWide)
{
    Empty();
    if (nWide <= 0 || !text)
        return FALSE;
    // Asks for the byte count first, then converts into a buffer of that size. The source length
    // is explicit, so n counts no terminator and GetBufferSetLength writes it.
    int n = WideCharToMultiByte(CP_ACP, 0, text, nWide, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return FALSE;
    char* p = GetBufferSetLength(n);
    WideCharToMultiByte(CP_ACP, 0, text, nWide, p, n, nullptr, nullptr);
    return TRUE;
}

char* CString::GetBuffer(int nMinLength)
{
    Reserve(nMinLength);
    // Reserve(0) leaves the shared static buffer in place, so an own block of 15 is made: the
    // caller always gets writable memory of its own.
    if (m_pch == s_empty)
        Reserve(15);
    return m_pch;
}

char* CString::GetBufferSetLength(int nLength)
{
    if (nLength < 0)
        nLength = 0;
    GetBuffer(nLength);
    m_nLength = nLength;
    m_pch[nLength] = 0;
    return m_pch;
}

void CString::ReleaseBuffer(int nNewLength)
{
    // Looks for the zero only within the capacity, so a buffer filled to the end stops at
    // m_nCapacity; on the shared empty buffer this gives 0.
    if (nNewLength < 0)
        nNewLength = (int)strnlen(m_pch, m_nCapacity);
    if (nNewLength > m_nCapacity)
        nNewLength = m_nCapacity;
    m_nLength = nNewLength;
    m_pch[m_nLength] = 0;
}

CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }

// Comparing lengths first settles most unequal pairs without a scan, and separates texts that
// agree up to an embedded zero, which strcmp alone would call equal.
bool operator==(const CString& a, const CString& b) { return a.GetLength() == b.GetLength() && a.Compare(b) == 0; }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
