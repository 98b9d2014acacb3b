#include "install/Journal.h"

#include <string.h>

#include "app/Diagnostics.h"
#include "framework/String.h"

namespace {

const char kMagic[] = "PTVJOURNAL";
const char kVersion[] = "1";

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True when the field holds what its kind says.
bool FieldFits(JournalField kind, const char* field)
{
    const size_t n = strlen(field);
    switch (kind) {
    case JournalField::Path:
        return n > 0 && n < MAX_PATH;
    case JournalField::PathOrEmpty:
        return n < MAX_PATH;
    case JournalField::Root:
        return strcmp(field, "HKLM") == 0 || strcmp(field, "HKCU") == 0 || strcmp(field, "HKU") == 0 ||
               strcmp(field, "HKCR") == 0;
    case JournalField::Key:
        return n > 0 && n < 512;
    case JournalField::Name:
        return n < 16384;
    case JournalField::Data: {
        if (strcmp(field, "-") == 0)
            return true;
        // A type of 1 to 8 hexadecimal digits, a colon, whole bytes.
        const char* colon = strchr(field, ':');
        if (!colon || colon == field || colon - field > 8)
            return false;
        for (const char* p = field; p < colon; ++p)
            if (!IsHex(*p))
                return false;
        size_t digits = 0;
        for (const char* p = colon + 1; *p; ++p, ++digits)
            if (!IsHex(*p))
                return false;
        return digits % 2 == 0;
    }
    case JournalField::Hex:
        if (n == 0 || n > 16)
            return false;
        for (const char* p = field; *p; ++p)
            if (!IsHex(*p))
                return false;
        return true;
    case JournalField::Number:
        if (n == 0 || n > 20)
            return false;
        for (const char* p = field; *p; ++p)
            if (*p < '0' || *p > '9')
                return false;
        return true;
    }
    return false;
}

}  // namespace

CJournalText::Result CJournalText::Read(HANDLE hFile, const char* pszMore)
{
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(hFile, &size))
        return kUnreadable;
    if (size.QuadPart > kMaxJournalBytes)
        return kTooLarge;
    const DWORD cb = static_cast<DWORD>(size.QuadPart);
    const DWORD more = pszMore ? static_cast<DWORD>(strlen(pszMore)) : 0;
    if (more > kMaxJournalBytes - cb)
        return kTooLarge;
    if (!m_text.Resize(cb + more + 1))
        return kUnreadable;
    LARGE_INTEGER start = {};
    DWORD read = 0;
    if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) || !ReadFile(hFile, m_text.Get(), cb, &read, nullptr) ||
        read != cb)
        return kUnreadable;
    if (more)
        memcpy(m_text.Get() + cb, pszMore, more);
    return Cut(cb + more);
}

CJournalText::Result CJournalText::Parse(const char* pText, DWORD cb)
{
    if (cb > kMaxJournalBytes)
        return kTooLarge;
    if (!m_text.Resize(cb + 1))
        return kUnreadable;
    memcpy(m_text.Get(), pText, cb);
    return Cut(cb);
}

CJournalText::Result CJournalText::Cut(DWORD cb)
{
    char* text = m_text.Get();
    text[cb] = 0;
    m_nLines = m_nDamaged = m_nUnknown = 0;
    int lines = 0;
    for (DWORD i = 0; i < cb; ++i)
        lines += text[i] == '\n';
    if (!m_fields.Resize(lines ? lines : 1) || !m_kinds.Resize(lines ? lines : 1))
        return kUnreadable;
    // Only whole lines count: a last line without its line end was cut by a
    // write that did not complete. A zero byte ends a line's text where it
    // stands (the file holds none of its own).
    char* line = text;
    for (DWORD i = 0; i < cb; ++i) {
        if (text[i] != '\n')
            continue;
        text[i] = 0;
        FieldList& fields = m_fields.Get()[m_nLines];
        for (const char*& f : fields)
            f = nullptr;
        const bool tooLong = &text[i] - line > static_cast<ptrdiff_t>(kMaxRecordBytes);
        char* p = line;
        for (int n = 0; n < kMaxFields && p; ++n) {
            fields[n] = p;
            char* tab = strchr(p, '\t');
            if (tab)
                *tab++ = 0;
            p = tab;
        }
        const JournalRecordKind* kind = nullptr;
        if (m_nLines > 0) {
            const char* letter = fields[0];
            kind = !tooLong && letter[0] && !letter[1] ? FindJournalRecordKind(letter[0]) : nullptr;
            bool fits = kind != nullptr;
            for (int f = 0; fits && kind->fields[f]; ++f) {
                const char* field = fields[f + 1];
                if (!field)
                    fits = f >= kind->required;
                else
                    fits = FieldFits(static_cast<JournalField>(kind->fields[f]), field);
                if (!field)
                    break;
            }
            if (!fits) {
                if (kind || tooLong || !letter[0] || letter[1]) {
                    ++m_nDamaged;
                    Diag("a damaged journal record (line %d) is passed over", m_nLines + 1);
                } else {
                    ++m_nUnknown;
                    Diag("a journal record of a kind this setup does not know (\"%c\", line %d) is passed over",
                         letter[0], m_nLines + 1);
                }
                kind = nullptr;
            }
        }
        m_kinds.Get()[m_nLines++] = kind;
        line = &text[i + 1];
    }
    if (m_nLines == 0)
        return strncmp(text, kJournalHeader, strlen(text)) == 0 ? kNoRecords : kNotAJournal;
    const FieldList& header = m_fields.Get()[0];
    if (strcmp(header[0], kMagic) != 0)
        return kNotAJournal;
    if (!header[1] || strcmp(header[1], kVersion) != 0)
        return kNewerVersion;
    return kRead;
}

bool CJournalText::HasCommit() const
{
    for (int i = 1; i < m_nLines; ++i)
        if (Is(i, 'C'))
            return true;
    return false;
}

void CJournalText::AppendLine(int i, CString& text) const
{
    const FieldList& fields = Fields(i);
    for (int f = 0; f < kMaxFields && fields[f]; ++f) {
        if (f)
            text += '\t';
        text += fields[f];
    }
}
