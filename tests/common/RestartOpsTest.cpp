// File operations carried out at the next start of Windows, on both roads:
// the system's delayed operations, and the section "rename" of WININIT.INI
// when those are denied. A restart of the prefix carries them out.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/Files.h"
#include "bench/Restart.h"
#include "bench/Wait.h"
#include "common/Diagnostics.h"
#include "common/RestartOps.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The entries of PendingFileRenameOperations that concern a folder, in
// their order.
std::vector<bench::PendingRename> PendingIn(const std::string& folder)
{
    std::vector<bench::PendingRename> out;
    for (const bench::PendingRename& r : bench::PendingRenames())
        if (r.source.size() > folder.size() && SamePath(r.source.substr(0, folder.size()), folder))
            out.push_back(r);
    return out;
}

// WININIT.INI and WININIT.BAK as they were, put back when the test ends (a
// restart renames the one to the other).
class ScopedWininit {
public:
    ScopedWininit() : ini_(Saved(bench::WininitPath())), bak_(Saved(BakPath())) {}
    ~ScopedWininit()
    {
        Restore(ini_);
        Restore(bak_);
    }
    void Remove() { DeleteFileA(bench::WininitPath().c_str()); }

private:
    using File = std::pair<std::string, std::optional<std::string>>;
    static std::string BakPath()
    {
        std::string p = bench::WininitPath();
        return p.substr(0, p.size() - 3) + "BAK";
    }
    static File Saved(const std::string& path) { return {path, bench::ReadFile(path)}; }
    static void Restore(const File& f)
    {
        if (f.second)
            bench::WriteFile(f.first, *f.second);
        else
            DeleteFileA(f.first.c_str());
    }
    File ini_, bak_;
};

class RestartOps : public ::testing::Test {
protected:
    bench::ScopedPrefixLock lock_;
    bench::ScopedTempDir dir_{"restart ops"};
};

}  // namespace

// A deletion scheduled before a rename onto the same path makes room for
// it: the order of the requests is kept.
TEST_F(RestartOps, DelayedOperationsRunInTheOrderRequested)
{
    const std::string target = dir_ / "Pictavo6.exe";
    const std::string staged = dir_ / "Pictavo6.exe.new";
    const std::string aside = dir_ / "aside.old";
    bench::WriteFile(target, "old");
    bench::WriteFile(staged, "new");
    bench::WriteFile(aside, "aside");

    ScheduleDeleteAtRestart(target.c_str());
    ScheduleRenameAtRestart(staged.c_str(), target.c_str());
    ScheduleDeleteAtRestart(aside.c_str());

    std::vector<bench::PendingRename> pending = PendingIn(dir_.Path());
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_TRUE(SamePath(pending[0].source, target) && pending[0].target.empty());
    EXPECT_TRUE(SamePath(pending[1].source, staged) && SamePath(pending[1].target, target));
    EXPECT_TRUE(SamePath(pending[2].source, aside) && pending[2].target.empty());
    EXPECT_EQ(bench::ReadFile(target), std::optional<std::string>("old")) << "nothing happens before the restart";

    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(target), std::optional<std::string>("new"));
    EXPECT_FALSE(bench::Exists(staged));
    EXPECT_FALSE(bench::Exists(aside));
}

// Without the rights for delayed operations the requests go to WININIT.INI:
// after the lines that were there, in the order requested; the restart
// carries out all of them.
TEST_F(RestartOps, DeniedRequestsAreAppendedToWininit)
{
    ScopedWininit wininit;
    const std::string earlier = dir_ / "earlier.tmp";
    const std::string earlierFrom = dir_ / "earlier rename.tmp";
    const std::string earlierTo = dir_ / "earlier renamed.tmp";
    const std::string first = dir_ / "first.tmp";
    const std::string second = dir_ / "second.tmp";
    const std::string staged = dir_ / "Pictavo6.exe.new";
    const std::string target = dir_ / "Pictavo6.exe";
    for (const std::string& f : {earlier, earlierFrom, first, second, staged})
        bench::WriteFile(f, f);
    bench::WriteFile(target, "old");
    const Lines before = {{"NUL", earlier}, {earlierTo, earlierFrom}};
    std::string section = "[rename]\r\n";
    for (const auto& l : before)
        section += l.first + "=" + l.second + "\r\n";
    bench::WriteFile(bench::WininitPath(), "[other]\r\nkey=value\r\n" + section);

    {
        bench::ScopedDenyDelayedOps deny;
        ScheduleDeleteAtRestart(first.c_str());
        ScheduleDeleteAtRestart(second.c_str());
        ScheduleDeleteAtRestart(target.c_str());
        ScheduleRenameAtRestart(staged.c_str(), target.c_str());
    }
    EXPECT_TRUE(PendingIn(dir_.Path()).empty()) << "the system's delayed operations were not denied";
    Lines expected = before;
    expected.insert(expected.end(), {{"NUL", first}, {"NUL", second}, {"NUL", target}, {target, staged}});
    EXPECT_EQ(bench::WininitRenames(), expected);
    char value[32] = "";
    GetPrivateProfileStringA("other", "key", "", value, sizeof value, "WININIT.INI");
    EXPECT_STREQ(value, "value") << "other sections are kept";

    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(earlier));
    EXPECT_EQ(bench::ReadFile(earlierTo), std::optional<std::string>(earlierFrom));
    EXPECT_FALSE(bench::Exists(first));
    EXPECT_FALSE(bench::Exists(second));
    EXPECT_FALSE(bench::Exists(staged));
    EXPECT_EQ(bench::ReadFile(target), std::optional<std::string>(staged)) << "the staged file took its place";
}

// A section longer than the program's first buffer keeps every line.
TEST_F(RestartOps, ALongSectionKeepsEveryLine)
{
    ScopedWininit wininit;
    Lines before;
    std::string section = "[rename]\r\n";
    for (int i = 0; i < 600; ++i) {
        before.push_back({"NUL", dir_ / ("a file with a rather long name, number " + std::to_string(i) + ".tmp")});
        section += before.back().first + "=" + before.back().second + "\r\n";
    }
    ASSERT_GT(section.size(), 3 * 16384u);
    bench::WriteFile(bench::WininitPath(), section);
    const std::string added = dir_ / "added.tmp";
    {
        bench::ScopedDenyDelayedOps deny;
        ScheduleDeleteAtRestart(added.c_str());
    }
    Lines expected = before;
    expected.push_back({"NUL", added});
    EXPECT_EQ(bench::WininitRenames(), expected);
}

TEST_F(RestartOps, WithoutWininitTheFallbackCreatesIt)
{
    ScopedWininit wininit;
    wininit.Remove();
    const std::string doomed = dir_ / "doomed.tmp";
    bench::WriteFile(doomed, "x");
    {
        bench::ScopedDenyDelayedOps deny;
        ScheduleDeleteAtRestart(doomed.c_str());
    }
    EXPECT_EQ(bench::WininitRenames(), (Lines{{"NUL", doomed}}));
    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(doomed));
}

// The operations that concern a folder (a deletion in it, a rename onto a
// path in it, a rename out of it, one of a subfolder) are taken off
// the list on both roads, in their order; an operation in a folder whose
// name merely begins like it stays. Put back, they wait for
// the restart again, after what is there by then.
TEST_F(RestartOps, PendingOperationsOfAFolderAreTakenAndPutBack)
{
    ScopedWininit wininit;
    wininit.Remove();
    const std::string folder = dir_ / "product", outside = dir_ / "product2";
    bench::MakeDirs(folder + "\\sub");
    bench::MakeDirs(outside);
    for (const char* f : {"product\\a.del", "product\\b.new", "product\\c.txt", "product2\\d.txt", "product2\\e.txt"})
        bench::WriteFile(dir_ / f, "x");
    struct Op {
        std::string source, target;   // target empty: a deletion
        bool taken;
    };
    const std::vector<Op> ops = {
        {dir_ / "product\\a.del", "", true},
        {dir_ / "product2\\d.txt", "", false},
        {dir_ / "product\\b.new", dir_ / "product\\b.exe", true},
        {dir_ / "product\\c.txt", dir_ / "product2\\c.txt", true},
        {dir_ / "product2\\e.txt", dir_ / "product\\e.txt", true},
        {dir_ / "product\\sub", "", true},
    };
    for (bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "WININIT.INI" : "the system's list");
        std::optional<bench::ScopedDenyDelayedOps> deny;
        if (denied)
            deny.emplace();
        for (const Op& op : ops) {
            if (op.target.empty())
                ScheduleDeleteAtRestart(op.source.c_str());
            else
                ScheduleRenameAtRestart(op.source.c_str(), op.target.c_str());
        }
        CRestartOpList taken;
        ASSERT_TRUE(TakePendingAtRestart(folder.c_str(), &taken));
        Lines got, expected, left;
        CString source, target;
        bool onWininit = false;
        for (int i = 0; taken.Get(i, source, target, onWininit); ++i) {
            EXPECT_EQ(onWininit, denied);
            got.push_back({std::string(source), std::string(target)});
        }
        for (const Op& op : ops)
            if (op.taken)
                expected.push_back({op.source, op.target});
        EXPECT_EQ(got, expected);
        // What stays: the deletion in the other folder alone.
        if (denied) {
            EXPECT_EQ(bench::WininitRenames(), (Lines{{"NUL", dir_ / "product2\\d.txt"}}));
        } else {
            std::vector<bench::PendingRename> pending = PendingIn(dir_.Path());
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(pending[0].source, dir_ / "product2\\d.txt");
        }

        PutBackAtRestart(taken);
        Lines after;
        if (denied) {
            after = bench::WininitRenames();
            expected.insert(expected.begin(), {dir_ / "product2\\d.txt", ""});
            for (auto& e : expected)
                e = {e.second.empty() ? "NUL" : e.second, e.first};
        } else {
            for (const bench::PendingRename& r : PendingIn(dir_.Path()))
                after.push_back({r.source, r.target});
            expected.insert(expected.begin(), {dir_ / "product2\\d.txt", ""});
        }
        EXPECT_EQ(after, expected);
        deny.reset();
        bench::RestartPrefix();
        wininit.Remove();
        for (const char* f : {"product\\b.new", "product\\c.txt", "product2\\d.txt", "product2\\e.txt", "product\\a.del"})
            bench::WriteFile(dir_ / f, "x");
        bench::MakeDirs(folder + "\\sub");
        bench::RemoveTree(dir_ / "product\\b.exe");
        bench::RemoveTree(dir_ / "product\\e.txt");
        bench::RemoveTree(dir_ / "product2\\c.txt");
    }
}

// Operations that neither road takes back (the system's list denied,
// WININIT.INI held open by another program) are not passed over: the
// put-back says so, names each in the diagnostics log and hands them back;
// once the roads are free they are put back in their order.
TEST_F(RestartOps, OperationsThatCannotBePutBackAreToldAndHandedBack)
{
    ScopedWininit wininit;
    bench::WriteFile(bench::WininitPath(), "[rename]\r\n");
    const std::string a = dir_ / "a.del", b = dir_ / "b.new", c = dir_ / "c.txt";
    for (const std::string& f : {a, b, c})
        bench::WriteFile(f, "x");
    CRestartOpList ops;
    ops.Add(a.c_str(), "", false);
    ops.Add(b.c_str(), ("!" + (dir_ / "b.exe")).c_str(), false);
    ops.Add(c.c_str(), "", true);
    const std::string log = dir_ / "diagnostics.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    CRestartOpList failed;
    {
        bench::ScopedDenyDelayedOps deny;
        HANDLE held = CreateFileA(bench::WininitPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(PutBackAtRestart(ops, false, &failed));
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        CloseHandle(held);
    }
    CloseDiagnosticsLog();
    Lines handedBack;
    CString source, target;
    bool onWininit = false;
    for (int i = 0; failed.Get(i, source, target, onWininit); ++i)
        handedBack.push_back({std::string(source), std::string(target) + (onWininit ? " (WININIT.INI)" : "")});
    const Lines expected = {{a, ""}, {b, "!" + (dir_ / "b.exe")}, {c, " (WININIT.INI)"}};
    EXPECT_EQ(handedBack, expected);
    EXPECT_EQ(PendingIn(dir_.Path()).size(), 0u);
    EXPECT_EQ(bench::WininitRenames(), Lines{});
    const std::string told = bench::ReadFile(log).value_or("");
    for (const std::string& f : {a, b, c})
        EXPECT_NE(told.find(f), std::string::npos) << told;

    EXPECT_TRUE(PutBackAtRestart(failed));
    std::vector<bench::PendingRename> pending = PendingIn(dir_.Path());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(SamePath(pending[0].source, a) && pending[0].target.empty());
    EXPECT_TRUE(SamePath(pending[1].source, b) && pending[1].replaceExisting);
    EXPECT_EQ(bench::WininitRenames(), (Lines{{"NUL", c}}));
    bench::RestartPrefix();
    EXPECT_EQ(bench::ListDir(dir_.Path()), (std::vector<std::string>{"b.exe", "diagnostics.log"}));
}
