/*
 * Reads and writes the registry through the ANSI calls, with Key closing each handle it opened.
 * ReadRaw and WriteRaw move a value as its type and raw bytes. The typed readers check type and
 * size on top of ReadRaw, and the scoped classes use both to save a value or a whole key tree and
 * write it back unchanged. Each scoped class makes its change in the constructor and undoes it in
 * the destructor.
 */
#include "bench/Registry.h"

#include <sddl.h>

#include "bench/Wait.h"

namespace bench {

namespace {

// An open key, closed when the owner goes.
class Key {
public:
    Key() = default;
    ~Key()
    {
        if (h_)
            RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LONG Open(HKEY root, const std::string& sub, REGSAM access)
    {
        return RegOpenKeyExA(root, sub.c_str(), 0, access, &h_);
    }
    LONG Create(HKEY root, const std::string& sub, REGSAM access)
    {
        return RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, access, nullptr, &h_, nullptr);
    }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

// Registry calls return their error code rather than setting the last error, so that code itself
// is turned into the message.
void Check(LONG rc, const std::string& what)
{
    if (rc != ERROR_SUCCESS)
        throw Error(what + ": " + ErrorText(static_cast<DWORD>(rc)));
}

std::string Where(const std::string& subkey, const std::string& name)
{
    return "\"" + subkey + "\" value \"" + name + "\"";
}

bool ReadRaw(HKEY root, const std::string& subkey, const std::string& name, DWORD* type, std::vector<BYTE>* data)
{
    Key k;
    // Any failure, a missing key or value included, returns false, so callers cannot tell the
    // cases apart.
    if (k.Open(root, subkey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    if (RegQueryValueExA(k.get(), name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data->assign(size + 2, 0);
    // If the value grew after the size query, this call fails with ERROR_MORE_DATA and the value
    // reads as missing; the resize trims to the size actually returned.
    if (RegQueryValueExA(k.get(), name.c_str(), nullptr, type, data->data(), &size) != ERROR_SUCCESS)
        return false;
    data->resize(size);
    return true;
}

void WriteRaw(HKEY root, const std::string& subkey, const std::string& name, DWORD type, const std::vector<BYTE>& data)
{
    Key k;
    Check(k.Create(root, subkey, KEY_SET_VALUE), "creating key \"" + subkey + "\"");
    Check(RegSetValueExA(k.get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
          "setting " + Where(subkey, name));
}

}  // namespace

bool RegKeyExists(HKEY root, const std::string& subkey)
{
    Key k;
    return k.Open(root, subkey, KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

bool RegValueExists(HKEY root, const std::string& subkey, const std::string& name)
{
    Key k;
    return k.Open(root, subkey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
           RegQueryValueExA(k.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<std::string> RegReadString(HKEY root, const std::string& subkey, const std::string& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRaw(root, subkey, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string s(data.begin(), data.end());
    // Stored strings may carry one terminating zero, several or none; all trailing zeros go, so
    // the bytes ab\0 give "ab".
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

std::optional<DWORD> RegReadDword(HKEY root, const std::string& subkey, const std::string& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // Only exactly four bytes of type REG_DWORD are accepted. They are assembled least significant
    // byte first, so 01 02 00 00 gives 0x201, that is 513.
    if (!ReadRaw(root, subkey, name, &type, &data) || type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    return static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24));
}

std::optional<std::vector<std::string>> RegReadMultiString(HKEY root, const std::string& subkey,
                                                           const std::string& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRaw(root, subkey, name, &type, &data) || type != REG_MULTI_SZ)
        return std::nullopt;
    // Each string is closed by a zero, and one more zero closes the list.
    // Empty strings inside the list are kept (a list of path pairs uses
    // them for "no new name"), so the data is split on every zero after the
    // closing one is taken off.
    std::vector<std::string> out;
    // Example: the bytes a\0\0b\0\0 lose their last zero and split into "a", "", "b"; the final
    // zero leaves an empty cur that is not pushed.
    if (data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0)
        data.pop_back();
    std::string cur;
    for (BYTE b : data) {
        if (b == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(b);
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    // The bytes \0\0, or a lone \0, split into one empty string, which stands for no strings at
    // all.
    if (out.size() == 1 && out[0].empty())
        out.clear();  // an empty list
    return out;
}

std::vector<std::string> RegSubkeys(HKEY root, const std::string& subkey)
{
    std::vector<std::string> out;
    Key k;
    if (k.Open(root, subkey, KEY_ENUMERATE_SUB_KEYS) != ERROR_SUCCESS)
        return out;
    // Key names are at most 255 characters; len goes in as the buffer size and comes back without
    // the terminating zero. Any error, normally ERROR_NO_MORE_ITEMS, ends the listing.
    char name[512];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(name, len);
    }
    return out;
}

std::vector<std::string> RegValueNames(HKEY root, const std::string& subkey)
{
    std::vector<std::string> out;
    Key k;
    if (k.Open(root, subkey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return out;
    // Value names may reach 16383 characters; a default value that is set is listed with the empty
    // name.
    char name[16384];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumValueA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(name, len);
    }
    return out;
}

void RegSetString(HKEY root, const std::string& subkey, const std::string& name, const std::string& value)
{
    std::vector<BYTE> data(value.begin(), value.end());
    data.push_back(0);
    WriteRaw(root, subkey, name, REG_SZ, data);
}

void RegSetDword(HKEY root, const std::string& subkey, const std::string& name, DWORD value)
{
    std::vector<BYTE> data(4);
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<BYTE>(value >> (8 * i));
    WriteRaw(root, subkey, name, REG_DWORD, data);
}

void RegCreateKey(HKEY root, const std::string& subkey)
{
    Key k;
    Check(k.Create(root, subkey, KEY_QUERY_VALUE), "creating key \"" + subkey + "\"");
}

void RegDeleteValue(HKEY root, const std::string& subkey, const std::string& name)
{
    Key k;
    LONG rc = k.Open(root, subkey, KEY_SET_VALUE);
    // A missing key, like a missing value below, is no error; any other failure throws.
    if (rc == ERROR_FILE_NOT_FOUND)
        return;
    Check(rc, "opening key \"" + subkey + "\"");
    rc = RegDeleteValueA(k.get(), name.c_str());
    if (rc != ERROR_FILE_NOT_FOUND)
        Check(rc, "deleting " + Where(subkey, name));
}

void RegDeleteTree(HKEY root, const std::string& subkey)
{
    // An empty subkey names the root itself, so it is refused.
    if (subkey.empty())
        throw Error("refusing to delete a whole registry root");
    LONG rc = RegDeleteTreeA(root, subkey.c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return;
    Check(rc, "deleting key tree \"" + subkey + "\"");
    // RegDeleteKeyA then removes the key itself should it still be there; not finding it means it
    // is already gone.
    rc = RegDeleteKeyA(root, subkey.c_str());
    if (rc != ERROR_FILE_NOT_FOUND)
        Check(rc, "deleting key \"" + subkey + "\"");
}

// --- ScopedRegValue ----------------------------------------------------------

ScopedRegValue::ScopedRegValue(HKEY root, std::string subkey, std::string name,
                               const std::optional<std::string>& value)
    : root_(root), subkey_(std::move(subkey)), name_(std::move(name))
{
    // Type and bytes are saved as they are, so a value of any type comes back exactly, although
    // the override writes REG_SZ.
    existed_ = ReadRaw(root_, subkey_, name_, &type_, &data_);
    if (!value) {
        RegDeleteValue(root_, subkey_, name_);
        return;
    }
    // Remember the outermost key that does not exist yet.
    if (!RegKeyExists(root_, subkey_)) {
        std::string path;
        size_t pos = 0;
        // The path is checked one prefix at a time, outermost first. For Software\A\B with
        // Software present and Software\A missing, firstCreated_ becomes Software\A. A key that
        // already exists records nothing, and the destructor then removes only the value.
        for (;;) {
            size_t next = subkey_.find('\\', pos);
            path = subkey_.substr(0, next);
            if (!RegKeyExists(root_, path)) {
                firstCreated_ = path;
                break;
            }
            if (next == std::string::npos)
                break;
            pos = next + 1;
        }
    }
    RegSetString(root_, subkey_, name_, *value);
}

ScopedRegValue::~ScopedRegValue()
{
    try {
        if (existed_) {
            WriteRaw(root_, subkey_, name_, type_, data_);
        } else {
            RegDeleteValue(root_, subkey_, name_);
            // Remove the keys made for the value, innermost first, while
            // they are empty.
            if (!firstCreated_.empty()) {
                std::string path = subkey_;
                for (;;) {
                    // Stops at the first key that holds anything, including content other code
                    // added meanwhile.
                    if (!RegSubkeys(root_, path).empty() || !RegValueNames(root_, path).empty())
                        break;
                    RegDeleteKeyA(root_, path.c_str());
                    // For Software\A\B with firstCreated_ Software\A: B is deleted, then A, whose
                    // length equals firstCreated_'s, and the walk ends.
                    if (path.size() <= firstCreated_.size())
                        break;
                    path = path.substr(0, path.find_last_of('\\'));
                }
            }
        }
    } catch (const std::exception&) {
        // A destructor must not throw; the next test will see the value.
    }
}

// --- ScopedRegKeyRemoved -----------------------------------------------------

struct ScopedRegKeyRemoved::Tree {
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The name relative to the parent; the saved top has an empty one, as its path is subkey_.
    std::string name;
    std::vector<Value> values;
    std::vector<Tree> subkeys;
};

namespace {

ScopedRegKeyRemoved::Tree ReadTree(HKEY root, const std::string& path, const std::string& name)
{
    ScopedRegKeyRemoved::Tree t;
    t.name = name;
    // A value that vanishes between listing and reading is skipped.
    for (const std::string& v : RegValueNames(root, path)) {
        ScopedRegKeyRemoved::Tree::Value val{v, 0, {}};
        if (ReadRaw(root, path, v, &val.type, &val.data))
            t.values.push_back(val);
    }
    for (const std::string& s : RegSubkeys(root, path))
        t.subkeys.push_back(ReadTree(root, path + "\\" + s, s));
    return t;
}

void WriteTree(HKEY root, const std::string& path, const ScopedRegKeyRemoved::Tree& t)
{
    // The key is made before its values and children, so a key with neither still comes back.
    RegCreateKey(root, path);
    for (const auto& v : t.values)
        WriteRaw(root, path, v.name, v.type, v.data);
    for (const auto& s : t.subkeys)
        WriteTree(root, path + "\\" + s.name, s);
}

}  // namespace

ScopedRegKeyRemoved::ScopedRegKeyRemoved(HKEY root, std::string subkey) : root_(root), subkey_(std::move(subkey))
{
    // A missing key leaves saved_ null, so the destructor only deletes what the test made.
    if (RegKeyExists(root_, subkey_))
        saved_ = new Tree(ReadTree(root_, subkey_, std::string()));
    RegDeleteTree(root_, subkey_);
}

ScopedRegKeyRemoved::~ScopedRegKeyRemoved()
{
    try {
        // Whatever the test put at the path is removed first, so the rebuilt tree holds exactly
        // the saved keys and values.
        RegDeleteTree(root_, subkey_);
        if (saved_)
            WriteTree(root_, subkey_, *saved_);
    } catch (const std::exception&) {
    }
    delete saved_;
}

ScopedRootOverride::ScopedRootOverride(HKEY root, const std::string& name) : root_(root)
{
    // The process id and the name keep apart the keys of parallel test processes and of several
    // overrides in one process.
    path_ = "Software\\ScopedRootOverride-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
        throw Error("cannot create HKCU\\" + path_);
    if (RegOverridePredefKey(root_, key_) != ERROR_SUCCESS) {
        RegCloseKey(key_);
        throw Error("RegOverridePredefKey failed");
    }
}

ScopedRootOverride::~ScopedRootOverride()
{
    // The redirection is undone first, so when root_ is HKEY_CURRENT_USER the deletion below
    // reaches the real root where path_ was created.
    RegOverridePredefKey(root_, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
}

void ScopedRootOverride::SetText(const char* subkey, const char* name, const std::optional<std::string>& text)
{
    if (!text)
        return;
    HKEY k = nullptr;
    if (RegCreateKeyExA(key_, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
        throw Error(std::string("cannot create ") + subkey);
    // The size includes the terminating zero. The key is closed before rc is checked, so a failure
    // leaks no handle.
    LONG rc = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                             static_cast<DWORD>(text->size() + 1));
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        throw Error(std::string("cannot write ") + name);
}

ScopedReadOnlyKey::ScopedReadOnlyKey(HKEY root, const std::string& path)
{
    Check(RegOpenKeyExA(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key_), "opening " + path + " for its DACL");
    DWORD size = 0;
    // A first call without a buffer only reports the size of the DACL.
    RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
    original_.resize(size);
    PSECURITY_DESCRIPTOR sd = nullptr;
    LONG rc = RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, original_.data(), &size);
    // Each step runs only when the earlier ones succeeded, and rc carries the first failure. sd
    // stays null unless the conversion ran, and LocalFree accepts null.
    if (rc == ERROR_SUCCESS &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr))
        rc = static_cast<LONG>(GetLastError());
    if (rc == ERROR_SUCCESS)
        rc = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key_);
        // rc is not ERROR_SUCCESS here, so Check always throws, after the handle is closed.
        Check(rc, "making " + path + " read-only");
    }
}

ScopedReadOnlyKey::~ScopedReadOnlyKey()
{
    RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, original_.data());
    RegCloseKey(key_);
}

}  // namespace bench
