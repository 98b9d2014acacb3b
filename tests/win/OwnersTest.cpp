// The owners of src/win. First the contract of the one owner template that
// they are all made of, on a traits type that writes down what it gives
// back; then each owner with a real object of the system, which must be
// gone (or still there) afterwards.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/Files.h"
#include "win/ComPtr.h"
#include "win/GdiObject.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/ItemIdList.h"
#include "win/MappedView.h"
#include "win/Owner.h"
#include "win/RegKey.h"
#include "win/StdioFile.h"

namespace {

// Values 1, 2, 3 ...; 0 means none. Close writes the value down and sets
// the thread's last error, as a failing close of the system would.
std::vector<int> g_closed;
// Traits for UniqueOwner on plain ints. Close appends each given-back value to g_closed, so tests
// can check the count and order of gives-back. It also sets ERROR_INVALID_HANDLE, so a test can
// see whether the owner keeps the caller's last error across Close.
struct CountedTraits {
    using Type = int;
    static Type Invalid() { return 0; }
    static void Close(Type value)
    {
        g_closed.push_back(value);
        SetLastError(ERROR_INVALID_HANDLE);
    }
};
using Counted = win::UniqueOwner<CountedTraits>;

// g_closed is global and shared by every test here, so each test starts from an empty record.
class UniqueOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { g_closed.clear(); }
};

// Trace: Reset(2) gives back 1; the move assignment into c gives back 3; Receive on e gives back
// 5. At scope exit, locals are destroyed in reverse order: e gives back 6, d holds nothing after
// Release, c gives back 2, and b and a are empty after their moves. That yields {1, 3, 5, 6, 2}.
TEST_F(UniqueOwnerTest, GivesBackExactlyOnceWhateverHappensToIt)
{
    {
        Counted none;
        EXPECT_FALSE(none.IsValid());
        EXPECT_FALSE(none);
        Counted a(1);
        EXPECT_TRUE(a);
        a.Reset(1);   // the value it holds: kept, not given back
        EXPECT_EQ(a.Get(), 1);
        EXPECT_TRUE(g_closed.empty());
        a.Reset(2);
        EXPECT_EQ(g_closed, std::vector<int>{1});

        Counted b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), 2);
        Counted c(3);
        c = std::move(b);   // 3 goes, 2 moves over
        EXPECT_EQ(g_closed, (std::vector<int>{1, 3}));
        EXPECT_EQ(c.Get(), 2);
        Counted& self = c;
        // Moving through a reference to itself must neither give back 2 nor leave c empty.
        c = std::move(self);
        EXPECT_EQ(c.Get(), 2) << "moved onto itself";

        Counted d(4);
        EXPECT_EQ(d.Release(), 4);
        EXPECT_FALSE(d);
        Counted e(5);
        // Receive gives back the held 5 before handing out the slot. That is why 5 comes before 6
        // in the final record.
        int* slot = e.Receive();
        EXPECT_EQ(*slot, 0);
        *slot = 6;   // as an API fills an out-parameter
        EXPECT_EQ(e.Get(), 6);
    }
    // At scope exit: 6 (e) and 2 (c); 4 was released, so never given back.
    EXPECT_EQ(g_closed, (std::vector<int>{1, 3, 5, 6, 2}));
}

// Close sets ERROR_INVALID_HANDLE, yet the error read after Reset is still the one set before it.
// So Reset must save the thread's last error before Close and restore it afterwards.
TEST_F(UniqueOwnerTest, GivingBackKeepsTheLastError)
{
    Counted a(1);
    SetLastError(ERROR_FILE_NOT_FOUND);
    a.Reset();
    const DWORD error = GetLastError();
    EXPECT_EQ(g_closed, std::vector<int>{1});
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// GetHandleInformation fails on a handle that is no longer open, so this returns false once an
// owner has closed it.
bool HandleIsOpen(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(Owners, KernelHandleAndFileAreClosed)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        win::ScopedHandle owner(event);
        // The moved-from owner must not close the handle; only moved closes it, at the end of the
        // block.
        win::ScopedHandle moved(std::move(owner));
        EXPECT_TRUE(HandleIsOpen(event));
    }
    EXPECT_FALSE(HandleIsOpen(event));

    bench::ScopedTempDir dir("owners");
    const std::string path = dir / "file.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        win::ScopedFile owner(file);
        EXPECT_TRUE(owner);
        win::ScopedFile none(INVALID_HANDLE_VALUE);
        EXPECT_FALSE(none) << "INVALID_HANDLE_VALUE means none";
    }
    EXPECT_FALSE(HandleIsOpen(file));
    // The file was opened with share mode 0, so DeleteFileA succeeds only if the owner really
    // closed the handle.
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "the file is still held open";
}

TEST(Owners, SearchFindsAndClosesItsHandle)
{
    bench::ScopedTempDir dir("owners");
    bench::WriteFile(dir / "a.txt", "a");
    win::FindFile find((dir / "*.txt").c_str());
    ASSERT_TRUE(find.IsValid());
    EXPECT_STREQ(find.Data().cFileName, "a.txt");
    win::FindFile moved(std::move(find));
    EXPECT_FALSE(find.IsValid());
    EXPECT_TRUE(moved.IsValid());
    // Only a.txt matches the pattern, so there is no next entry.
    EXPECT_FALSE(moved.Next());
    moved.Close();
    EXPECT_FALSE(moved.IsValid());
    EXPECT_FALSE(win::FindFile((dir / "*.none").c_str()).IsValid());
}

TEST(Owners, GdiObjectIsDeletedUnlessItIsTheOneHeld)
{
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    ASSERT_NE(bitmap, nullptr);
    {
        win::ScopedBitmap owner(bitmap);
        owner.Reset(bitmap);
        EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
        win::ScopedBitmap moved;
        moved = std::move(owner);
        EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    }
    EXPECT_EQ(GetObjectType(bitmap), 0u);
}

TEST(Owners, RegistryKeyOpensIntoItsSlotAndCloses)
{
    const std::string root = "Software\\PictavoSetupTests " + std::to_string(GetCurrentProcessId());
    const std::string path = root + "\\Owners";
    win::RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.SetString("v", "text"), ERROR_SUCCESS);
    HKEY first = key.Get();
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    // A closed HKEY is refused with ERROR_INVALID_HANDLE; any other result means Close left the
    // key open.
    EXPECT_EQ(RegQueryValueExA(first, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE)
        << "the key is still open";
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ), ERROR_SUCCESS);
    char value[16];
    EXPECT_EQ(key.QueryString("v", value), ERROR_SUCCESS);
    EXPECT_STREQ(value, "text");
    // A failing Open leaves the owner closed, and the key it held before is not kept.
    EXPECT_NE(key.Open(HKEY_CURRENT_USER, (root + "\\No such key").c_str(), KEY_READ), ERROR_SUCCESS);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_TRUE(win::DeleteRegTree(HKEY_CURRENT_USER, root.c_str()));
}

TEST(Owners, ViewIsUnmapped)
{
    win::ScopedHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    ASSERT_TRUE(mapping);
    win::MappedView view;
    // With no mapping handle, Map fails and returns nullptr.
    EXPECT_EQ(view.Map(nullptr, FILE_MAP_ALL_ACCESS, 4096), nullptr);
    void* p = view.Map(mapping.Get(), FILE_MAP_ALL_ACCESS, 4096);
    ASSERT_NE(p, nullptr);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery(p, &info, sizeof info), 0u);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
    view.Unmap();
    EXPECT_EQ(view.Get(), nullptr);
    ASSERT_NE(VirtualQuery(p, &info, sizeof info), 0u);
    // After Unmap, VirtualQuery reports the former view's pages as MEM_FREE.
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

// A COM object that counts its references.
class Counter : public IUnknown {
public:
    // Starts at 1 for the stack object itself. QueryInterface ignores the IID and hands out this
    // object for every request. Release only counts down and never deletes.
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = this;
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Owners, ComPointerReleasesOnceAndReceivesIntoItsSlot)
{
    Counter object;
    {
        win::ComPtr<IUnknown> p;
        // QueryInterface writes into p's slot and adds a reference, so refs goes from 1 to 2. The
        // AddRef and Release that follow return it to 2, and the move leaves it unchanged.
        ASSERT_EQ(object.QueryInterface(IID_IUnknown, p.ReceiveVoid()), S_OK);
        EXPECT_EQ(object.refs, 2u);
        EXPECT_EQ(p->AddRef(), 3u);
        p->Release();
        win::ComPtr<IUnknown> moved(std::move(p));
        EXPECT_EQ(object.refs, 2u);
        // ReceiveVoid on a pointer that already holds the object first releases it (2 to 1), then
        // QueryInterface adds one back (1 to 2).
        ASSERT_EQ(object.QueryInterface(IID_IUnknown, moved.ReceiveVoid()), S_OK);
        EXPECT_EQ(object.refs, 2u) << "the pointer held before was released";
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(Owners, BuffersStreamsAndItemListsAreGivenBack)
{
    win::HeapBuffer<int> buffer = win::HeapBuffer<int>::Zeroed(4);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.Get()[3], 0);
    buffer.Get()[0] = 42;
    // Resize grows the buffer from 4 to 1000 ints and must keep the existing elements.
    ASSERT_TRUE(buffer.Resize(1000));
    EXPECT_EQ(buffer.Get()[0], 42) << "the first elements are kept";

    bench::ScopedTempDir dir("owners");
    const std::string path = dir / "stream.txt";
    {
        win::StdioFile file(path.c_str(), "w");
        ASSERT_TRUE(file.IsOpen());
        fputs("written", file.Get());
    }
    // The file is flushed and closed only when its owner ends at the block's close, so the text
    // must be on disk here.
    EXPECT_EQ(bench::ReadFile(path), "written") << "not flushed and closed at scope exit";
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    // The folder named in the path does not exist, so the open fails and the owner stays empty.
    win::StdioFile missing((dir / "missing\\x.txt").c_str(), "r");
    EXPECT_FALSE(missing.IsOpen());

    LPITEMIDLIST pidl = nullptr;
    // The shell allocates pidl. ItemIdList takes ownership of it, and Reset frees it and leaves
    // the list empty.
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), S_OK);
    win::ItemIdList list(pidl);
    EXPECT_EQ(list.Get(), pidl);
    list.Reset();
    EXPECT_FALSE(list);
}

}  // namespace
