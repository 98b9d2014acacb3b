// The path helpers on a Japanese system (code page 932): names whose last
// or middle characters have a 0x5C trail byte (ソ, 表, 能, 予) must be
// joined, split and matched as with ASCII names.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Files.h"
#include "common/LogReplay.h"
#include "common/Paths.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/Manifest.h"

using bench::Ansi;
using bench::InByteOrder;
using bench::ListDirInByteOrder;
using enginetest::RunWorkers;

namespace {

const auto* const s_codePage = ::testing::AddGlobalTestEnvironment(new bench::RequireCodePage932);

// The byte index in the ANSI form of a text at which its wide prefix ends;
// -1 for null.
int IndexAfter(const wchar_t* prefix) { return prefix ? (int)Ansi(prefix).size() : -1; }

}  // namespace

TEST(PathsCp932, JoinAndTrailingSeparator)
{
    struct Case {
        const wchar_t *folder, *name, *joined;
    };
    const Case cases[] = {
        {L"D:\\機能", L"Pictavo6.exe", L"D:\\機能\\Pictavo6.exe"},
        {L"D:\\機能\\", L"Pictavo6.exe", L"D:\\機能\\Pictavo6.exe"},
        {L"C:\\ソフト\\表", L"予.dll", L"C:\\ソフト\\表\\予.dll"},
        {L"C:\\ソフト\\表/", L"x", L"C:\\ソフト\\表/x"},
        {L"表", L"", L"表\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.folder)));
        EXPECT_EQ(Ansi(c.joined), std::string(JoinPath(Ansi(c.folder).c_str(), Ansi(c.name).c_str())));
    }

    struct Ends {
        const wchar_t* path;
        bool any, backslash;
    };
    const Ends ends[] = {
        {L"C:\\表", false, false},   {L"C:\\表\\", true, true}, {L"C:\\表/", true, false},
        {L"ソ", false, false},       {L"予定表", false, false}, {L"", false, false},
    };
    for (const Ends& e : ends) {
        SCOPED_TRACE(testing::PrintToString(Ansi(e.path)));
        EXPECT_EQ(e.any, EndsWithSeparator(Ansi(e.path).c_str()));
        EXPECT_EQ(e.backslash, EndsWithSeparator(Ansi(e.path).c_str(), kBackslash));
    }
}

TEST(PathsCp932, SeparatorsAndParentFolder)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* beforeLast;        // text before the last separator; null: none
        const wchar_t* beforeLastBackslash;
        const wchar_t* beforeFirst;       // text before the first separator
        const wchar_t* parent;
    };
    const Case cases[] = {
        {L"C:\\a\\表b", L"C:\\a", L"C:\\a", L"C:", L"C:\\a"},
        {L"C:\\ソフト\\表\\", L"C:\\ソフト\\表", L"C:\\ソフト\\表", L"C:", L"C:\\ソフト"},
        {L"ソフト\\表", L"ソフト", L"ソフト", L"ソフト", L"ソフト"},
        {L"表", nullptr, nullptr, nullptr, L""},
        {L"C:\\能", L"C:", L"C:", L"C:", L"C:"},
        {L"\\表", L"", L"", L"", L""},
        {L"予/表\\能/ソ", L"予/表\\能", L"予/表", L"予", L"予/表"},
    };
    for (const Case& c : cases) {
        const std::string path = Ansi(c.path);
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_EQ(IndexAfter(c.beforeLast), FindLastSeparator(path.c_str()));
        EXPECT_EQ(IndexAfter(c.beforeLastBackslash), FindLastSeparator(path.c_str(), kBackslash));
        EXPECT_EQ(IndexAfter(c.beforeFirst), FindNextSeparator(path.c_str()));
        EXPECT_EQ(Ansi(c.parent), std::string(GetParentFolder(path.c_str())));
    }
    // Splitting at every separator, as the folder creation does.
    const std::string path = Ansi(L"表\\ソ\\能\\x");
    std::string parts;
    for (int p = FindNextSeparator(path.c_str()); p >= 0; p = FindNextSeparator(path.c_str(), p + 1))
        parts += path.substr(0, p) + "|";
    EXPECT_EQ(Ansi(L"表|表\\ソ|表\\ソ\\能|"), parts);
}

// Extensions at the end of names of double-byte characters (full-width
// letters are other characters).
TEST(PathsCp932, Extensions)
{
    struct Case {
        const wchar_t* name;
        bool lnk;
    };
    const Case cases[] = {
        {L"ソ.lnk", true},  {L"表.LNK", true},       {L"表．ｌｎｋ", false},
        {L".lnk", false},   {L"表.lnk.txt", false},  {L"予定表", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.name)));
        EXPECT_EQ(c.lnk, EndsWithExtension(Ansi(c.name).c_str(), ".lnk"));
    }
}

TEST(PathsCp932, ContainedRelativeNames)
{
    struct Case {
        const wchar_t* name;
        bool contained;
    };
    const Case cases[] = {
        {L"表..", true},        {L"表\\..\\x", false}, {L"ソ\\能.dll", true}, {L"予:x", false},
        {L"..\\表", false},     {L"表\\...", false},   {L"\\表", false},       {L"表 .", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.name)));
        EXPECT_EQ(c.contained, IsContainedRelativeName(Ansi(c.name).c_str()));
    }
}

// Device names beside and after double-byte names; the full-width forms
// and the bytes 0xB9, 0xB2, 0xB3 (half-width katakana here, superscript
// digits in code page 1252) name no device.
TEST(PathsCp932, DeviceNames)
{
    struct Case {
        const wchar_t* path;
        bool device;
    };
    const Case cases[] = {
        {L"C:\\表\\NUL", true},      {L"C:\\ソ\\con.txt\\表", true}, {L"C:\\予NUL", false},
        {L"C:\\ＮＵＬ", false},       {L"C:\\COM\uFF71", false},       {L"C:\\表\\LPT1 .", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.path)));
        EXPECT_EQ(c.device, PathNamesDevice(Ansi(c.path).c_str()));
    }
    const std::string katakana = "COM\xB9";
    EXPECT_FALSE(IsDeviceName(katakana.c_str(), (int)katakana.size()));
}

// A manifest's file sets into a folder and a subfolder whose names end in a
// 0x5C trail byte, and the removal of the files that a pattern with that
// subfolder names.
TEST(PathsCp932, FileSetAndPatternSubfolder)
{
    bench::ScopedTempDir tmp("paths932");
    const std::string source = tmp / Ansi(L"ダウンロード\\ソフト");
    const std::string target = tmp / Ansi(L"ソフト\\表");
    bench::MakeDirs(bench::Join(source, Ansi(L"表")));
    for (const wchar_t* f : {L"予.ini", L"表\\予定表.txt", L"表\\a.txt", L"表\\skip.dat"})
        bench::WriteFile(bench::Join(source, Ansi(f)), "payload");

    // The target folder and its parent are created first.
    EXPECT_EQ(1, InstallFileSet(enginetest::OwnRun(), "*.ini", target.c_str(), source.c_str(), RunWorkers().Pool()));
    EXPECT_EQ(InByteOrder({Ansi(L"表")}), ListDirInByteOrder(tmp / Ansi(L"ソフト")));
    EXPECT_EQ(InByteOrder({Ansi(L"予.ini")}), ListDirInByteOrder(target));

    const std::string sub = bench::Join(target, Ansi(L"表"));
    bench::MakeDirs(sub);
    EXPECT_EQ(2,
              InstallFileSet(enginetest::OwnRun(), Ansi(L"表\\*.txt").c_str(), target.c_str(), source.c_str(),
                             RunWorkers().Pool()));
    EXPECT_EQ(InByteOrder({"a.txt", Ansi(L"予定表.txt")}), ListDirInByteOrder(sub));
    EXPECT_EQ(InByteOrder({Ansi(L"予.ini"), Ansi(L"表")}), ListDirInByteOrder(target));

    bench::WriteFile(bench::Join(sub, "keep.dll"), "other");
    DeleteMatchingFiles(Ansi(L"表\\予定表.txt").c_str(), target.c_str());
    EXPECT_EQ(InByteOrder({"a.txt", "keep.dll"}), ListDirInByteOrder(sub));
    DeleteMatchingFiles(Ansi(L"表\\*.txt").c_str(), target.c_str());
    EXPECT_EQ(InByteOrder({"keep.dll"}), ListDirInByteOrder(sub));
    DeleteMatchingFiles("*.ini", target.c_str());
    EXPECT_EQ(InByteOrder({Ansi(L"表")}), ListDirInByteOrder(target));
}
