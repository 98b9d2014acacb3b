// The path helpers that decide what a path may name, on the suite's own
// code page (1252): device names in every position of a path.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bench/CodePage.h"
#include "common/Paths.h"

using bench::Ansi;

TEST(Paths, DeviceNamesInEveryPositionOfAPath)
{
    struct Case {
        const wchar_t* name;
        bool device;
    };
    const Case cases[] = {
        // The devices, in any case, alone and with what the system drops
        // or reads past.
        {L"CON", true}, {L"prn", true}, {L"Aux", true}, {L"nul", true},
        {L"COM1", true}, {L"com9", true}, {L"LPT1", true}, {L"lpt9", true},
        {L"COM\u00B9", true}, {L"com\u00B2", true}, {L"LPT\u00B3", true},
        {L"CONIN$", true}, {L"conout$", true},
        {L"nul.txt", true}, {L"NUL .", true}, {L"NUL...", true}, {L"nul  ", true},
        {L"con .txt", true}, {L"aux.tar.gz", true}, {L"COM1.", true}, {L"LPT2:stream", true},
        // Names that merely hold or resemble one stay ordinary.
        {L"Console", false}, {L"nullify", false}, {L"CONNECT", false}, {L"COM10", false},
        {L"COM0", false}, {L"LPT", false}, {L"COM", false}, {L"xnul", false}, {L".nul", false},
        {L"nul-x", false}, {L"CONIN", false}, {L"CONOUT$1", false}, {L"COM\u00B4", false},
        {L"Pictavo 6", false}, {L"", false},
    };
    for (const Case& c : cases) {
        const std::string name = Ansi(c.name);
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(c.device, IsDeviceName(name.c_str(), (int)name.size()));
        // The same name as the first, a middle and the last component of
        // a path, with either separator and a trailing one.
        const std::string paths[] = {
            "C:\\" + name,          "C:\\Apps\\" + name,          "C:\\Apps\\" + name + "\\Pictavo 6",
            "C:/Apps/" + name + "/x", "\\\\server\\share\\" + name, "Group\\" + name + "\\",
            name,
        };
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            EXPECT_EQ(c.device && !name.empty(), PathNamesDevice(path.c_str()));
        }
    }
    // The drive is no component: "C:" alone or with a path names no device.
    EXPECT_FALSE(PathNamesDevice("C:"));
    EXPECT_FALSE(PathNamesDevice("C:\\Apps\\Pictavo 6"));
    EXPECT_FALSE(PathNamesDevice(nullptr));
    // The system's own form of a device path.
    EXPECT_TRUE(PathNamesDevice("\\\\.\\NUL"));
}
